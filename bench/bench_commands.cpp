// The window's batch commands on many rows: rename, and the batch tag edit against the tag
// units' own read and save of the same files.

#include "TMp3Tag.h"
#include "TWmaTag.h"
#include "WindowBench.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

void BM_Rename_10000Rows(benchmark::State& state) {
    // A copy of the shared folder: the files get new names here.
    testing_support::TempDir dir;
    for (const fs::path& f : bench::Mp3Folder().files)
        fs::copy_file(f, dir.path() / f.filename());
    std::unique_ptr<TForm1> window = bench::WindowWithFolder(dir.path());
    TForm1& form = *window;
    bench::AnswerYes yes;
    // The library may call this function several times with growing iteration counts. Each call
    // starts from a fresh copy, a new window and n at 0, so the names on disk and the chosen
    // pattern begin in step.
    int n = 0;
    for (auto _ : state) {
        // Artist - title, then title - artist: every row is renamed every time.
        (n++ % 2 ? form.R1 : form.R2)->click();
        form.BtnRenameClick();
        // Row 0 stands for the whole batch; image 1 is taken as the mark of a renamed row.
        if (form.RowImage(0) != 1)
            state.SkipWithError("rename failed");
    }
    state.counters["per_row"] =
        benchmark::Counter(form.RowCount(), benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}
BENCHMARK(BM_Rename_10000Rows)->Unit(benchmark::kMillisecond)->MinTime(3);

// 1,000 MP3 and 1,000 WMA files.
struct MixedFolder {
    testing_support::TempDir dir;
    std::vector<fs::path> mp3, wma;
    MixedFolder() {
        const auto& shared = bench::Mp3Folder().files;
        // The shared folder holds 10,000 files, so these indexes are in range. The names can't
        // collide: song00000.mp3 beside song0.wma.
        for (int i = 0; i < 1000; ++i) {
            mp3.push_back(dir.path() / shared[static_cast<std::size_t>(i)].filename());
            fs::copy_file(shared[static_cast<std::size_t>(i)], mp3.back());
            wma.push_back(dir.path() / ("song" + std::to_string(i) + ".wma"));
            fs::copy_file(SONGTIDY_FIXTURES "/full.wma", wma.back());
        }
    }
};

// Built on first use, then shared by the window benchmark and its baseline. Both rewrite these
// files in place, so neither may rename or remove them.
MixedFolder& Mixed() {
    static MixedFolder folder;
    return folder;
}

void BM_BatchEdit_1000Mp3_1000Wma(benchmark::State& state) {
    std::unique_ptr<TForm1> window = bench::WindowWithFolder(Mixed().dir.path());
    TForm1& form = *window;
    form.ChkArtist->setChecked(true);
    form.ChkAlbum->setChecked(true);
    bench::AnswerYes yes;
    int n = 0;
    for (auto _ : state) {
        // Both texts must see the same n, so only the second line advances it: n = 0 gives "Artist
        // 2" with 专辑二, n = 1 "Artist one" with "Album one". Alternating keeps successive
        // iterations from saving what is already there.
        form.EdtArtist->setText(n % 2 ? QStringLiteral("Artist one") : QStringLiteral("Artist 2"));
        form.EdtAlbum->setText(n++ % 2 ? QStringLiteral("Album one") : QStringLiteral("专辑二"));
        form.BtnBatchClick();
    }
    state.counters["per_row"] =
        benchmark::Counter(form.RowCount(), benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}
BENCHMARK(BM_BatchEdit_1000Mp3_1000Wma)->Unit(benchmark::kMillisecond)->MinTime(3);

// Baseline: the tag units alone read, set and save the same files.
void BM_TagUnits_1000Mp3_1000Wma(benchmark::State& state) {
    TIDmp3 mp3;
    TIDwma wma;
    int n = 0;
    for (auto _ : state) {
        const bool odd = n++ % 2;
        for (const fs::path& f : Mixed().mp3) {
            mp3.ReadFromFile(f);
            mp3.SetArtist(odd ? "Artist one" : "Artist 2");
            // This unit is given byte strings and the WMA unit UTF-16, hence the album as bytes
            // here and as a u"" literal below.
            mp3.SetAlbum(odd ? "Album one" : "\xD7\xA8\xBC\xAD\xB6\xFE");
            mp3.SaveToFile(f);
        }
        for (const fs::path& f : Mixed().wma) {
            wma.ReadFromFile(f);
            wma.SetAuthor(odd ? u"Artist one" : u"Artist 2");
            wma.SetAlbum(odd ? u"Album one" : u"专辑二");
            wma.SaveToFile(f);
        }
    }
    // 1,000 files of each kind; the window version takes its count from the list instead.
    state.counters["per_row"] = benchmark::Counter(
        2000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TagUnits_1000Mp3_1000Wma)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace

// The ratio is the window's edit over the bare tag units. The rename has no baseline and appears
// only in the table.
int main(int argc, char** argv) {
    return bench::RunWindowBenchmarks(
        argc, argv, {{"BM_BatchEdit_1000Mp3_1000Wma", "BM_TagUnits_1000Mp3_1000Wma"}});
}
