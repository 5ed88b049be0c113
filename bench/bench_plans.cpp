// Batches as plans: the preview of 10,000 rows, and 10,000 renames with the journal against the
// same renames without it, and their undo.

#include "Batches.h"
#include "Journal.h"
#include "Plans.h"
#include "WindowBench.h"

#include <QRadioButton>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 10000;

// Plan and preview: from the click until the dialog is up (it is cancelled at once).
void BM_PlanPreview_10000Rows(benchmark::State& state) {
    std::unique_ptr<TForm1> window = bench::WindowWithFolder(bench::Mp3Folder().dir.path());
    TForm1& form = *window;
    form.R1->click();
    bench::AnswerYes cancel(false);
    for (auto _ : state)
        form.BtnRenameClick();
    state.counters["rows"] = form.RowCount();
}
BENCHMARK(BM_PlanPreview_10000Rows)->Unit(benchmark::kMillisecond)->MinTime(3);

// 10,000 small files and their rows, named by neither rule, so rules 1 and 2 rename them all.
struct RenameFolder {
    testing_support::TempDir dir, state;
    core::SongList songs;
    std::vector<core::SongList::Id> order;
    int renames = 0; // rules 2 and 1 by turns, so every row is renamed every time
    RenameFolder() {
        for (int i = 0; i < kRows; ++i) {
            const std::string path = (dir / ("song" + std::to_string(i) + ".mp3")).string();
            testing_support::WriteBytes(path, {'I', 'D', '3'});
            const core::SongList::Id id = songs.Add(path);
            const std::string n = std::to_string(i);
            songs[id].texts.Of(songtidy::tags::Field::Artist) =
                u"Artist " + std::u16string(n.begin(), n.end());
            songs[id].texts.Of(songtidy::tags::Field::Title) =
                u"Title " + std::u16string(n.begin(), n.end());
            songs[id].file = core::StateOfPath(path);
            order.push_back(id);
        }
    }
    // One batch rename; the rows follow their files.
    void Rename(core::Journal* journal) {
        const int rule = renames++ % 2 ? 1 : 2;
        const core::RenamePlan plan = core::PlanRenames(songs, order, rule, false);
        // With the journal as the window and the command line run it; without, the moves alone.
        const std::vector<int> errors = journal != nullptr
                                            ? core::RunRenames(*journal, "文件改名", plan).errors
                                            : core::CarryOutMoves(plan, core::RenameMoves(plan));
        int done = 0;
        for (std::size_t k = 0; k < plan.steps.size(); ++k) {
            if (errors.at(k) == 0 && plan.steps[k].outcome == core::Outcome::Change) {
                songs.Move(plan.steps[k].row, plan.steps[k].to);
                ++done;
            }
        }
        if (done != kRows)
            throw std::runtime_error("rename");
    }
};

RenameFolder& Folder() {
    static RenameFolder folder;
    return folder;
}

void Renames(benchmark::State& state, bool journalled) {
    RenameFolder& folder = Folder();
    core::Journal journal(folder.state.path());
    for (auto _ : state)
        folder.Rename(journalled ? &journal : nullptr);
    state.counters["per_row"] = benchmark::Counter(
        kRows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Rename_10000_Journal(benchmark::State& state) {
    Renames(state, true);
}
BENCHMARK(BM_Rename_10000_Journal)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_Rename_10000_NoJournal(benchmark::State& state) {
    Renames(state, false);
}
BENCHMARK(BM_Rename_10000_NoJournal)->Unit(benchmark::kMillisecond)->MinTime(3);

// Undo of 10,000 renames; the renames themselves are not timed.
void BM_Undo_10000Renames(benchmark::State& state) {
    RenameFolder& folder = Folder();
    core::Journal journal(folder.state.path());
    for (auto _ : state) {
        state.PauseTiming();
        folder.Rename(&journal);
        --folder.renames; // undone: the same rule renames them again next time
        state.ResumeTiming();
        const core::Journal::UndoResult undo = journal.Undo();
        state.PauseTiming();
        if (undo.restored != kRows)
            state.SkipWithError("undo");
        for (const auto& [from, to] : undo.renamed)
            folder.songs.Move(*folder.songs.Find(from), to);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Undo_10000Renames)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWindowBenchmarks(argc, argv,
                                      {{"BM_Rename_10000_Journal", "BM_Rename_10000_NoJournal"}});
}
