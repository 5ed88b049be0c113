#pragma once

// How the program names and finds files. A path is the bytes the system gave us: Linux names
// are bytes, and a collection copied from an old archive has names in GBK, which are no UTF-8.
// Display text is derived from the bytes, never the other way round.

#include "Reason.h"
#include "Utf.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

class CodePage;

// The file name: what follows the last "/". (A colon is an ordinary character here.)
std::string_view FileNameOf(std::string_view path);
// The folder with its trailing "/": everything up to and including the last "/".
std::string_view DirectoryOf(std::string_view path);

using songtidy::utf::FromUtf8;
using songtidy::utf::IsValidUtf8;
using songtidy::utf::ToUtf8;

// A name (or path) as the window shows it, each folder and name on its own: UTF-8 when it is
// UTF-8; else in the collection's code page when it is valid text there; else UTF-8 with each
// stray byte written as "\xB8".
std::u16string DisplayName(std::string_view bytes, const CodePage& codePage);
// A path shown part by part, each folder and name (between "/") as `show` reads it: each was
// named by its own program, in its own encoding.
std::u16string ShownByParts(std::string_view path,
                            const std::function<std::u16string(std::string_view)>& show);
// A path after a folder (or a file) moved from `from` to `to`: the same path, or `to` with the
// rest of the path under it; nothing when the move does not concern it.
std::optional<std::string> PathAfterMove(std::string_view path, std::string_view from,
                                         std::string_view to);
// The name as UTF-8 with each byte that is no UTF-8 written as "\xB8".
std::u16string EscapedName(std::string_view bytes);

// Characters a text can carry that would act instead of showing: C0 and C1 controls, DEL, the
// line and paragraph separators, and the bidirectional embeddings, overrides and isolates (which
// turn "3pm.exe" around on screen).
bool IsActingCharacter(char32_t c);
// The text with each such character shown as a sign of its own: C0 and DEL by their standard
// names ("<ESC>", "<CR>", "<DEL>"), the others by their code points ("<U+009B>", "<U+2028>").
std::u16string VisibleText(std::u16string_view text);

// Why a new file name cannot be used, or nothing when it can: empty, "." or "..", a "/" or NUL,
// a control or bidirectional character, longer than a name can be (255 bytes).
std::optional<songtidy::tags::Why> NameProblem(std::string_view nameBytes);

// The path a "file:" address names, as bytes: percent-escapes decoded byte for byte, so a
// dropped GBK name stays GBK. Nothing for other schemes or another host.
std::optional<std::string> LocalFilePath(std::string_view uri);

// Names as a file manager sorts them: runs of digits by their value ("track-2" before
// "track-10"), letter case ignored, the words between in the locale's order.
bool NaturalLess(std::string_view a, std::string_view b);
// A key for `a` whose byte order is NaturalLess's order, made once for a sort of many names
// instead of once a comparison (equal keys: names equal but for letter case or leading zeros).
std::string NaturalKey(std::string_view a);
// Sorts `names` in NaturalLess order, one key a name.
void NaturalSort(std::vector<std::string>& names);

// The song files of one folder, as "添加文件夹" lists them: regular files (links to them
// included) whose names end in a song format's extension (letter case ignored), grouped by
// format in the order of SongFormats() (MP3, then WMA, then FLAC), each group in NaturalLess
// order. Sub-folders, FIFOs, devices and sockets
// are left out. Temporary files that killed saves left in the folder are removed on the way.
// `folder` ends in "/". False, with errno, when the folder cannot be read.
bool ListSongFiles(const std::string& folder, std::vector<std::string>& names);

// The song files of `folder` (ending in "/") as ListSongFiles lists them, appended to `paths`,
// and with `recursive` those of its sub-folders after them, depth first in NaturalLess order
// (real folders only: a link to a folder is not followed, so no loop is). Answers the folders
// that could not be read, with their errno.
std::vector<std::pair<std::string, int>> ListSongTree(const std::string& folder, bool recursive,
                                                      std::vector<std::string>& paths);

// Removes the temporary files that killed saves left in `folder` (ending in "/"), as listing it
// does: only files of that pattern that no running save holds.
void RemoveStaleSaveFiles(const std::string& folder);

} // namespace core
