/*
 * Drives the real window without a screen or a user. RunWindowBenchmarks prepares the environment
 * and the application object, then hands over to RunWithRatios. Within a benchmark,
 * WindowWithFolder supplies a filled window, and an AnswerYes kept alive beside it dismisses the
 * dialogs that would otherwise hold up a batch.
 */
#include "WindowBench.h"

#include "Batches.h"

#include "Application.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLocale>
#include <QMessageBox>

namespace bench {

AnswerYes::AnswerYes(bool startPlans) {
    // A modal dialog runs its own event loop, in which this timer still fires, so a click handler
    // waiting for an answer gets one from here.
    QObject::connect(&timer_, &QTimer::timeout, [startPlans] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog != nullptr && dialog->objectName() == QStringLiteral("PlanPreview")) {
            if (startPlans)
                dialog->accept();
            else
                dialog->reject();
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        if (QAbstractButton* yes = box->button(QMessageBox::Yes))
            yes->click();
        else
            box->accept(); // the summary at the end of a batch
    });
    timer_.start(1);
}

void AddFolderEachIteration(benchmark::State& state, TForm1& form, int rows) {
    form.show();
    for (auto _ : state) {
        form.N6Click();
        form.BtnAddfolderClick();
        if (form.RowCount() != rows)
            state.SkipWithError("rows missing");
    }
    // An inverted rate, that is, time per row: 2 iterations over 10,000 rows in 4 s give 200 µs.
    state.counters["per_row"] = benchmark::Counter(
        rows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::unique_ptr<TForm1> WindowWithFolder(const std::filesystem::path& folder) {
    auto form = std::make_unique<TForm1>();
    form->Timeads->stop();
    form->SetFileDialogs(std::make_unique<FolderDialog>(folder));
    form->BtnAddfolderClick();
    return form;
}

int RunWindowBenchmarks(int argc, char** argv,
                        std::vector<std::pair<std::string, std::string>> pairs) {
    core::KeepFreedMemory(); // as the program's faces do
    // Qt reads the platform name when the application object is built, so it has to be set before
    // that. The settings folder is declared before app and so outlives it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testing_support::TempDir settings; // the window's settings go here, not to $HOME
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(settings.path().string()));
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(settings.path().string()));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(settings.path().string()));
    platform::Application app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    return RunWithRatios(argc, argv, std::move(pairs));
}

} // namespace bench
