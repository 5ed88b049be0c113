#pragma once

// The fields of a song the program reads and writes, for every file format: the one list the
// window, the command line, the plans and each format's mapping are indexed by.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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

// Texts for some fields: a field without a value is left as the file has it.
using FieldValues = std::array<std::optional<std::u16string>, kFieldCount>;

} // namespace songtidy::tags
