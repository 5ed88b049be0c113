#pragma once

// Rules the tag editor, the batch rename and the batch tag edit apply to the texts in the
// window. Texts are UTF-16, as the window holds them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// Without leading and trailing characters of code 32 or less (blanks, tabs, line breaks).
std::u16string_view TrimBlanks(std::u16string_view text);
std::string_view TrimBlanks(std::string_view bytes);

// The track field read as a 32-bit number: leading blanks, one sign, then decimal digits, or
// hexadecimal digits after "$", "x" or "0x" (either case). Anything else - empty, no digits,
// a trailing character, out of range - is no number.
std::optional<std::int32_t> ParseTrackNumber(std::u16string_view text);

// The ID3v1 track byte for the track field: 1 to 255 store themselves; no number, 0 or less,
// and numbers above 255 (which one byte cannot hold) store no track.
std::uint8_t Id3v1Track(std::u16string_view text);

// The ID3v1 genre number for the genre box's text: a genre name (letter case ignored) gives
// its number, anything else (the empty entry included) no genre, 255.
std::uint8_t Id3v1Genre(std::u16string_view text);

// The new file name by rename rule 1 to 4, from the row's texts; nothing for a row the rule
// skips (empty title or artist) or an unknown rule. `row` is the row's index in the list.
std::optional<std::u16string> RenameTarget(int rule, int row, std::u16string_view caption,
                                           std::u16string_view title, std::u16string_view artist,
                                           std::u16string_view album);

// The same new name as the bytes the rename gives the file: the rule's name in UTF-8, then the
// extension of the old name's bytes (cut to four characters), which may be no UTF-8.
std::optional<std::string> RenameTargetBytes(int rule, int row, std::string_view oldName,
                                             std::u16string_view title, std::u16string_view artist,
                                             std::u16string_view album);

// The extension as a rename keeps it: from the file name's last dot, in its own letter case,
// cut to four characters; empty without a dot.
std::u16string RenameExtension(std::u16string_view fileName);

} // namespace core
