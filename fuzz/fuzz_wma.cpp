// Arbitrary bytes as a WMA file, open in memory: reading and rendering a save must end in an
// answer or a clean error; a header that reading refuses is never rendered (the save raises
// too); and the file a save would leave must read back with exactly the texts it was saved with.

#include "FuzzFile.h"
#include "TWmaTag.h"

#include <cstdlib>
#include <sys/stat.h>

namespace {

const std::u16string TIDwma::*const kTexts[] = {
    &TIDwma::SDKVersion,  &TIDwma::Title,     &TIDwma::Author,     &TIDwma::Copyright,
    &TIDwma::Description, &TIDwma::Album,     &TIDwma::Year,       &TIDwma::Genre,
    &TIDwma::TrackNumber, &TIDwma::Track,     &TIDwma::UserWebURL, &TIDwma::URL,
    &TIDwma::Lyrics,      &TIDwma::EncodedBy, &TIDwma::Composer};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const songtidy::io::FileHandle in = fuzzing::MemoryFile(data, size);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        std::abort();
    TIDwma tag;
    bool readRaised = false;
    try {
        tag.ReadFromOpenFile(in.get(), st);
    } catch (const EStreamError&) {
        readRaised = true;
    }
    songtidy::io::TagRegions regions;
    try {
        if (!tag.Render(in.get(), regions)) {
            if (readRaised)
                std::abort();
            return 0;
        }
    } catch (const EStreamError&) {
        return 0;
    }
    if (readRaised)
        std::abort(); // a header that reading refused would be written back
    const std::vector<char> saved = fuzzing::Saved(in.get(), size, regions);
    const songtidy::io::FileHandle out = fuzzing::MemoryFile(saved.data(), saved.size());
    struct stat after {};
    if (::fstat(out.get(), &after) != 0)
        std::abort();
    TIDwma back;
    if (!back.ReadFromOpenFile(out.get(), after))
        std::abort();
    for (auto field : kTexts)
        if (back.*field != tag.*field)
            std::abort();
    return 0;
}
