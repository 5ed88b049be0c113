// Filling the window's list from a folder of 10,000 tagged MP3 files, against reading the same
// files with the tag object alone.

#include "TMp3Tag.h"
#include "WindowBench.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 10000;

void BM_AddFolder_10000Mp3(benchmark::State& state) {
    std::unique_ptr<TForm1> form = bench::WindowWithFolder(bench::Mp3Folder().dir.path());
    bench::AddFolderEachIteration(state, *form, kFiles);
}
BENCHMARK(BM_AddFolder_10000Mp3)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_TagReadOnly_10000Mp3(benchmark::State& state) {
    const auto& files = bench::Mp3Folder().files;
    TIDmp3 tag;
    for (auto _ : state)
        for (const fs::path& f : files)
            benchmark::DoNotOptimize(tag.ReadFromFile(f));
    state.counters["per_row"] = benchmark::Counter(
        kFiles, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TagReadOnly_10000Mp3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWindowBenchmarks(argc, argv,
                                      {{"BM_AddFolder_10000Mp3", "BM_TagReadOnly_10000Mp3"}});
}
