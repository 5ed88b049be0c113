// Arbitrary bytes as the texts of one tag (split at NUL bytes; the last part is the file name):
// the guess always answers, never crashes or hangs, and a conversion it answers reads every one
// of the texts it was decided on.

#include "TextEncoding.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    core::TextEvidence evidence;
    std::size_t start = 0;
    for (std::size_t nul = input.find('\0'); nul != std::string_view::npos;
         nul = input.find('\0', start)) {
        // Every third text stands for the other tag, which only supports the guess.
        (evidence.texts.size() % 3 == 2 ? evidence.supporting : evidence.texts)
            .push_back(input.substr(start, nul - start));
        start = nul + 1;
    }
    evidence.fileName = input.substr(start);
    const core::EncodingGuess guess = core::GuessEncoding(evidence);
    if (!(guess.confidence >= 0.0 && guess.confidence <= 1.0))
        std::abort();
    if (guess.unsure != !guess.candidates.empty() ||
        (guess.unsure && guess.encoding != core::TextEncoding::AsStored))
        std::abort();
    for (std::string_view text : evidence.texts)
        if (!core::DecodeAs(guess.encoding, text))
            std::abort();
    for (core::TextEncoding candidate : guess.candidates)
        for (std::string_view text : evidence.texts)
            if (!core::DecodeAs(candidate, text))
                std::abort();
    return 0;
}
