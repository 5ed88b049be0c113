// Arbitrary bytes as a CUE sheet: the parser answers a sheet or none, never crashes or hangs;
// every value it answers lies inside the bytes; the sheet's texts go to the guess as the repair
// sends them, and each FILE name to the name reading.

#include "CueSheet.h"
#include "TextEncoding.h"

#include <cstdlib>
#include <string_view>

namespace {

void Inside(std::string_view part, std::string_view whole) {
    if (part.data() != nullptr && !part.empty() &&
        (part.data() < whole.data() || part.data() + part.size() > whole.data() + whole.size()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::optional<core::CueSheet> sheet = core::ParseCueSheet(input);
    if (!sheet)
        return 0;
    core::TextEvidence evidence;
    for (const core::CueSheet::Text& text : sheet->texts) {
        Inside(text.text, input);
        evidence.texts.push_back(text.text);
    }
    const core::EncodingGuess guess = core::GuessEncoding(evidence);
    for (std::string_view text : evidence.texts)
        if (!core::DecodeAs(guess.encoding, text))
            std::abort();
    for (std::string_view name : sheet->files) {
        Inside(name, input);
        if (const std::optional<core::NameReading> reading = core::ReadName(name))
            if (reading->text.empty() != name.empty())
                std::abort();
    }
    return 0;
}
