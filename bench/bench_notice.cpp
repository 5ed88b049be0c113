// The notice page's conversion to text on pages made to be slow, at 10 KB, 100 KB and 1 MB: the
// time per byte must not grow with the page (compare ns_per_byte across the sizes of a shape).

#include "NoticePage.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

std::u16string Page(int shape, std::size_t size) {
    static const std::u16string pieces[] = {
        u"&",                 // references never closed
        u"<script></script>", // a skipped element, again and again
        u"<p>Notice &amp; more</p><div>text <b>bold</b></div>", // an ordinary page
        u"<a",                                                  // a tag never closed
    };
    std::u16string page = u"<body>";
    while (page.size() < size)
        page += pieces[shape];
    page.resize(size);
    return page;
}

void BM_HtmlToText(benchmark::State& state) {
    const std::u16string page =
        Page(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(core::HtmlToText(page));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
    state.counters["ns_per_byte"] = benchmark::Counter(
        static_cast<double>(page.size()) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HtmlToText)
    ->ArgNames({"shape", "bytes"})
    ->ArgsProduct({{0, 1, 2, 3}, {10 << 10, 100 << 10, 1 << 20}})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
