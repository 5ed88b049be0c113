/*
 * Trims texts and builds the new file names of a batch rename. RenameTarget puts a name together
 * from UTF-16 texts by a numbered rule and adds the ending RenameExtension cuts from the caption.
 * RenameTargetBytes reuses it for the stem and takes the ending from the old name's bytes.
 */
#include "EditRules.h"

#include "FileNames.h"

#include <algorithm>
#include <cstdint>

namespace core {

namespace {

template <class View>
View TrimView(View text) {
    auto blank = [](auto c) { return static_cast<std::uint32_t>(c) <= 32; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::u16string_view TrimBlanks(std::u16string_view text) {
    return TrimView(text);
}
std::string_view TrimBlanks(std::string_view bytes) {
    // Where plain char is signed, byte 0xD6 is -42 and would pass as a blank; the cast makes it
    // 214, so bytes of non-ASCII text stay.
    auto unsignedBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!bytes.empty() && unsignedBlank(bytes.front()))
        bytes.remove_prefix(1);
    while (!bytes.empty() && unsignedBlank(bytes.back()))
        bytes.remove_suffix(1);
    return bytes;
}

std::u16string RenameExtension(std::u16string_view fileName) {
    std::size_t dot = fileName.rfind(u'.');
    if (dot == std::u16string_view::npos)
        return {};
    // The dot is one of the four, so "a.mp3" gives ".mp3"; a shorter ending is taken as it is.
    return std::u16string(fileName.substr(dot, 4));
}

std::optional<std::u16string> RenameTarget(int rule, int row, std::u16string_view caption,
                                           std::u16string_view title, std::u16string_view artist,
                                           std::u16string_view album) {
    // Tested before the rule is looked at, so rule 4 also needs an artist, though its name holds
    // none.
    if (title.empty() || artist.empty())
        return std::nullopt;
    std::u16string name;
    switch (rule) {
    case 1:
        name.append(artist).append(u" - ").append(title);
        break;
    case 2:
        name.append(title).append(u" - ").append(artist);
        break;
    case 3: {
        std::string number = std::to_string(row);
        name.append(artist).append(u" - (");
        // The digits are ASCII, so each char widens to one UTF-16 unit: row 3 gives "Artist -
        // (3)Title".
        name.append(number.begin(), number.end());
        name.append(u")").append(title);
        break;
    }
    case 4:
        name.append(album).append(u" - ").append(title);
        break;
    default:
        return std::nullopt;
    }
    return name + RenameExtension(caption);
}

std::optional<std::string> RenameTargetBytes(int rule, int row, std::string_view oldName,
                                             std::u16string_view title, std::u16string_view artist,
                                             std::u16string_view album) {
    // The empty caption has no dot, so the stem comes back without an extension.
    std::optional<std::u16string> stem = RenameTarget(rule, row, u"", title, artist, album);
    if (!stem)
        return std::nullopt;
    std::string name = ToUtf8(*stem);
    std::size_t dot = oldName.rfind('.');
    if (dot != std::string_view::npos) {
        std::string_view ext = oldName.substr(dot);
        // Valid text is cut by UTF-16 units, so ".日本語" stays whole; a cut at four bytes would
        // leave only ".日".
        if (IsValidUtf8(ext))
            name += ToUtf8(RenameExtension(FromUtf8(ext)));
        else
            name += ext.substr(0, 4);
    }
    return name;
}

} // namespace core
