// Arbitrary bytes as an .mp3 file with an ID3v2 tag: the quick read shows what TagLib's read of
// every frame shows; reading ends in the texts or a clean error;
// a tag that reading refuses is never written (saving raises too, and the file keeps every
// byte); and a saved file reads back with exactly the saved texts, its audio unchanged. (Frames
// TagLib can only keep as raw data are kept as they are, so not every odd frame is repaired.)

#include "FileIO.h"
#include "FuzzFile.h"
#include "TId3v2Tag.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

std::vector<char> Bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
}

// The read of the open file at `path`, with every frame through TagLib or the quick way; false
// when it raised.
bool Read(const std::filesystem::path& path, TID3v2& tag, FrameReading how) {
    struct stat st {};
    songtidy::io::FileHandle file = songtidy::io::OpenRead(path, &st);
    try {
        return tag.ReadFromOpenFile(file.get(), static_cast<std::uint64_t>(st.st_size), how);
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
    const std::filesystem::path path = fuzzing::WriteInput(data, size, "in.mp3");
    // The quick read shows what TagLib's read of every frame shows.
    {
        TID3v2 quick, full;
        const bool quickRead = Read(path, quick, FrameReading::Quick);
        if (quickRead != Read(path, full, FrameReading::TagLib) ||
            (quickRead && !Same(quick, full)))
            std::abort();
    }
    TID3v2 tag;
    bool readRaised = false;
    try {
        if (!tag.ReadFromFile(path))
            return 0;
    } catch (const EStreamError&) {
        readRaised = true;
    }
    TID3v2::Texts texts;
    texts[static_cast<std::size_t>(Id3v2Field::Title)] = u"标题 Title";
    texts[static_cast<std::size_t>(Id3v2Field::Artist)] = u"";
    texts[static_cast<std::size_t>(Id3v2Field::Year)] = u"2024";
    try {
        if (!tag.SaveToFile(path, texts, true))
            std::abort(); // a file of our own that reads can be saved
    } catch (const EStreamError&) {
        if (!fuzzing::SameBytes(path, data, size))
            std::abort(); // refused, and so nothing written
        return 0;
    }
    if (readRaised)
        std::abort(); // a tag that reading refused was written back
    TID3v2 back;
    if (!back.ReadFromFile(path) || !back.HasTag)
        std::abort();
    if (back.Field(Id3v2Field::Title).text != u"标题 Title" ||
        back.Field(Id3v2Field::Artist).present || back.Field(Id3v2Field::Year).text != u"2024")
        std::abort();
    // What followed the old tag follows the new one.
    const std::vector<char> after = Bytes(path);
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
