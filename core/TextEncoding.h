#pragma once

// Texts whose bytes do not say their encoding: ID3v2 frames marked Latin-1 and ID3v1 trailers
// (which twenty years of encoders filled with Windows-1252, GBK, Big5 or UTF-8 alike), and file
// names that are not UTF-8. The guess weighs how each reading looks as language: how common each
// Chinese character is in Simplified or Traditional text, and whether an accented letter sits in
// a word the way Western words hold one. It answers a conversion only when that reading is
// clearly better than the bytes as stored; below that it answers "as stored". A guess is for
// showing: nothing is written because of it until the user accepts a repair.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

enum class TextEncoding {
    AsStored, // Windows-1252 / Latin-1: what the bytes say they are
    Utf8,
    Gbk, // GBK and its superset GB18030
    Big5,
};

// "Windows-1252", "UTF-8", "GBK", "Big5".
std::string_view EncodingName(TextEncoding encoding);
// The name a user types: cp1252 (windows-1252, latin1), utf8 (utf-8), gbk (gb18030, cp936),
// big5 (cp950); letter case ignored.
std::optional<TextEncoding> EncodingByName(std::string_view name);

// The bytes read in a conversion: nothing when they are no text in it. AsStored reads them as
// Windows-1252 (the five bytes it leaves undefined as their Latin-1 controls).
std::optional<std::u16string> DecodeAs(TextEncoding encoding, std::string_view bytes);

// The bytes a text was made of when a program read them as Windows-1252 or Latin-1 and stored
// what it read as Unicode ("ÖÜ½ÜÂ×", once the GBK bytes of 周杰伦): nothing when some character
// has no such byte, or when every one is ASCII and reads the same in every encoding.
std::optional<std::string> LatinBytesOf(std::u16string_view text);

struct TextEvidence {
    std::vector<std::string_view> texts;      // decided on: all must read in the answer
    std::vector<std::string_view> supporting; // the file's other tag: counts half
    std::string_view fileName;                // the file's name, as bytes
};

struct EncodingGuess {
    TextEncoding encoding = TextEncoding::AsStored; // what to show
    double confidence = 1.0;                        // of `encoding`, 0..1
    // The guess could not decide: a conversion came near the stored reading or two came near
    // each other. `encoding` is AsStored; `candidates` are the readings worth showing the user,
    // best first, AsStored among them.
    bool unsure = false;
    std::vector<TextEncoding> candidates;
};

EncodingGuess GuessEncoding(const TextEvidence& evidence);

// How a file or folder name reads (one component, no "/").
struct NameReading {
    std::u16string text;
    TextEncoding encoding = TextEncoding::Utf8; // of its bytes that are not UTF-8; Utf8: none
    bool mixed = false;                         // runs of UTF-8 are kept beside them
};
// A name that is UTF-8 as it is; other bytes as the guess reads them: GBK, Big5, or
// Windows-1252 where that reading is Western words ("M\xFCller"). A name that mixes runs of
// UTF-8 with other bytes (Windows puts its GBK "副本 " before a UTF-8 name) has only the other
// bytes read, where that reads better than the whole name in one encoding. Nothing when the
// guess is not sure: no name is turned to garbage.
std::optional<NameReading> ReadName(std::string_view name);

// The readings' scores, for the tests and the benchmark that measure the guess: log10 of how
// likely the texts are in each reading (AsStored, Utf8, Gbk, Big5), nothing for a reading in
// which some text does not decode.
std::vector<std::optional<double>> EncodingScores(const TextEvidence& evidence);

} // namespace core
