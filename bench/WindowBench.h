#pragma once

// For benchmarks of the real window, offscreen: a folder picker that answers one folder, Yes to
// every question, a window with its notice timer off, and the program's set-up around the run.

#include "BenchSupport.h"
#include "Dialogs.h"
#include "Unit1.h"

#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class FolderDialog : public platform::FileDialogs {
public:
    explicit FolderDialog(std::filesystem::path folder) : folder_(std::move(folder)) {}
    QStringList OpenFiles(QWidget*, const QString&, const QString&, const QString&) override {
        return {};
    }
    QString PickFolder(QWidget*, const QString&, const QString&) override {
        return QString::fromStdString(folder_.string());
    }

private:
    std::filesystem::path folder_;
};

// Answers every question with Yes, starts every plan (or cancels it, without `startPlans`), and
// closes every summary, while it lives.
class AnswerYes {
public:
    explicit AnswerYes(bool startPlans = true);

private:
    QTimer timer_;
};

// A window whose folder picker answers `folder`, with every file of it added, and no notice
// polling of the real product site while measuring.
std::unique_ptr<TForm1> WindowWithFolder(const std::filesystem::path& folder);

// main() of a window benchmark: offscreen, settings in a scratch folder, the program's
// application object, then the benchmarks with their ratios.
int RunWindowBenchmarks(int argc, char** argv,
                        std::vector<std::pair<std::string, std::string>> pairs);

// Clears the window's list and adds its folder again, each iteration; `rows` files expected.
void AddFolderEachIteration(benchmark::State& state, TForm1& form, int rows);

} // namespace bench
