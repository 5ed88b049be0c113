// Arbitrary bytes as an MP3 file with an ID3v2 tag, open in memory: the quick read shows what
// TagLib's read of every frame shows; reading ends in the texts or a clean error; a tag that
// reading refuses is never rendered (the save raises too); and the file a save would leave reads
// back with exactly the saved texts, its audio unchanged. (Frames
// TagLib can only keep as raw data are kept as they are, so not every odd frame is repaired.)

#include "FileIO.h"
#include "FuzzFile.h"
#include "TId3v2Tag.h"

#include <cstdlib>
#include <sys/stat.h>

namespace {

// The read of the open file, with every frame through TagLib or the quick way; false when it
// raised.
bool Read(int fd, std::uint64_t size, TID3v2& tag, FrameReading how) {
    try {
        return tag.ReadFromOpenFile(fd, size, how);
    } catch (const EStreamError&) {
        return false;
    }
}

bool Same(const TID3v2& a, const TID3v2& b) {
    if (a.HasTag != b.HasTag || a.MajorVersion != b.MajorVersion ||
        a.Latin1Texts.size() != b.Latin1Texts.size())
        return false;
    for (std::size_t i = 0; i < a.Latin1Texts.size(); ++i)
        if (a.Latin1Texts[i].id != b.Latin1Texts[i].id ||
            a.Latin1Texts[i].bytes != b.Latin1Texts[i].bytes)
            return false;
    for (std::size_t i = 0; i < kId3v2Fields; ++i)
        if (a.Fields[i].present != b.Fields[i].present || a.Fields[i].text != b.Fields[i].text ||
            a.Fields[i].latin1 != b.Fields[i].latin1 || a.Fields[i].bytes != b.Fields[i].bytes)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const songtidy::io::FileHandle in = fuzzing::MemoryFile(data, size);
    // The quick read shows what TagLib's read of every frame shows; it is the read a save
    // starts from.
    TID3v2 tag, full;
    const bool readRaised = !Read(in.get(), size, tag, FrameReading::Quick);
    if (readRaised == Read(in.get(), size, full, FrameReading::TagLib) ||
        (!readRaised && !Same(tag, full)))
        std::abort();
    TID3v2::Texts texts;
    texts[static_cast<std::size_t>(Id3v2Field::Title)] = u"标题 Title";
    texts[static_cast<std::size_t>(Id3v2Field::Artist)] = u"";
    texts[static_cast<std::size_t>(Id3v2Field::Year)] = u"2024";
    songtidy::io::TagRegions regions;
    try {
        tag.Render(in.get(), size, texts, true, regions);
    } catch (const EStreamError&) {
        return 0; // refused: nothing would be written
    }
    if (readRaised)
        std::abort(); // a tag that reading refused would be written back
    const std::vector<char> after = fuzzing::Saved(in.get(), size, regions);
    const songtidy::io::FileHandle out = fuzzing::MemoryFile(after.data(), after.size());
    TID3v2 back;
    if (!back.ReadFromOpenFile(out.get(), after.size()) || !back.HasTag)
        std::abort();
    if (back.Field(Id3v2Field::Title).text != u"标题 Title" ||
        back.Field(Id3v2Field::Artist).present || back.Field(Id3v2Field::Year).text != u"2024")
        std::abort();
    // What followed the old tag follows the new one.
    const std::size_t oldTag =
        size >= 10 && std::equal(data, data + 3, "ID3")
            ? 10 + ((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9]) +
                  ((data[3] == 4 && (data[5] & 0x10)) ? 10 : 0)
            : 0;
    const std::size_t newTag =
        10 + ((after[6] << 21) | (after[7] << 14) | (after[8] << 7) | after[9]);
    if (after.size() - newTag != size - oldTag ||
        !std::equal(after.begin() + static_cast<std::ptrdiff_t>(newTag), after.end(),
                    reinterpret_cast<const char*>(data) + oldTag))
        std::abort();
    return 0;
}
