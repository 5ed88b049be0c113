// Arbitrary bytes as a .wma file: reading and saving must end in an answer or a clean error,
// and a file that saved must read back with exactly the texts it was saved with.

#include "FuzzFile.h"
#include "TWmaTag.h"

#include <cstdlib>

namespace {

const std::u16string TIDwma::*const kTexts[] = {
    &TIDwma::SDKVersion,  &TIDwma::Title,    &TIDwma::Author,     &TIDwma::Copyright,
    &TIDwma::Description, &TIDwma::Album,    &TIDwma::Year,       &TIDwma::Genre,
    &TIDwma::TrackNumber, &TIDwma::Track,    &TIDwma::UserWebURL, &TIDwma::URL,
    &TIDwma::Lyrics,      &TIDwma::EncodedBy};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = fuzzing::WriteInput(data, size, "in.wma");
    TIDwma tag;
    try {
        tag.ReadFromFile(path);
    } catch (const EStreamError&) {
    }
    try {
        if (!tag.SaveToFile(path))
            return 0;
    } catch (const EStreamError&) {
        return 0;
    }
    TIDwma back;
    if (!back.ReadFromFile(path))
        std::abort();
    for (auto field : kTexts)
        if (back.*field != tag.*field)
            std::abort();
    return 0;
}
