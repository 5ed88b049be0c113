#pragma once

// How the window names and sorts files: the kind of a file, and the parts of a list row.

#include <string>
#include <string_view>

namespace core {

// The extension with its dot, upper-cased and cut to four characters (".mp3x" is ".MP3");
// empty when the file name has no dot. Only the file name counts, not its folder.
std::string FileKind(std::string_view path);

// The file name: what follows the last "/". (A colon is an ordinary character here.)
std::string_view FileNameOf(std::string_view path);
// The folder with its trailing "/": everything up to and including the last "/".
std::string_view DirectoryOf(std::string_view path);

} // namespace core
