// Filling the window's list from a folder of 10,000 tagged MP3 files, against reading the same
// files with the tag object alone.

#include "Application.h"
#include "BenchSupport.h"
#include "Dialogs.h"
#include "TMp3Tag.h"
#include "Unit1.h"

#include <QDir>
#include <QTimer>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 10000;

class FolderDialog : public platform::FileDialogs {
public:
    QStringList OpenFiles(QWidget*, const QString&, const QString&) override { return {}; }
    QString PickFolder(QWidget*, const QString&) override {
        return QString::fromStdString(bench::Mp3Folder().dir.path().string());
    }
};

void BM_AddFolder_10000Mp3(benchmark::State& state) {
    TForm1 form;
    form.Timeads->stop(); // no notice polling of the real product site while measuring
    form.SetFileDialogs(std::make_unique<FolderDialog>());
    form.show();
    for (auto _ : state) {
        form.N6Click();
        form.BtnAddfolderClick();
        if (form.RowCount() != kFiles)
            state.SkipWithError("rows missing");
    }
    state.counters["per_row"] = benchmark::Counter(
        kFiles, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::ScratchDir settings; // the window reads and writes its settings here, not in $HOME
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(settings.path().string()));
    platform::Application app(argc, argv);
    return bench::RunWithRatios(argc, argv, {{"BM_AddFolder_10000Mp3", "BM_TagReadOnly_10000Mp3"}});
}
