// Arbitrary bytes under the name of each format the registry knows, read by that format's unit:
// every read ends in an answer or a clean error. A file whose tag reads is saved with new texts
// through the one writer: the save must read back with exactly those texts and every other
// field as it was, and hold the input's audio byte for byte (read by the format's own audio
// reader, compared byte by byte); a file whose tag reading refused is never written.

#include "FileIO.h"
#include "FuzzFile.h"
#include "SongFormat.h"
#include "TMp3Tag.h"

#include <cstdlib>
#include <sys/mman.h>
#include <sys/stat.h>

namespace {

using songtidy::tags::Field;

void FuzzUnit(songtidy::tags::Format format, const std::filesystem::path& path,
              const std::uint8_t* data, std::size_t size) {
    struct stat st {};
    songtidy::io::FileHandle fd = songtidy::io::OpenReadWrite(path, &st);
    if (!fd.valid())
        std::abort();
    std::unique_ptr<songtidy::tags::TaggedFile> unit = songtidy::tags::NewTaggedFile(format);
    try {
        if (!unit->ReadFromOpenFile(fd.get(), st))
            return;
    } catch (const EStreamError&) {
        if (!fuzzing::SameBytes(path, data, size))
            std::abort();
        return;
    }
    // A title from the input's first bytes (as text), no artist, a long genre.
    std::u16string title;
    for (std::size_t i = 0; i < std::min<std::size_t>(size, 40); ++i)
        if (data[i] > ' ' && data[i] < 0x7F)
            title.push_back(data[i]);
    unit->Set(Field::Title, title);
    unit->Set(Field::Artist, u"");
    unit->Set(Field::Genre, std::u16string(size % 9000, u'g'));
    std::array<std::optional<songtidy::tags::StoredText>, songtidy::tags::kFieldCount> expected;
    for (std::size_t f = 0; f < songtidy::tags::kFieldCount; ++f)
        expected[f] = unit->Get(songtidy::tags::FieldAt(f));
    songtidy::io::TagRegions regions;
    try {
        if (!unit->Render(fd.get(), regions))
            std::abort();
    } catch (const EStreamError&) {
        return; // a text the format cannot hold: nothing was written
    }
    // The input as it was, for the audio's oracle: the save must have kept every byte of it.
    songtidy::io::FileHandle input(::memfd_create("input", MFD_CLOEXEC));
    if (!input.valid() || !songtidy::io::WriteAt(input.get(), 0, data, size))
        std::abort();
    if (!songtidy::io::WriteRegions(fd.get(), songtidy::io::StateFrom(st), {}, regions))
        std::abort();
    fd.close();
    struct stat after {};
    songtidy::io::FileHandle again = songtidy::io::OpenRead(path, &after);
    const songtidy::tags::FileView was(input.get(), size),
        now(again.get(), static_cast<std::uint64_t>(after.st_size));
    const std::optional<songtidy::tags::AudioLayout> wasAudio = unit->AudioOf(was),
                                                     nowAudio = unit->AudioOf(now);
    if (!wasAudio || !nowAudio || !songtidy::tags::SameAudio(was, *wasAudio, now, *nowAudio))
        std::abort();
    std::unique_ptr<songtidy::tags::TaggedFile> back = songtidy::tags::NewTaggedFile(format);
    if (!back->ReadFromOpenFile(again.get(), after))
        std::abort();
    for (std::size_t f = 0; f < songtidy::tags::kFieldCount; ++f) {
        const std::optional<songtidy::tags::StoredText> now = back->Get(songtidy::tags::FieldAt(f));
        const bool gone = !expected[f] || (expected[f]->text.empty() && !expected[f]->undeclared);
        const bool none = !now || (now->text.empty() && !now->undeclared);
        if (gone != none || (!gone && (now->text != expected[f]->text ||
                                       now->undeclared != expected[f]->undeclared)))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)songtidy::tags::FormatOfContent({data, size});
    for (const songtidy::tags::FormatInfo& format : songtidy::tags::SongFormats()) {
        const std::string name = "in" + std::string(format.extension);
        const std::filesystem::path path = fuzzing::WriteInput(data, size, name.c_str());
        if (format.unit != nullptr) {
            FuzzUnit(format.format, path, data, size);
        } else {
            try {
                TIDmp3 tag; // MP3's own target fuzzes its tags; here its read of any bytes
                tag.ReadFromFile(path);
            } catch (const EStreamError&) {
            }
        }
        std::filesystem::remove(path);
    }
    return 0;
}
