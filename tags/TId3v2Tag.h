#pragma once

// The ID3v2 tag at the start of an MP3 file: the texts players show first. TagLib is the codec
// of the tag's bytes (v2.2, v2.3, v2.4, unsynchronisation, extended headers, every frame kind);
// how a file is replaced is ours, as for the other units: one write in place when the new tag
// fits the old one's room, else a new file put in place by one rename.

#include "Field.h"
#include "FileIO.h"
#include "Picture.h"
#include "TagErrors.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

// The fields, as every format has them; the tag's texts are indexed in their order.
using Id3v2Field = songtidy::tags::Field;
inline constexpr std::size_t kId3v2Fields = songtidy::tags::kFieldCount;

// How a tag's frames are read for showing: Quick decodes the plain text frames of common tags
// itself and hands every other tag to TagLib; TagLib reads every frame of every tag (what the
// quick read is checked against).
enum class FrameReading { Quick, TagLib };

// A repair's new text for a frame marked Latin-1, from the frame's bytes: nothing keeps the
// frame as it is.
using Latin1Rewrite = std::function<std::optional<std::u16string>(std::string_view)>;

class TID3v2 {
public:
    struct Text {
        bool present = false; // the tag has this frame
        std::u16string text;  // as the frame says: a Latin-1 frame's bytes as Latin-1
        bool latin1 = false;  // the frame says Latin-1
        std::string bytes;    // a Latin-1 frame's bytes, whose real encoding core decides
    };

    bool HasTag;
    int MajorVersion; // 2, 3 or 4 when HasTag
    std::array<Text, kId3v2Fields> Fields;
    // The bytes of every text frame marked Latin-1 that holds bytes past ASCII, fields' frames
    // included, in the tag's order: what the encoding of the tag's Latin-1 texts is judged on.
    struct Latin1Frame {
        std::string id;    // as TagLib names it ("TIT2", "COMM", "TXXX"...)
        std::string bytes; // up to the text's end
    };
    std::vector<Latin1Frame> Latin1Texts;
    int LastError; // after false: an errno value, kNotRegularFile or kReadOnlyFile

    TID3v2();
    void Reset();
    const Text& Field(Id3v2Field f) const { return Fields[static_cast<std::size_t>(f)]; }

    // Reads the tag. False for a file that cannot be read (LastError says why); true with
    // HasTag false for a file without a tag. A malformed tag (sizes past the file, bad
    // synchsafe bytes, a tag TagLib refuses) raises EBadId3v2.
    bool ReadFromFile(const std::filesystem::path& path);
    // The same read from a file already open, `size` bytes long.
    bool ReadFromOpenFile(int fd, std::uint64_t size, FrameReading reading = FrameReading::Quick);
    // The tag's pictures (APIC; v2.2's PIC as TagLib reads it), read from the open file anew:
    // the read of the texts steps over them. Raises as that read does.
    static std::vector<songtidy::tags::Picture> ReadPictures(int fd, std::uint64_t size);

    // Writes `texts` (a field without a value is left as the file has it; an empty text removes
    // the frame) into the file's tag as Unicode (UTF-16 in v2.3, UTF-8 in v2.4); every other
    // frame keeps its bytes, encoding byte included. Only a repair passes `rewrite`, which gives
    // frames marked Latin-1 their new texts. A file without a tag gets a v2.3 one only when
    // `addWhenMissing`. True when the file holds the texts (also when nothing needed writing);
    // false with LastError (kReadOnlyFile for a file nobody may write); a malformed tag raises
    // and the file is never rewritten.
    using Texts = std::array<std::optional<std::u16string>, kId3v2Fields>;
    bool SaveToFile(const std::filesystem::path& path, const Texts& texts, bool addWhenMissing,
                    const Latin1Rewrite& rewrite = {});
    // What that save would write, without writing: the file's tag as it is and as it will be
    // (both empty for a file without a tag that gets none). Raises as the save does.
    // `pictures`, when given, take the place of the tag's APIC frames.
    void Render(int fd, std::uint64_t fileSize, const Texts& texts, bool addWhenMissing,
                songtidy::io::TagRegions& regions, const Latin1Rewrite& rewrite = {},
                const std::vector<songtidy::tags::Picture>* pictures = nullptr);

private:
    // Render for an edit of plain text fields: only their frames are written anew, every other
    // frame kept as its bytes are. False for a tag or an edit it does not answer for.
    bool Splice(int fd, std::uint64_t fileSize, const Texts& texts,
                songtidy::io::TagRegions& regions);
};

namespace TagLib::ID3v2 {
class Tag;
}

// The ID3v2 tag as a part other containers hold (a WAV or AIFF chunk), read and written through
// TagLib's view of it by the same rules as an MP3's tag.
namespace songtidy::id3v2 {

struct TagTexts {
    std::array<TID3v2::Text, kId3v2Fields> fields;
    std::vector<TID3v2::Latin1Frame> latin1;
};
TagTexts TextsOf(TagLib::ID3v2::Tag& tag);
std::vector<songtidy::tags::Picture> PicturesOf(TagLib::ID3v2::Tag& tag);
// Gives the tag these pictures as its APIC frames, in this order; a frame that holds one of
// them already is kept as it is.
void SetPictures(TagLib::ID3v2::Tag& tag, const std::vector<songtidy::tags::Picture>& pictures);
// Writes each given text into its field's frame (an empty one removes it); `rewrite` gives
// frames marked Latin-1 their repaired texts.
void SetTexts(TagLib::ID3v2::Tag& tag, const TID3v2::Texts& texts, const Latin1Rewrite& rewrite);

} // namespace songtidy::id3v2
