#pragma once

// Helpers for driving the real window in tests: answered dialogs, answered message boxes,
// settings in a private folder, and small music files.

#include "Application.h"
#include "Dialogs.h"
#include "PlanPreview.h"
#include "TestSupport.h"
#include "Unit1.h"

#include <QLocale>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace form_test {

// Answers the open dialog and the folder picker with what the test put here.
class FakeDialogs : public platform::FileDialogs {
public:
    struct State {
        QStringList files;
        QString folder;
        int opened = 0;
        QString filter, suffix, prompt;
        QString startFolder; // where the last dialog opened
    };
    explicit FakeDialogs(std::shared_ptr<State> state) : state_(std::move(state)) {}
    QStringList OpenFiles(QWidget*, const QString& filter, const QString& suffix,
                          const QString& startFolder) override {
        ++state_->opened;
        state_->filter = filter;
        state_->suffix = suffix;
        state_->startFolder = startFolder;
        return state_->files;
    }
    QString PickFolder(QWidget*, const QString& prompt, const QString& startFolder) override {
        ++state_->opened;
        state_->prompt = prompt;
        state_->startFolder = startFolder;
        return state_->folder;
    }

private:
    std::shared_ptr<State> state_;
};

// What a message box showed.
struct SeenBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString yesButton; // the text on its Yes button, if it has one
    int width = 0;     // as shown
};

// Watches for modal message boxes while it lives, writes down each one and answers it with
// `answer` (OK by default).
class BoxAnswerer : public QObject {
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok);
    std::vector<SeenBox> seen;
    // The plans the previews showed: their counts line and lines, in order.
    struct SeenPlan {
        QString counts;
        std::vector<PlanPreview::Line> lines;
    };
    std::vector<SeenPlan> previews;
    bool numberCollisions = false; // turn on numbered names in the preview before answering
    // Runs while each box is up, before it is answered: a look at the window behind it.
    std::function<void()> whileShown;

private:
    void Poll();
    QMessageBox::StandardButton answer_;
    QTimer timer_;
};

// A private settings folder for one test: XDG_CONFIG_HOME points into it while it lives.
class Settings {
public:
    Settings();
    ~Settings();
    std::filesystem::path File() const;
    void Write(const std::string& text) const;
    std::string Read() const;
    // The journal's folder while it lives (XDG_STATE_HOME points into `dir` too).
    std::filesystem::path Journal() const;
    testing_support::TempDir dir;

private:
    std::vector<QByteArray> saved_;
    std::vector<bool> had_;
};

// A window as the program makes it, with fake dialogs and its notice timer stopped.
struct Window {
    Window();
    ~Window();
    std::unique_ptr<TForm1> form;
    std::shared_ptr<FakeDialogs::State> dialogs;
    bool timerStarted = false; // whether start-up started the notice timer (then stopped)
};

// An MP3 file with an ID3v1 tag made of these byte strings.
void WriteMp3(const std::filesystem::path& path, const std::string& title,
              const std::string& artist, const std::string& album, std::uint8_t genre = 255,
              std::uint8_t track = 0);
// A WMA file from the ffmpeg fixture, texts set and saved through the tag object.
void WriteWma(const std::filesystem::path& path, const std::u16string& title,
              const std::u16string& author, const std::u16string& album);
// A WMA file whose header ends early: reading it raises.
void WriteBrokenWma(const std::filesystem::path& path);

QString Q(const std::filesystem::path& path);

// The captions of the window's rows, in list order.
QStringList Captions(const TForm1& form);

// The list's rows as a user reaches them: selecting one (added to the selection), ticking one,
// where one is drawn, and a cell's data.
void SelectRow(TForm1* form, int row);
int SelectedCount(const TForm1* form);
void SetRowChecked(TForm1* form, int row, bool checked);
QRect RowRect(const TForm1* form, int row);
QVariant CellData(const TForm1* form, int row, int column, int role = Qt::DisplayRole);

// Runs a Qt Test class against the window: offscreen unless a display is named, with the
// program's application object, and Chinese as on a Chinese desktop (the program's own texts;
// tests of other languages say so in the settings).
template <class Test>
int RunWindowTests(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::Application app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // The journal of a test's batches never lands in the user's own.
    testing_support::TempDir state;
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString(state.path().string()));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((state / "cache").string()));
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace form_test
