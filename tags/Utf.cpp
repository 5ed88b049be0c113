/*
 * Converts between UTF-8, UTF-16 and Latin-1 and answers questions about texts. NextUtf8 is the
 * one strict decoder: validation stops at its first length of 0, while FromUtf8 puts U+FFFD there
 * and goes on. In the other direction, ToUtf8 and HasCjk walk UTF-16 through ForEachCodePoint.
 */
#include "Utf.h"

#include <algorithm>

namespace songtidy::utf {

// The caller must keep `i` below bytes.size(), since the first byte is read unchecked.
std::pair<char32_t, std::size_t> NextUtf8(std::string_view bytes, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80)
        return {b0, 1};
    // The lead byte tells the length; 0x80 to 0xBF can only continue a sequence, so they get 0.
    std::size_t length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (length == 0 || b0 > 0xF4 || i + length > bytes.size())
        return {0, 0};
    // The mask drops the lead byte's length bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    char32_t c = b0 & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(bytes[i + k]);
        if ((b & 0xC0) != 0x80)
            return {0, 0};
        c = (c << 6) | (b & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // A value below the smallest for its length is an overlong form: C0 80 decodes to 0, under
    // 0x80, and is refused.
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
        return {0, 0};
    return {c, length};
}

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        // U+1F600 leaves 0xF600 here; its upper bits (0x3D) give D83D and its lower ten (0x200)
        // give DE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

bool IsPlainAscii(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

bool IsValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t length = NextUtf8(bytes, i).second;
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    ForEachCodePoint(text, [&out](char32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // U+00E9 becomes C3 A9: the upper bits go in the lead byte, the low six in the
            // continuation byte.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    });
    return out;
}

std::u16string FromUtf8(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        auto [c, length] = NextUtf8(bytes, i);
        AppendUtf16(out, length == 0 ? kReplacement : c);
        // A bad byte is stepped over alone, so what follows is still decoded: "R\xF3s" gives R,
        // U+FFFD, s, though F3 announces four bytes.
        i += length == 0 ? 1 : length;
    }
    return out;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

bool HasCjk(std::u16string_view text) {
    bool found = false;
    ForEachCodePoint(text, [&found](char32_t c) {
        // ForEachCodePoint can't be stopped early, so a hit has to survive the code points after
        // it.
        found = found || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
                (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF);
    });
    return found;
}

std::u16string FromLatin1(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    for (char c : bytes)
        text.push_back(static_cast<unsigned char>(c));
    return text;
}

} // namespace songtidy::utf
