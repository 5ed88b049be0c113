// The encoding guess on the corpora of the tests (Western words and names from Debian's word
// lists, Chinese phrases from python3-jieba's dictionary in GBK and Big5): first the figures it
// is held to, then its cost per text against a strict GB18030 decode of the same bytes, the
// least a code-page reading costs.

#include "BenchSupport.h"
#include "CodePage.h"
#include "Corpora.h"
#include "FileNames.h"
#include "TextEncoding.h"

#include <cstdio>

namespace {

using core::TextEncoding;
using testing_support::Encoded;

struct Sample {
    std::string bytes;
    TextEncoding right;  // the reading that shows the text right
    std::u16string text; // the text
};

const std::vector<Sample>& Samples() {
    static const std::vector<Sample> samples = [] {
        const testing_support::Corpora& c = testing_support::TextCorpora();
        std::vector<Sample> out;
        for (const std::string& t : c.western) {
            out.push_back({Encoded(t, "ISO-8859-1"), TextEncoding::AsStored, core::FromUtf8(t)});
            out.push_back({t, TextEncoding::Utf8, core::FromUtf8(t)});
        }
        for (const std::string& t : c.simplified)
            out.push_back({Encoded(t, "GBK"), TextEncoding::Gbk, core::FromUtf8(t)});
        for (const std::string& t : c.traditional)
            out.push_back({Encoded(t, "CP950"), TextEncoding::Big5, core::FromUtf8(t)});
        return out;
    }();
    return samples;
}

void PrintFigures() {
    struct Count {
        std::size_t right = 0, unsure = 0, wrong = 0;
    };
    Count counts[4];
    for (const Sample& s : Samples()) {
        const core::EncodingGuess guess = core::GuessEncoding({{s.bytes}, {}, {}});
        Count& c = counts[static_cast<int>(s.right)];
        if (guess.encoding == s.right)
            ++c.right;
        else if (guess.unsure)
            ++c.unsure;
        else
            ++c.wrong;
    }
    const char* names[] = {"Western in Latin-1", "Western as UTF-8 bytes", "Simplified in GBK",
                           "Traditional in Big5"};
    for (int i = 0; i < 4; ++i) {
        const Count& c = counts[i];
        const double total = static_cast<double>(c.right + c.unsure + c.wrong);
        std::printf("%-24s %5zu right (%.2f%%), %4zu unsure (shown as stored), %3zu wrong\n",
                    names[i], c.right, 100.0 * static_cast<double>(c.right) / total, c.unsure,
                    c.wrong);
    }
}

void BM_Guess_Corpus(benchmark::State& state) {
    for (auto _ : state)
        for (const Sample& s : Samples())
            benchmark::DoNotOptimize(core::GuessEncoding({{s.bytes}, {}, {}}));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Samples().size()));
}
BENCHMARK(BM_Guess_Corpus)->Unit(benchmark::kMillisecond);

void BM_DecodeGb18030_Corpus(benchmark::State& state) {
    const core::CodePage page("GB18030");
    for (auto _ : state)
        for (const Sample& s : Samples())
            benchmark::DoNotOptimize(page.DecodeStrict(s.bytes));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(Samples().size()));
}
BENCHMARK(BM_DecodeGb18030_Corpus)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    PrintFigures();
    return bench::RunWithRatios(argc, argv, {{"BM_Guess_Corpus", "BM_DecodeGb18030_Corpus"}});
}
