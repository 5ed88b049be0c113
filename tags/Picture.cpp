/*
 * Recognises images by their leading bytes, measures them, and converts pictures to and from
 * FLAC's binary block and base64. ReadImageInfo picks the kind by signature and reads the size
 * itself or hands over to ReadJpeg or ReadWebp; MimeToWrite and RenderFlacPicture build on its
 * answer, so what gets written follows the image before the tag. ParseFlacPicture and
 * RenderFlacPicture mirror each other field by field, so a change to the order in one needs the
 * same in the other. The functions share no changing state. The byte readers at the top check no
 * bounds: their callers compare sizes first.
 */
#include "Picture.h"

#include "Utf.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace songtidy::tags {

namespace {

// The bytes go through uint8_t first: where char is signed, a byte such as 0xE0 would otherwise be
// widened as a negative number and set all the higher bits. The bytes 01 E0 give 0x01E0, 480. `at
// + 1` must lie inside `b`.
std::uint32_t Be16(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at]) << 8 |
                                      static_cast<std::uint8_t>(b[at + 1]));
}
std::uint32_t Be32(std::string_view b, std::size_t at) {
    return Be16(b, at) << 16 | Be16(b, at + 2);
}
std::uint32_t Le16(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1]) << 8 |
                                      static_cast<std::uint8_t>(b[at]));
}
std::uint32_t Le24(std::string_view b, std::size_t at) {
    return Le16(b, at) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 2])) << 16;
}
std::uint32_t Le32(std::string_view b, std::size_t at) {
    return Le16(b, at) | Le16(b, at + 2) << 16;
}

// A JPEG's size is in its first start-of-frame segment, after any number of others.
void ReadJpeg(std::string_view b, ImageInfo& info) {
    // Starts past FF D8, at the FF of the first marker, which ReadImageInfo has matched.
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (static_cast<std::uint8_t>(b[at]) != 0xFF)
            break;
        const auto marker = static_cast<std::uint8_t>(b[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) { // no length
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) // the image's end, or its data, before any frame
            break;
        // The length counts its own two bytes but not the marker's, so less than 2 is malformed,
        // and a segment at 2 with length 16 is followed by one at 2 + 2 + 16 = 20.
        const std::uint32_t length = Be16(b, at + 2);
        if (length < 2)
            break;
        // C4, C8 and CC lie in the same range but are no frame headers (C4 holds Huffman tables,
        // for one), so their bytes must not be read as a size.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // Marker, length and one byte of sample precision come before the height, which puts
            // it at 5 and the width at 7: 9 bytes from the marker on, 7 of them counted by the
            // length.
            if (length < 7 || at + 9 > b.size())
                break;
            info.height = Be16(b, at + 5);
            info.width = Be16(b, at + 7);
            info.damaged = info.width == 0 || info.height == 0;
            return;
        }
        at += 2 + length;
    }
    // Each break above ends here: the signature said JPEG, but no frame header with a size was
    // found.
    info.damaged = true;
}

void ReadWebp(std::string_view b, ImageInfo& info) {
    const std::string_view chunk = b.substr(12, 4);
    info.damaged = true;
    if (chunk == "VP8 " && b.size() >= 30 && b.substr(23, 3) == "\x9D\x01\x2A") {
        // The upper two bits of each number are a scaling hint, not part of the size, and are
        // masked off.
        info.width = Le16(b, 26) & 0x3FFF;
        info.height = Le16(b, 28) & 0x3FFF;
    } else if (chunk == "VP8L" && b.size() >= 25 && b[20] == '\x2F') {
        // Width and height are stored less one, in 14 bits each, the width lowest: bits of 0xC7
        // (199) mean 200 by 1.
        const std::uint32_t bits = Le32(b, 21);
        info.width = (bits & 0x3FFF) + 1;
        info.height = ((bits >> 14) & 0x3FFF) + 1;
    } else if (chunk == "VP8X" && b.size() >= 30) {
        info.width = Le24(b, 24) + 1;
        info.height = Le24(b, 27) + 1;
    } else {
        return;
    }
    info.damaged = info.width == 0 || info.height == 0;
}

} // namespace

// The names stand in the order of PictureType, whose value is the index: 3 gives "front", 21 gives
// "type 21". Raising kPictureTypes without adding a name here would leave a null pointer in the
// array.
std::string PictureTypeName(std::uint32_t type) {
    static constexpr std::array<const char*, kPictureTypes> names = {"other",
                                                                     "file icon",
                                                                     "other file icon",
                                                                     "front",
                                                                     "back",
                                                                     "leaflet",
                                                                     "media",
                                                                     "lead artist",
                                                                     "artist",
                                                                     "conductor",
                                                                     "band",
                                                                     "composer",
                                                                     "lyricist",
                                                                     "recording place",
                                                                     "during recording",
                                                                     "during performance",
                                                                     "screen capture",
                                                                     "bright fish",
                                                                     "illustration",
                                                                     "band logo",
                                                                     "publisher logo"};
    return type < names.size() ? names[type] : "type " + std::to_string(type);
}

ImageInfo ReadImageInfo(std::string_view b) {
    ImageInfo info;
    if (b.size() >= 3 && b.substr(0, 3) == "\xFF\xD8\xFF") {
        info.mime = "image/jpeg";
        ReadJpeg(b, info);
    } else if (b.size() >= 8 && b.substr(0, 8) == "\x89PNG\r\n\x1A\n") {
        info.mime = "image/png";
        if (b.size() >= 24 && b.substr(12, 4) == "IHDR") {
            info.width = Be32(b, 16);
            info.height = Be32(b, 20);
        }
        info.damaged = info.width == 0 || info.height == 0;
    } else if (b.size() >= 6 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) {
        info.mime = "image/gif";
        if (b.size() >= 10) {
            info.width = Le16(b, 6);
            info.height = Le16(b, 8);
        }
        info.damaged = info.width == 0 || info.height == 0;
    } else if (b.size() >= 2 && b.substr(0, 2) == "BM") {
        info.mime = "image/bmp";
        // The number at 14 is the size of the header that starts there: the 12-byte one keeps
        // 16-bit sizes, the others are read with 32-bit ones.
        if (b.size() >= 26 && Le32(b, 14) == 12) {
            info.width = Le16(b, 18);
            info.height = Le16(b, 20);
        } else if (b.size() >= 26) {
            info.width = Le32(b, 18);
            const auto height = static_cast<std::int32_t>(Le32(b, 22)); // negative: top down
            // Subtracting as unsigned gives the magnitude without overflow even for the lowest
            // int32: 0xFFFFFE20, which is -480, becomes 480.
            info.height = height < 0 ? 0u - static_cast<std::uint32_t>(height)
                                     : static_cast<std::uint32_t>(height);
        }
        info.damaged = info.width == 0 || info.height == 0;
    } else if (b.size() >= 16 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") {
        info.mime = "image/webp";
        ReadWebp(b, info);
    }
    // One size may have been read and the other be 0; clearing both means a damaged image never
    // shows half a size.
    if (info.damaged)
        info.width = info.height = 0;
    return info;
}

std::string MimeToWrite(std::string_view stated, std::string_view bytes) {
    ImageInfo info = ReadImageInfo(bytes);
    if (!info.mime.empty())
        return info.mime;
    std::string mime(stated);
    std::transform(mime.begin(), mime.end(), mime.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return mime == "image/jpg" ? "image/jpeg" : mime;
}

std::optional<Picture> ParseFlacPicture(std::string_view b) {
    std::size_t at = 0;
    auto u32 = [&](std::uint32_t& out) {
        // `at` never passes the end, so this subtraction cannot wrap. Comparing a length with what
        // is left, instead of adding it to `at`, holds for any 32-bit number.
        if (b.size() - at < 4)
            return false;
        out = Be32(b, at);
        at += 4;
        return true;
    };
    auto text = [&](std::string& out) {
        std::uint32_t n = 0;
        if (!u32(n) || b.size() - at < n)
            return false;
        out.assign(b.substr(at, n));
        at += n;
        return true;
    };
    Picture picture;
    std::string description;
    std::uint32_t ignored = 0;
    if (!u32(picture.type) || !text(picture.mime) || !text(description))
        return std::nullopt;
    for (int i = 0; i < 4; ++i) // width, height, depth, colours: the image's bytes say them
        if (!u32(ignored))
            return std::nullopt;
    if (!text(picture.data))
        return std::nullopt;
    picture.description = utf::FromUtf8(description);
    return picture;
}

std::string RenderFlacPicture(const Picture& picture) {
    std::string out;
    auto u32 = [&out](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<char>((v >> shift) & 0xFF));
    };
    auto text = [&](std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size()));
        out.append(s);
    };
    const ImageInfo info = ReadImageInfo(picture.data);
    u32(picture.type);
    text(MimeToWrite(picture.mime, picture.data));
    text(utf::ToUtf8(picture.description));
    u32(info.width);
    u32(info.height);
    u32(info.mime == "image/jpeg" || info.mime == "image/png" ? 24 : 0); // bits a pixel
    u32(0);                                                              // no palette
    text(picture.data);
    return out;
}

namespace {
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    // Missing bytes of the last group count as zero bits, and '=' stands for a character that
    // would hold none of the input: "Ma" gives 0x4D6100, the values 19, 22 and 4, and so "TWE=".
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            v |= static_cast<std::uint8_t>(bytes[i + 2]);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back(i + 2 < bytes.size() ? kAlphabet[v & 63] : '=');
    }
    return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int count = 0, padding = 0;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const std::size_t value = kAlphabet.find(c);
        if (value == std::string_view::npos || padding > 0)
            return std::nullopt;
        bits = bits << 6 | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            out.push_back(static_cast<char>((bits >> 16) & 0xFF));
            out.push_back(static_cast<char>((bits >> 8) & 0xFF));
            out.push_back(static_cast<char>(bits & 0xFF));
            bits = 0;
            count = 0;
        }
    }
    // One character left over holds 6 bits, too few for a byte. Padding is not required: "TWE"
    // decodes like "TWE=".
    if (count == 1 || padding > 2)
        return std::nullopt;
    if (count == 2)
        out.push_back(static_cast<char>((bits >> 4) & 0xFF));
    // Three characters hold 18 bits, the lowest 2 unused: 19, 22 and 4 make 79236, which gives 77
    // and 97, "Ma".
    if (count == 3) {
        out.push_back(static_cast<char>((bits >> 10) & 0xFF));
        out.push_back(static_cast<char>((bits >> 2) & 0xFF));
    }
    return out;
}

} // namespace songtidy::tags
