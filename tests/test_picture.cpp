#include "Picture.h"

#include <gtest/gtest.h>

using namespace songtidy::tags;

namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

} // namespace

// What an image is and how large, from its header alone: each kind, and each cut short or
// claiming no size (damaged, no size given), and bytes that are no image.
TEST(Picture, ImageHeadersReadWithinTheirBytes) {
    // A JPEG with an APP0 segment, then a baseline frame of 200 x 100.
    const std::string jpeg =
        Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x4A, 0x46, 0xFF, 0xC0, 0x00,
               0x0B, 0x08, 0x00, 0x64, 0x00, 0xC8, 0x01, 0x01, 0x11, 0x00});
    const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + Bytes({0, 0, 0, 13}) + "IHDR" +
                            Bytes({0, 0, 1, 0x2C, 0, 0, 0, 0x96, 8, 2, 0, 0, 0});
    const std::string gif = "GIF89a" + Bytes({0x40, 0x01, 0xF0, 0x00});
    const std::string bmp =
        "BM" + std::string(12, '\0') + Bytes({40, 0, 0, 0, 16, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF});
    const std::string webp = "RIFF" + std::string(4, '\0') + "WEBPVP8X" + std::string(8, '\0') +
                             Bytes({0x3F, 0x01, 0x00, 0xEF, 0x00, 0x00});
    const struct {
        const char* name;
        std::string bytes;
        const char* mime;
        std::uint32_t width, height;
        bool damaged;
    } cases[] = {
        {"jpeg", jpeg, "image/jpeg", 200, 100, false},
        {"jpeg without a frame", jpeg.substr(0, 8), "image/jpeg", 0, 0, true},
        {"jpeg cut in its frame", jpeg.substr(0, 14), "image/jpeg", 0, 0, true},
        {"jpeg whose segment length is 0",
         Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0xFF, 0xC0, 0, 11, 8, 0, 1, 0, 1}), "image/jpeg", 0,
         0, true},
        {"png", png, "image/png", 300, 150, false},
        {"png cut in its header", png.substr(0, 20), "image/png", 0, 0, true},
        {"gif", gif, "image/gif", 320, 240, false},
        {"bmp drawn top down", bmp, "image/bmp", 16, 16, false},
        {"webp", webp, "image/webp", 320, 240, false},
        {"webp cut short", webp.substr(0, 20), "image/webp", 0, 0, true},
        {"text", "not an image at all", "", 0, 0, false},
        {"nothing", "", "", 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageInfo info = ReadImageInfo(c.bytes);
        EXPECT_EQ(info.mime, c.mime);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.damaged, c.damaged);
    }
    // The bytes decide the MIME type a picture is written with; the stated one only where the
    // bytes say nothing, spelt right.
    EXPECT_EQ(MimeToWrite("image/png", jpeg), "image/jpeg");
    EXPECT_EQ(MimeToWrite("Image/JPG", "????"), "image/jpeg");
    EXPECT_EQ(MimeToWrite("image/x-icon", "????"), "image/x-icon");
}

// FLAC's picture structure and base64, as Vorbis comments carry pictures: read back as written,
// and a length past the bytes, or a text that is no base64, refused.
TEST(Picture, FlacStructureAndBase64) {
    Picture picture{4, "image/jpg", u"背面", std::string("\xFF\xD8\xFF\xD9", 4)};
    const std::string rendered = RenderFlacPicture(picture);
    const std::optional<Picture> read = ParseFlacPicture(rendered);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->type, 4u);
    EXPECT_EQ(read->mime, "image/jpeg");
    EXPECT_EQ(read->description, u"背面");
    EXPECT_EQ(read->data, picture.data);
    for (std::size_t cut = 0; cut < rendered.size(); ++cut)
        EXPECT_FALSE(ParseFlacPicture(rendered.substr(0, cut))) << cut;
    std::string huge = rendered;
    huge[4] = '\x7F'; // the MIME type's length past everything
    EXPECT_FALSE(ParseFlacPicture(huge));

    for (const std::string bytes : {"", "a", "ab", "abc", "abcd", "\xFF\x00\x80 binary"})
        EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes);
    EXPECT_EQ(Base64Encode("abcd"), "YWJjZA==");
    EXPECT_EQ(Base64Decode("YWJj\nZA=="), "abcd");
    EXPECT_FALSE(Base64Decode("YWJjZ"));    // a length that is no whole number of bytes
    EXPECT_FALSE(Base64Decode("YW*j"));     // outside the alphabet
    EXPECT_FALSE(Base64Decode("YQ==YWJj")); // text after the padding
}
