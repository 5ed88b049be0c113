// The window's batch commands on many rows: rename, and the batch tag edit against the tag
// units' own read and save of the same files.

#include "Application.h"
#include "BenchSupport.h"
#include "Dialogs.h"
#include "TMp3Tag.h"
#include "TWmaTag.h"
#include "Unit1.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

class FolderDialog : public platform::FileDialogs {
public:
    explicit FolderDialog(fs::path folder) : folder_(std::move(folder)) {}
    QStringList OpenFiles(QWidget*, const QString&, const QString&) override { return {}; }
    QString PickFolder(QWidget*, const QString&) override {
        return QString::fromStdString(folder_.string());
    }

private:
    fs::path folder_;
};

// Answers every question with Yes while it lives.
class AnswerYes {
public:
    AnswerYes() {
        QObject::connect(&timer_, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->button(QMessageBox::Yes)->click();
        });
        timer_.start(1);
    }

private:
    QTimer timer_;
};

void BM_Rename_10000Rows(benchmark::State& state) {
    // A copy of the shared folder: the files get new names here.
    bench::ScratchDir dir;
    for (const fs::path& f : bench::Mp3Folder().files)
        fs::copy_file(f, dir.path() / f.filename());
    TForm1 form;
    form.Timeads->stop(); // no notice polling of the real product site while measuring
    form.SetFileDialogs(std::make_unique<FolderDialog>(dir.path()));
    form.BtnAddfolderClick();
    AnswerYes yes;
    int n = 0;
    for (auto _ : state) {
        // Artist - title, then title - artist: every row is renamed every time.
        (n++ % 2 ? form.R1 : form.R2)->click();
        form.BtnRenameClick();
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
    bench::ScratchDir dir;
    std::vector<fs::path> mp3, wma;
    MixedFolder() {
        const auto& shared = bench::Mp3Folder().files;
        for (int i = 0; i < 1000; ++i) {
            mp3.push_back(dir.path() / shared[static_cast<std::size_t>(i)].filename());
            fs::copy_file(shared[static_cast<std::size_t>(i)], mp3.back());
            wma.push_back(dir.path() / ("song" + std::to_string(i) + ".wma"));
            fs::copy_file(SONGTIDY_FIXTURES "/full.wma", wma.back());
        }
    }
};

MixedFolder& Mixed() {
    static MixedFolder folder;
    return folder;
}

void BM_BatchEdit_1000Mp3_1000Wma(benchmark::State& state) {
    TForm1 form;
    form.Timeads->stop(); // no notice polling of the real product site while measuring
    form.SetFileDialogs(std::make_unique<FolderDialog>(Mixed().dir.path()));
    form.BtnAddfolderClick();
    form.ChkArtist->setChecked(true);
    form.ChkAlbum->setChecked(true);
    AnswerYes yes;
    int n = 0;
    for (auto _ : state) {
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
    state.counters["per_row"] = benchmark::Counter(
        2000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TagUnits_1000Mp3_1000Wma)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::ScratchDir settings;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(settings.path().string()));
    platform::Application app(argc, argv);
    return bench::RunWithRatios(argc, argv,
                                {{"BM_BatchEdit_1000Mp3_1000Wma", "BM_TagUnits_1000Mp3_1000Wma"}});
}
