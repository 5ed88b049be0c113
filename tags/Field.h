#pragma once

// The fields of a song the program reads and writes, for every file format: the one list the
// window, the command line, the plans and each format's mapping are indexed by.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Genre names by ID3v1 genre number, the list every tag editor offers; numbers 148 to 254 have
// no name and 255 means no genre.
extern const std::array<std::string_view, 148> GenreNames;

namespace songtidy::tags {

// The texts every row has come first, in the order the batch edit's question names them; then
// the fields only some formats hold (the editor shows them for those).
enum class Field {
    Artist,
    Album,
    Year,
    Comment,
    Title,
    Track,
    Genre,
    Composer,
    Copyright,
    Url,
    EncodedBy,
    Lyrics,
    UserUrl,
    Version,
    AlbumArtist,
    Disc,
};
inline constexpr std::size_t kFieldCount = 16;
// Artist to Genre: the texts of each row of the list.
inline constexpr std::size_t kRowFieldCount = 7;

inline constexpr std::size_t Index(Field field) {
    return static_cast<std::size_t>(field);
}
inline constexpr Field FieldAt(std::size_t index) {
    return static_cast<Field>(index);
}

// The field's name where the program spells it out: the command line's option ("--artist"),
// the JSON key of its listing.
inline constexpr std::array<std::string_view, kFieldCount> kFieldKeys = {
    "artist",   "album",    "year",         "comment", "title",      "track",
    "genre",    "composer", "copyright",    "url",     "encoded-by", "lyrics",
    "user-url", "version",  "album-artist", "disc"};
inline constexpr std::string_view FieldKey(Field field) {
    return kFieldKeys[Index(field)];
}

// The track field read as a 32-bit number: leading blanks, one sign, then decimal digits, or
// hexadecimal digits after "$", "x" or "0x" (either case). Anything else - empty, no digits,
// a trailing character, out of range - is no number.
std::optional<std::int32_t> ParseTrackNumber(std::u16string_view text);

// Texts for some fields: a field without a value is left as the file has it.
using FieldValues = std::array<std::optional<std::u16string>, kFieldCount>;

} // namespace songtidy::tags
