#pragma once

// UTF-8 and UTF-16 for the units and the rules above them: decoding that refuses what is no
// UTF-8 (overlong forms, surrogates, values past U+10FFFF), and code points of UTF-16 texts.

#include <string>
#include <string_view>
#include <utility>

namespace songtidy::utf {

inline constexpr char32_t kReplacement = 0xFFFD;

// The code point of the UTF-8 sequence at bytes[i], and its length; length 0 for a byte that
// starts no valid sequence.
std::pair<char32_t, std::size_t> NextUtf8(std::string_view bytes, std::size_t i);

void AppendUtf16(std::u16string& out, char32_t c);

// Code points of a UTF-16 text, an unpaired surrogate as U+FFFD.
template <class Visit>
void ForEachCodePoint(std::u16string_view text, Visit&& visit) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            c = kReplacement;
        }
        visit(c);
    }
}

bool IsValidUtf8(std::string_view bytes);
// Whether every byte is ASCII (below 0x80).
bool IsPlainAscii(std::string_view bytes);
// Whether two texts are the same but for the letter case of ASCII letters (tag keys, extensions).
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);
// UTF-16 to UTF-8 and back; an unpaired surrogate, or a byte that is no UTF-8, becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view bytes);

// Whether `text` holds a CJK character (unified ideographs, their extensions, kana, hangul).
bool HasCjk(std::u16string_view text);

// Bytes as Latin-1 text: one character each.
std::u16string FromLatin1(std::string_view bytes);

} // namespace songtidy::utf
