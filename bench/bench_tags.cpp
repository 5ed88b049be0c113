// The tag units against the plain file work they cannot beat: reading 128 bytes, copying a file.

#include "BenchSupport.h"
#include "TMp3Tag.h"
#include "TWmaTag.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Reads the tag of each MP3 file in the shared benchmark folder once per iteration. The file list
// is fetched before the timed loop, so whatever Mp3Folder does to provide it is not measured, and
// one tag object serves all the reads.
void BM_Id3v1Read_10000Files(benchmark::State& state) {
    const auto& files = bench::Mp3Folder().files;
    TIDmp3 tag;
    for (auto _ : state)
        for (const fs::path& f : files)
            benchmark::DoNotOptimize(tag.ReadFromFile(f));
    // Iteration-invariant rate plus invert turns the file count into seconds per file: 10,000
    // files read in 50 ms an iteration give 5 microseconds.
    state.counters["per_file"] = benchmark::Counter(static_cast<double>(files.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_Id3v1Read_10000Files)->Unit(benchmark::kMillisecond);

// Baseline: open, read the last 128 bytes, close.
void BM_Pread128_10000Files(benchmark::State& state) {
    const auto& files = bench::Mp3Folder().files;
    char buffer[128];
    for (auto _ : state) {
        for (const fs::path& f : files) {
            int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
            off_t size = ::lseek(fd, 0, SEEK_END);
            // The offset counts back from the end found by lseek: in a file of 5,000 bytes the
            // read covers bytes 4,872 to 4,999. pread takes its own offset, so the position lseek
            // left does not matter.
            benchmark::DoNotOptimize(::pread(fd, buffer, 128, size - 128));
            ::close(fd);
        }
    }
}
BENCHMARK(BM_Pread128_10000Files)->Unit(benchmark::kMillisecond);

void BM_AsfRead_TypicalHeader(benchmark::State& state) {
    TIDwma tag;
    for (auto _ : state)
        benchmark::DoNotOptimize(tag.ReadFromFile(SONGTIDY_FIXTURES "/full.wma"));
}
BENCHMARK(BM_AsfRead_TypicalHeader)->Unit(benchmark::kMicrosecond);

// Baseline: open, read the whole header in one call, close.
void BM_ReadHeaderBytes(benchmark::State& state) {
    std::vector<char> buffer(4096);
    for (auto _ : state) {
        int fd = ::open(SONGTIDY_FIXTURES "/full.wma", O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(::pread(fd, buffer.data(), buffer.size(), 0));
        ::close(fd);
    }
}
BENCHMARK(BM_ReadHeaderBytes)->Unit(benchmark::kMicrosecond);

// A WMA file of `megabytes`: the fixture's header followed by data up to that size.
fs::path MakeWma(const testing_support::TempDir& dir, long megabytes) {
    testing_support::Bytes bytes = testing_support::ReadBytes(testing_support::Fixture("full.wma"));
    // Shifting by 20 multiplies by 1,048,576, so 10 megabytes are 10,485,760 bytes. The resize
    // keeps the fixture's bytes in front and fills the rest with 0x55; it would cut a fixture
    // longer than the size asked for.
    bytes.resize(static_cast<std::size_t>(megabytes) << 20, 0x55);
    fs::path path = dir / ("big" + std::to_string(megabytes) + ".wma");
    testing_support::WriteBytes(path, bytes);
    return path;
}

// One read, edit and save, run by main through the "--save-once" task, so that the peak memory
// BM_AsfSave reports belongs to one save and not to the timed loop.
void SaveOnce(const char* path) {
    TIDwma tag;
    tag.ReadFromFile(path);
    tag.SetAlbum(u"Benchmark album");
    tag.SaveToFile(path);
}

void BM_AsfSave(benchmark::State& state) {
    testing_support::TempDir dir;
    fs::path path = MakeWma(dir, state.range(0));
    TIDwma tag;
    tag.ReadFromFile(path);
    int n = 0;
    for (auto _ : state) {
        // The album alternates so that each save has a changed text to write. Both names are nine
        // characters long, which keeps the texts the same size from one iteration to the next.
        tag.SetAlbum(n++ % 2 ? u"Album one" : u"Album two");
        if (!tag.SaveToFile(path))
            state.SkipWithError("save failed");
    }
    state.counters["peak_rss_KiB"] =
        static_cast<double>(bench::PeakRssOfTask({"--save-once", path.string()}));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(path)));
}
BENCHMARK(BM_AsfSave)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// Baseline: a durable copy of the same file (written, flushed to disk, renamed into place), the
// least work any save that cannot lose the file has to do.
void CopyDurably(const fs::path& from, const fs::path& to) {
    // The temporary name is the target's own with ".tmp" added, so both lie in one folder and the
    // rename can replace the target in one step. The flush comes before the rename: otherwise the
    // final name could point at data not yet on disk.
    fs::path temp = to;
    temp += ".tmp";
    fs::copy_file(from, temp, fs::copy_options::overwrite_existing);
    int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    ::fsync(fd);
    ::close(fd);
    fs::rename(temp, to);
}

void CopyOnce(const char* path) {
    CopyDurably(path, std::string(path) + ".copy");
}

void BM_CopyFile(benchmark::State& state) {
    testing_support::TempDir dir;
    fs::path path = MakeWma(dir, state.range(0));
    for (auto _ : state)
        CopyDurably(path, dir.path() / "copy.wma");
    state.counters["peak_rss_KiB"] =
        static_cast<double>(bench::PeakRssOfTask({"--copy-once", path.string()}));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(path)));
}
BENCHMARK(BM_CopyFile)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Task arguments are tried before the benchmarks: when RunTask reports that it handled one,
    // the process ends without timing anything.
    if (bench::RunTask(argc, argv, {{"--save-once", SaveOnce}, {"--copy-once", CopyOnce}}))
        return 0;
    // Each pair names the measured benchmark, then its baseline. The "/1", "/10" and "/100" are
    // what the library appends for Arg, so they must follow the sizes registered above.
    return bench::RunWithRatios(argc, argv,
                                {{"BM_Id3v1Read_10000Files", "BM_Pread128_10000Files"},
                                 {"BM_AsfRead_TypicalHeader", "BM_ReadHeaderBytes"},
                                 {"BM_AsfSave/1", "BM_CopyFile/1"},
                                 {"BM_AsfSave/10", "BM_CopyFile/10"},
                                 {"BM_AsfSave/100", "BM_CopyFile/100"}});
}
