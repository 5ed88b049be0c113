// Arbitrary bytes as a .wma file: reading and saving must end in an answer or a clean error;
// a header that reading refuses is never written (saving raises too, and the file keeps every
// byte); and a file that saved must read back with exactly the texts it was saved with.

#include "FuzzFile.h"
#include "TWmaTag.h"

#include <cstdlib>

namespace {

const std::u16string TIDwma::*const kTexts[] = {
    &TIDwma::SDKVersion,  &TIDwma::Title,     &TIDwma::Author,     &TIDwma::Copyright,
    &TIDwma::Description, &TIDwma::Album,     &TIDwma::Year,       &TIDwma::Genre,
    &TIDwma::TrackNumber, &TIDwma::Track,     &TIDwma::UserWebURL, &TIDwma::URL,
    &TIDwma::Lyrics,      &TIDwma::EncodedBy, &TIDwma::Composer};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = fuzzing::WriteInput(data, size, "in.wma");
    TIDwma tag;
    bool readRaised = false;
    try {
        tag.ReadFromFile(path);
    } catch (const EStreamError&) {
        readRaised = true;
    }
    try {
        if (!tag.SaveToFile(path)) {
            if (readRaised)
                std::abort();
            return 0;
        }
    } catch (const EStreamError&) {
        if (readRaised && !fuzzing::SameBytes(path, data, size))
            std::abort();
        return 0;
    }
    if (readRaised)
        std::abort(); // a header that reading refused was written back
    TIDwma back;
    if (!back.ReadFromFile(path))
        std::abort();
    for (auto field : kTexts)
        if (back.*field != tag.*field)
            std::abort();
    return 0;
}
