#pragma once

// The pictures a tag holds (covers, mostly), as every format's unit hands them over: the kind of
// picture, its description, the MIME type the tag states and the image's bytes. What the image
// is, and how large, is read from its own bytes, never from a name or from what the tag states.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace songtidy::tags {

// The picture types of ID3v2's APIC frame, which FLAC, Vorbis comments and WMA share.
enum class PictureType : std::uint8_t {
    Other = 0,
    FileIcon = 1,
    OtherFileIcon = 2,
    Front = 3,
    Back = 4,
    Leaflet = 5,
    Media = 6,
    LeadArtist = 7,
    Artist = 8,
    Conductor = 9,
    Band = 10,
    Composer = 11,
    Lyricist = 12,
    RecordingLocation = 13,
    DuringRecording = 14,
    DuringPerformance = 15,
    ScreenCapture = 16,
    BrightFish = 17,
    Illustration = 18,
    BandLogo = 19,
    PublisherLogo = 20,
};
inline constexpr std::uint8_t kPictureTypes = 21;
// A short English name ("front", "back", "other", "type 42" past the list).
std::string PictureTypeName(std::uint32_t type);

struct Picture {
    std::uint32_t type = static_cast<std::uint32_t>(PictureType::Front);
    std::string mime; // as the tag states it ("" where the format keeps none)
    std::u16string description;
    std::string data; // the image's bytes
    bool operator==(const Picture&) const = default;
};

// What an image's own bytes say it is.
struct ImageInfo {
    std::string mime; // image/jpeg, image/png, image/gif, image/bmp, image/webp; "" unknown
    std::uint32_t width = 0, height = 0;
    // Its header says what it is but not its size, or says a size past its bytes.
    bool damaged = false;
};
// Reads the header only, within the bytes given: bounded, any bytes.
ImageInfo ReadImageInfo(std::string_view bytes);
// The MIME type a picture is written with: what its bytes are, else what was stated, with the
// common misspelling "image/jpg" made "image/jpeg".
std::string MimeToWrite(std::string_view stated, std::string_view bytes);

// The picture structure FLAC's PICTURE block holds, and Vorbis comments carry in base64 as
// METADATA_BLOCK_PICTURE: type, MIME type, description (UTF-8), width, height, depth, colours,
// data. Nothing for bytes whose lengths run past their end.
std::optional<Picture> ParseFlacPicture(std::string_view bytes);
std::string RenderFlacPicture(const Picture& picture);

std::string Base64Encode(std::string_view bytes);
// Nothing for a character outside the alphabet (white space is skipped) or a length that is no
// whole number of bytes.
std::optional<std::string> Base64Decode(std::string_view text);

} // namespace songtidy::tags
