/*
 * Holds the list of genre names and turns track number text into a 32-bit integer. The parser
 * strips leading spaces, a sign and a base prefix in that order, then adds up the digits, and
 * gives nothing for text it cannot read in full.
 */
#include "Field.h"

#include <cstdint>

// A name's position is its ID3v1 genre number: 0 is Blues, 17 is Rock and 147 is Synthpop.
// Inserting or reordering names would change the meaning of numbers stored in files, so new ones
// belong at the end, with the array size raised.
const std::array<std::string_view, 148> GenreNames = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "AlternRock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychadelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
    "Folk",
    "Folk-Rock",
    "National Folk",
    "Swing",
    "Fast Fusion",
    "Bebob",
    "Latin",
    "Revival",
    "Celtic",
    "Bluegrass",
    "Avantgarde",
    "Gothic Rock",
    "Progessive Rock",
    "Psychedelic Rock",
    "Symphonic Rock",
    "Slow Rock",
    "Big Band",
    "Chorus",
    "Easy Listening",
    "Acoustic",
    "Humour",
    "Speech",
    "Chanson",
    "Opera",
    "Chamber Music",
    "Sonata",
    "Symphony",
    "Booty Bass",
    "Primus",
    "Porn Groove",
    "Satire",
    "Slow Jam",
    "Club",
    "Tango",
    "Samba",
    "Folklore",
    "Ballad",
    "Power Ballad",
    "Rhythmic Soul",
    "Freestyle",
    "Duet",
    "Punk Rock",
    "Drum Solo",
    "A capella",
    "Euro-House",
    "Dance Hall",
    "Goa",
    "Drum & Bass",
    "Club-House",
    "Hardcore",
    "Terror",
    "Indie",
    "BritPop",
    "Negerpunk",
    "Polsk Punk",
    "Beat",
    "Christian Gangsta Rap",
    "Heavy Metal",
    "Black Metal",
    "Crossover",
    "Contemporary Christian",
    "Christian Rock",
    "Merengue",
    "Salsa",
    "Trash Metal",
    "Anime",
    "JPop",
    "Synthpop",
};

namespace songtidy::tags {

namespace {

// Gives 0 to 15, or -1 for any other character. The caller also checks the digit against its base,
// which is what refuses "1f" as a decimal number.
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

std::optional<std::int32_t> ParseTrackNumber(std::u16string_view text) {
    // Only leading spaces are skipped. A tab, or a space after the number, reaches the digit loop
    // and makes the text invalid.
    while (!text.empty() && text.front() == u' ')
        text.remove_prefix(1);
    bool negative = false;
    // One sign, and only before the prefix: "-$10" is -16, while "$-10" is refused.
    if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    int base = 10;
    // "$1F", "x1f" and "0x1F" all give 31.
    if (!text.empty() && (text.front() == u'$' || Lower(text.front()) == u'x')) {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() >= 2 && text[0] == u'0' && Lower(text[1]) == u'x') {
        base = 16;
        text.remove_prefix(2);
    }
    // Nothing is left of an empty text, a lone sign or a bare "0x". A single "0" is too short for
    // the prefix test and parses as zero.
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (char16_t c : text) {
        int digit = HexDigit(c);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * base + digit;
        // The limit is one above INT32_MAX so that "-2147483648" gets through. Leaving inside the
        // loop keeps a long row of digits from overflowing the 64-bit value.
        if (value > 0x80000000LL)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    // Refuses 2147483648 without a minus sign, which the loop lets pass. "$80000000" is refused
    // too, not wrapped to a negative number.
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace songtidy::tags
