// Arbitrary bytes under the name of each format the registry knows, read by that format's unit:
// every read ends in an answer or a clean error. A FLAC file that reads is saved with new texts:
// the save reads back with exactly those texts, every other comment and the audio after the
// metadata unchanged; a file whose metadata reading refused is never written.

#include "FileIO.h"
#include "FuzzFile.h"
#include "SongFormat.h"
#include "TFlacTag.h"
#include "TMp3Tag.h"
#include "TWmaTag.h"

#include <cstdlib>
#include <sys/stat.h>

namespace {

using songtidy::tags::Field;

void FuzzFlac(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    struct stat st {};
    songtidy::io::FileHandle fd = songtidy::io::OpenReadWrite(path, &st);
    if (!fd.valid())
        std::abort();
    TIDflac flac;
    try {
        if (!flac.ReadFromOpenFile(fd.get(), st))
            return;
    } catch (const EStreamError&) {
        return;
    }
    const std::uint64_t audio = flac.AudioStart;
    const std::string title(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 40));
    flac.Set(Field::Title, title.find('\0') == std::string::npos ? title : "T");
    flac.Set(Field::Artist, "");
    flac.Set(Field::Genre, std::string(size % 9000, 'g'));
    std::vector<TIDflac::Comment> expected = flac.Comments;
    songtidy::io::TagRegions regions;
    if (!flac.Render(fd.get(), regions) ||
        !songtidy::io::WriteRegions(fd.get(), songtidy::io::StateFrom(st), {}, regions))
        std::abort();
    fd.close();
    struct stat after {};
    songtidy::io::FileHandle again = songtidy::io::OpenRead(path, &after);
    TIDflac back;
    if (!back.ReadFromOpenFile(again.get(), after) || back.Comments.size() != expected.size())
        std::abort();
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (back.Comments[i].entry != expected[i].entry)
            std::abort();
    // The audio after the metadata, byte for byte.
    const std::uint64_t rest = size - audio;
    if (static_cast<std::uint64_t>(after.st_size) != back.AudioStart + rest)
        std::abort();
    std::vector<std::uint8_t> tail(rest);
    if (rest > 0 && (!songtidy::io::ReadAt(again.get(), back.AudioStart, tail.data(), rest) ||
                     !std::equal(tail.begin(), tail.end(), data + audio)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)songtidy::tags::FormatOfContent({data, size});
    for (const songtidy::tags::FormatInfo& format : songtidy::tags::SongFormats()) {
        const std::string name = "in" + std::string(format.extension);
        const std::filesystem::path path = fuzzing::WriteInput(data, size, name.c_str());
        try {
            switch (format.format) {
            case songtidy::tags::Format::Mp3: {
                TIDmp3 tag;
                tag.ReadFromFile(path);
                break;
            }
            case songtidy::tags::Format::Wma: {
                TIDwma tag;
                tag.ReadFromFile(path);
                break;
            }
            case songtidy::tags::Format::Flac:
                FuzzFlac(path, data, size);
                break;
            default:
                break;
            }
        } catch (const EStreamError&) {
        }
        std::filesystem::remove(path);
    }
    return 0;
}
