#include "EditRules.h"

#include "FileNames.h"

#include "TMp3Tag.h"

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

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

} // namespace

std::u16string_view TrimBlanks(std::u16string_view text) {
    return TrimView(text);
}
std::string_view TrimBlanks(std::string_view bytes) {
    auto unsignedBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!bytes.empty() && unsignedBlank(bytes.front()))
        bytes.remove_prefix(1);
    while (!bytes.empty() && unsignedBlank(bytes.back()))
        bytes.remove_suffix(1);
    return bytes;
}

std::optional<std::int32_t> ParseTrackNumber(std::u16string_view text) {
    while (!text.empty() && text.front() == u' ')
        text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && (text.front() == u'$' || Lower(text.front()) == u'x')) {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() >= 2 && text[0] == u'0' && Lower(text[1]) == u'x') {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (char16_t c : text) {
        int digit = HexDigit(c);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * base + digit;
        if (value > 0x80000000LL)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::uint8_t Id3v1Track(std::u16string_view text) {
    std::optional<std::int32_t> number = ParseTrackNumber(text);
    if (!number || *number <= 0 || *number > 255)
        return 0;
    return static_cast<std::uint8_t>(*number);
}

std::uint8_t Id3v1Genre(std::u16string_view text) {
    for (std::size_t g = 0; g < GenreNames.size(); ++g) {
        std::string_view name = GenreNames[g];
        if (name.size() == text.size() &&
            std::equal(name.begin(), name.end(), text.begin(), [](char a, char16_t b) {
                return Lower(static_cast<char16_t>(static_cast<unsigned char>(a))) == Lower(b);
            }))
            return static_cast<std::uint8_t>(g);
    }
    return 255;
}

std::u16string RenameExtension(std::u16string_view fileName) {
    std::size_t dot = fileName.rfind(u'.');
    if (dot == std::u16string_view::npos)
        return {};
    return std::u16string(fileName.substr(dot, 4));
}

std::optional<std::u16string> RenameTarget(int rule, int row, std::u16string_view caption,
                                           std::u16string_view title, std::u16string_view artist,
                                           std::u16string_view album) {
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
    std::optional<std::u16string> stem = RenameTarget(rule, row, u"", title, artist, album);
    if (!stem)
        return std::nullopt;
    std::string name = ToUtf8(*stem);
    std::size_t dot = oldName.rfind('.');
    if (dot != std::string_view::npos) {
        std::string_view ext = oldName.substr(dot);
        if (IsValidUtf8(ext))
            name += ToUtf8(RenameExtension(FromUtf8(ext)));
        else
            name += ext.substr(0, 4);
    }
    return name;
}

} // namespace core
