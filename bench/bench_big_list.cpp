// A collection of 200,000 small MP3 files in 200 folders, added to the real window (offscreen)
// as "添加文件夹" with sub-folders does: the time to the last row against `songtidy-cli show -r`
// on the same files, the longest wait between two turns of the window's event loop while it
// lists them, a sort of every row by title, and a second look at the unchanged files (from the
// cache) against the first; typing into the filter over every row.

#include "SongCache.h"
#include "SongListModel.h"
#include "TestSupport.h"
#include "Translations.h"
#include "WindowBench.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeView>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 200, kPerFolder = 1000, kFiles = kFolders * kPerFolder;

struct BigCollection {
    testing_support::TempDir dir;
    BigCollection() {
        bench::TaggedMp3 mp3;
        for (int f = 0; f < kFolders; ++f) {
            const fs::path folder = dir / ("folder" + std::to_string(f));
            fs::create_directory(folder);
            for (int i = 0; i < kPerFolder; ++i) {
                std::snprintf(mp3.title, 30, "Title %06d", (i * 7919 + f) % kFiles);
                testing_support::WriteBytes(folder / ("song" + std::to_string(i) + ".mp3"),
                                            mp3.bytes);
            }
        }
    }
};

const BigCollection& Collection() {
    static const BigCollection collection;
    return collection;
}

void BM_Window_200000Rows(benchmark::State& state) {
    std::unique_ptr<TForm1> form = bench::WindowWithFolder(Collection().dir.path());
    form->NRecursive->setChecked(true);
    form->show();
    // A probe that notes the longest wait between two of its turns.
    QTimer probe;
    QElapsedTimer sinceTurn;
    qint64 longest = 0, whileListing = 0;
    QObject::connect(&probe, &QTimer::timeout,
                     [&] { longest = std::max(longest, sinceTurn.restart()); });
    probe.start(10);
    double sortMs = 0, sortEnglishMs = 0, filterFirstMs = 0, filterNextMs = 0, filterClearMs = 0,
           perRow = 0;
    for (auto _ : state) {
        state.PauseTiming();
        form->FinishReading();
        std::filesystem::remove_all(core::SongCache::DefaultFile().parent_path()); // a first look
        state.ResumeTiming();
        form->N6Click();
        ::malloc_trim(0);
        const std::size_t heapBefore = ::mallinfo2().uordblks + ::mallinfo2().hblkhd;
        sinceTurn.start();
        longest = 0;
        form->BtnAddfolderClick();
        if (form->RowCount() != kFiles)
            state.SkipWithError("rows missing");
        state.PauseTiming();
        whileListing = std::max(whileListing, longest);
        // The quickest of three sorts, each the other way round from the one before.
        auto sortTime = [&form] {
            double best = 1e9;
            for (int round = 0; round < 3; ++round) {
                QElapsedTimer sort;
                sort.start();
                form->LV->sortByColumn(1, round % 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
                best = std::min(best, static_cast<double>(sort.elapsed()));
            }
            return best;
        };
        sortMs = sortTime();
        // The English window sorts by the file manager's key alone.
        platform::UseLanguage(QStringLiteral("en"));
        sortEnglishMs = sortTime();
        platform::UseLanguage(QStringLiteral("zh"));
        form->LV->header()->setSortIndicator(-1, Qt::AscendingOrder);
        // Typing into the filter, once the window had its idle moments after the listing: the
        // first letters, one more, and clearing it.
        while (!form->FModel->FilterReady())
            QCoreApplication::processEvents();
        // What a row costs beyond its path and texts: the heap the listed rows hold (the
        // filter's words included), less those bytes.
        form->FinishReading();
        const std::size_t heapAfter = ::mallinfo2().uordblks + ::mallinfo2().hblkhd;
        std::size_t own = 0;
        for (std::size_t id = 0; id < form->Songs().size(); ++id) {
            const core::SongRow& row = form->Songs()[id];
            own += row.path.size();
            for (const std::u16string* text : {&row.texts.Of(songtidy::tags::Field::Title),
                                               &row.texts.Of(songtidy::tags::Field::Artist),
                                               &row.texts.Of(songtidy::tags::Field::Album),
                                               &row.texts.Of(songtidy::tags::Field::Year),
                                               &row.texts.Of(songtidy::tags::Field::Comment),
                                               &row.texts.Of(songtidy::tags::Field::Track),
                                               &row.texts.Of(songtidy::tags::Field::Genre)})
                own += text->size() * sizeof(char16_t);
        }
        perRow = (static_cast<double>(heapAfter) - static_cast<double>(heapBefore) -
                  static_cast<double>(own)) /
                 kFiles;
        QElapsedTimer typing;
        typing.start();
        form->EdtFilter->setText(QStringLiteral("title 0012"));
        filterFirstMs = static_cast<double>(typing.restart());
        form->EdtFilter->setText(QStringLiteral("title 00123"));
        filterNextMs = static_cast<double>(typing.restart());
        form->EdtFilter->clear();
        filterClearMs = static_cast<double>(typing.elapsed());
        state.ResumeTiming();
    }
    state.counters["longest_gap_ms"] = static_cast<double>(whileListing);
    state.counters["sort_by_title_ms"] = sortMs;
    state.counters["sort_by_title_en_ms"] = sortEnglishMs;
    state.counters["filter_first_ms"] = filterFirstMs;
    state.counters["filter_next_ms"] = filterNextMs;
    state.counters["filter_clear_ms"] = filterClearMs;
    state.counters["row_bytes_beyond_texts"] = perRow;
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_Window_200000Rows)->Unit(benchmark::kMillisecond)->Iterations(2);

// A second look at the same unchanged files: what the first one read comes from the cache.
void BM_Window_200000Rows_Again(benchmark::State& state) {
    std::unique_ptr<TForm1> form = bench::WindowWithFolder(Collection().dir.path());
    form->NRecursive->setChecked(true);
    form->show();
    form->N6Click();
    form->BtnAddfolderClick(); // the first look, kept
    form->FinishReading();
    for (auto _ : state) {
        form->N6Click();
        form->BtnAddfolderClick();
        if (form->RowCount() != kFiles)
            state.SkipWithError("rows missing");
    }
}
BENCHMARK(BM_Window_200000Rows_Again)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_CliShow_200000(benchmark::State& state) {
    const std::string folder = Collection().dir.path().string();
    for (auto _ : state) {
        const testing_support::ProcessResult shown =
            testing_support::Run({SONGTIDY_CLI, "show", "--no-cache", "-r", folder}, true);
        if (shown.exitCode != 0)
            state.SkipWithError("songtidy-cli failed");
    }
}
BENCHMARK(BM_CliShow_200000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWindowBenchmarks(argc, argv,
                                      {{"BM_Window_200000Rows", "BM_CliShow_200000"},
                                       {"BM_Window_200000Rows_Again", "BM_Window_200000Rows"}});
}
