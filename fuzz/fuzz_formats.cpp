// Arbitrary bytes as a file of a format the registry knows (the one the bytes show, else one
// chosen by the input), read by that format's unit from an open file in memory, its pictures
// too: every read ends in an answer or a clean error. A file whose tag reads is rendered with new
// texts: the file the save would leave must read back with exactly those texts and every other
// field as it was, and hold the input's audio byte for byte (read by the format's own audio reader
// and compared byte by byte, not through the shortcut the save's check takes for bytes it did not
// move).

#include "FileIO.h"
#include "FuzzFile.h"
#include "SongFormat.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

using songtidy::tags::Field;

void FuzzUnit(songtidy::tags::Format format, int fd, const struct stat& st,
              const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<songtidy::tags::TaggedFile> unit = songtidy::tags::NewTaggedFile(format);
    try {
        if (!unit->ReadFromOpenFile(fd, st))
            return;
    } catch (const EStreamError&) {
        return;
    }
    // Its pictures, and what each image's header says, read within their bytes.
    try {
        for (const songtidy::tags::Picture& picture : unit->Pictures(fd))
            (void)songtidy::tags::ReadImageInfo(picture.data);
    } catch (const EStreamError&) {
    }
    // A title from the input's first bytes (as text), no artist, and a genre that is now and
    // then long enough to outgrow any padding (every character of it is converted a few times,
    // so a long one for every input would be most of the target's time).
    std::u16string title;
    for (std::size_t i = 0; i < std::min<std::size_t>(size, 40); ++i)
        if (data[i] > ' ' && data[i] < 0x7F)
            title.push_back(data[i]);
    unit->Set(Field::Title, title);
    unit->Set(Field::Artist, u"");
    unit->Set(Field::Genre, std::u16string(size % 16 == 0 ? size * 7 % 9000 : size % 64, u'g'));
    std::array<std::optional<songtidy::tags::StoredText>, songtidy::tags::kFieldCount> expected;
    for (std::size_t f = 0; f < songtidy::tags::kFieldCount; ++f)
        expected[f] = unit->Get(songtidy::tags::FieldAt(f));
    songtidy::io::TagRegions regions;
    try {
        if (!unit->Render(fd, regions))
            std::abort();
    } catch (const EStreamError&) {
        return; // a text the format cannot hold, a file whose audio a save would change
    }
    const std::vector<char> saved = fuzzing::Saved(fd, size, regions);
    const songtidy::io::FileHandle out = fuzzing::MemoryFile(saved.data(), saved.size());
    struct stat after {};
    if (::fstat(out.get(), &after) != 0)
        std::abort();
    std::unique_ptr<songtidy::tags::TaggedFile> back = songtidy::tags::NewTaggedFile(format);
    if (!back->ReadFromOpenFile(out.get(), after))
        std::abort();
    for (std::size_t f = 0; f < songtidy::tags::kFieldCount; ++f) {
        const std::optional<songtidy::tags::StoredText> now = back->Get(songtidy::tags::FieldAt(f));
        const bool gone = !expected[f] || (expected[f]->text.empty() && !expected[f]->undeclared);
        const bool none = !now || (now->text.empty() && !now->undeclared);
        if (gone != none || (!gone && (now->text != expected[f]->text ||
                                       now->undeclared != expected[f]->undeclared)))
            std::abort();
    }
    const songtidy::tags::FileView was(fd, size), now(out.get(), saved.size());
    const std::optional<songtidy::tags::AudioLayout> wasAudio = unit->AudioOf(was),
                                                     nowAudio = unit->AudioOf(now);
    if (!wasAudio || !nowAudio || !songtidy::tags::SameAudio(was, *wasAudio, now, *nowAudio))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The unit of the format the bytes show (a mutated seed stays its format's), else one chosen
    // by the input's size: one unit an input, as a file is read by the unit its name chooses.
    const std::span<const songtidy::tags::FormatInfo> formats = songtidy::tags::SongFormats();
    const songtidy::tags::Format shown =
        songtidy::tags::FormatOfContent({data, std::min(size, songtidy::tags::kSniffBytes)});
    // An MP3 shows no signature of its own; one that starts with its ID3v2 tag is taken as one.
    const songtidy::tags::Format claimed =
        shown == songtidy::tags::Format::Unknown && size >= 3 && std::memcmp(data, "ID3", 3) == 0
            ? songtidy::tags::Format::Mp3
            : shown;
    const songtidy::tags::FormatInfo* format = &formats[size % formats.size()];
    for (const songtidy::tags::FormatInfo& known : formats)
        if (known.format == claimed && claimed != songtidy::tags::Format::Unknown)
            format = &known;
    const songtidy::io::FileHandle in = fuzzing::MemoryFile(data, size);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        std::abort();
    FuzzUnit(format->format, in.get(), st, data, size);
    return 0;
}
