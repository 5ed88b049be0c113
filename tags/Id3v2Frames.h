#pragma once

// The text and comment frames of an ID3v2 tag, for showing a file's texts in a list of
// thousands: decoded here from the frames' bytes, a 30 KB picture stepped over unread. TagLib
// stays the reference: this read answers only for tags it reads exactly as TagLib does
// (v2.3/v2.4 without unsynchronisation or an extended header, frames without format flags, one
// text per frame) and leaves every other tag to it.

#include "ByteReader.h"
#include "Field.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace songtidy::id3v2 {

// The frame of each field, in the order of the fields, as TagLib names it after reading (it
// reads a v2.3 "TYER" as "TDRC" and writes it back as "TYER" into a v2.3 tag).
inline constexpr std::array<const char*, tags::kFieldCount> kFieldFrameIds = {
    "TPE1", "TALB", "TDRC", "COMM", "TIT2", "TRCK", "TCON", "TCOM",
    "TCOP", "WOAR", "TENC", "USLT", "WXXX", "TSSE", "TPE2", "TPOS"};

// The bytes an ID3v2 tag whose first 10 bytes are `header` takes at the start of a file: the
// header, the frames and padding its size counts, and the footer a v2.4 tag may have (the same
// flag means nothing to older versions). Nothing for bytes that are no ID3v2 header ("ID3", then
// four size bytes below 0x80).
std::optional<std::uint64_t> TagSize(const std::uint8_t* header);

// No tag of a real collection comes near this many frames; TagLib would take seconds and
// gigabytes for the millions a hostile tag of a few MB can hold. A tag with more is malformed.
inline constexpr std::size_t kMaxFrames = 100000;

// One text frame as TagLib reports it after reading.
struct TextFrame {
    std::string id;             // as TagLib names it: a v2.3 "TYER" is "TDRC"
    std::u16string description; // a comment's description
    std::u16string text;
    bool latin1 = false;
    std::string bytes; // a Latin-1 frame's bytes, for decoding through the code page
};

// The frames of the tag whose 10-byte `header` (its sizes checked against the file) was read from
// the reader that `body` was taken from: `body` holds what follows the header, without a
// footer. Holds the frames whose texts can change what is shown: every field's frame (text
// frames, the comment, the lyrics and the two web links) and every Latin-1 text frame with bytes
// past ASCII.
// Nothing when the tag asks for TagLib (or has more than kMaxFrames frames). Raises EReadError
// when the file cannot be read.
std::optional<std::vector<TextFrame>> QuickTextFrames(io::ByteReader body,
                                                      const std::array<std::uint8_t, 10>& header);

// A text frame written anew by SpliceTexts: its ID and its text (empty: the frame goes).
struct TextEdit {
    std::string_view id;
    std::u16string_view text;
};

// The whole tag `tag` (header, frames, padding, as it lies in the file) with each edit's text
// written into the first frame of its ID (later ones of that ID go; a new frame after the last
// when there was none), as Unicode (UTF-8 in v2.4, UTF-16 in v2.3); every other frame is kept
// byte for byte. The tag keeps its size where the frames fit its room, the rest being padding,
// and gets 1 KB of padding where they do not. Nothing for a tag this walk does not answer for:
// one QuickTextFrames would leave to TagLib, frames whose sizes could be read two ways, bytes
// after padding, a text that is no valid UTF-16. The IDs must differ from each other.
std::optional<std::string> SpliceTexts(std::string_view tag, const std::vector<TextEdit>& edits);

} // namespace songtidy::id3v2
