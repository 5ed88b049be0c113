#pragma once

// Rules the tag editor, the batch rename and the batch tag edit apply to the texts in the
// window. Texts are UTF-16, as the window holds them.

#include "Field.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// Without leading and trailing characters of code 32 or less (blanks, tabs, line breaks).
std::u16string_view TrimBlanks(std::u16string_view text);
std::string_view TrimBlanks(std::string_view bytes);

using songtidy::tags::ParseTrackNumber;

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
