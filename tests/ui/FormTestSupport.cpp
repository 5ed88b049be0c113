/*
 * Lets a test drive the real form with nobody at the screen. A Settings object points the XDG
 * folders into a temporary directory and has to exist before the Window whose form is to use them.
 * A Window builds the form and swaps its file dialogs for fakes that share one state with the
 * test. A BoxAnswerer polls from a timer, so it can record and answer a modal box while the call
 * that opened it is still waiting. The free functions write small music files and reach the list
 * through its model and selection.
 */
#include "FormTestSupport.h"

#include <QItemSelectionModel>
#include <QTreeView>

#include "TMp3Tag.h"
#include "TWmaTag.h"

#include "PlanPreview.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <fstream>

using namespace testing_support;

namespace form_test {

BoxAnswerer::BoxAnswerer(QMessageBox::StandardButton answer) : answer_(answer) {
    // The timer keeps firing inside the event loop a modal box runs, so a handler that blocks on
    // its box still gets an answer about 10 ms later.
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &BoxAnswerer::Poll);
    timer_.start();
}

void BoxAnswerer::Poll() {
    if (auto* preview = qobject_cast<PlanPreview*>(QApplication::activeModalWidget())) {
        if (!preview->isVisible())
            return;
        // A plan's preview stands in for the command's question: Yes is "开始".
        auto* start = preview->findChild<QPushButton*>(QStringLiteral("Start"));
        // Recorded before anything is answered, so a test finds the entry even when the answer
        // closes the preview at once.
        seen.push_back({preview->windowTitle(),
                        preview->findChild<QLabel*>(QStringLiteral("Heading"))->text(),
                        QMessageBox::Question, start->text()});
        // The counts and lines are copied before the collision box is ticked below, so they show
        // the plan as first offered.
        previews.push_back({preview->Counts(), {}});
        for (int i = 0; i < preview->LineCount(); ++i)
            previews.back().lines.push_back(preview->LineAt(i));
        if (whileShown)
            whileShown();
        if (numberCollisions)
            preview->ChkNumberCollisions->setChecked(true);
        // Only Yes starts the plan. Every other answer, the default OK too, rejects the preview,
        // and so does Yes while the start button is disabled.
        if (answer_ == QMessageBox::Yes && start->isEnabled())
            start->click();
        else
            preview->reject();
        return;
    }
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible())
        return;
    QAbstractButton* yes = box->button(QMessageBox::Yes);
    seen.push_back({box->windowTitle(), box->text(), box->icon(), yes ? yes->text() : QString(),
                    box->width()});
    if (whileShown)
        whileShown();
    // A box without the wanted button is rejected, so a test does not hang on it; asking for Yes
    // on a box that only has OK still closes it.
    if (QAbstractButton* button = box->button(answer_))
        button->click();
    else
        box->reject();
}

Settings::Settings() {
    // Whether a variable was set is kept apart from its value, since qgetenv gives an empty array
    // both for an unset variable and for an empty one.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
        had_.push_back(qEnvironmentVariableIsSet(name));
        saved_.push_back(qgetenv(name));
    }
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.path().string()));
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString((dir / "state").string()));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((dir / "cache").string()));
}

Settings::~Settings() {
    // The names stand in the order the constructor saved them, as had_ and saved_ are matched by
    // index. This body runs before the member `dir` is destroyed, so the variables stop pointing
    // there first.
    const char* names[] = {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"};
    for (std::size_t i = 0; i < 3; ++i) {
        if (had_[i])
            qputenv(names[i], saved_[i]);
        else
            qunsetenv(names[i]);
    }
}

std::filesystem::path Settings::Journal() const {
    return dir / "state" / "SongTidy";
}

std::filesystem::path Settings::File() const {
    return dir / "SongTidy.ini";
}

void Settings::Write(const std::string& text) const {
    WriteBytes(File(), Bytes(text.begin(), text.end()));
}

std::string Settings::Read() const {
    Bytes bytes = ReadBytes(File());
    return std::string(bytes.begin(), bytes.end());
}

// The state is shared: the form owns the FakeDialogs, while the test changes files and folder
// through `dialogs` at any time afterwards.
Window::Window()
    : form(std::make_unique<TForm1>()), dialogs(std::make_shared<FakeDialogs::State>()) {
    form->SetFileDialogs(std::make_unique<FakeDialogs>(dialogs));
    // Tests tick the notice timer themselves: a window that lives ten seconds must not reach
    // for the real product site.
    timerStarted = form->Timeads->isActive();
    form->Timeads->stop();
}

Window::~Window() = default;

void WriteMp3(const std::filesystem::path& path, const std::string& title,
              const std::string& artist, const std::string& album, std::uint8_t genre,
              std::uint8_t track) {
    // The strings go into the tag as raw bytes, so a caller with Chinese text has to encode it
    // first.
    WriteBytes(path, ReadBytes(Fixture("plain.mp3")));
    TIDmp3 tag;
    tag.SetTitle(title);
    tag.SetArtist(artist);
    tag.SetAlbum(album);
    tag.SetGenreID(genre);
    tag.SetTrack(track);
    tag.SaveToFile(path);
}

void WriteWma(const std::filesystem::path& path, const std::u16string& title,
              const std::u16string& author, const std::u16string& album) {
    WriteBytes(path, ReadBytes(Fixture("full.wma")));
    TIDwma tag;
    // The copy is read before the setters run, so the three texts are laid over what the fixture
    // already holds.
    tag.ReadFromFile(path);
    tag.SetTitle(title);
    tag.SetAuthor(author);
    tag.SetAlbum(album);
    tag.SaveToFile(path);
}

void WriteBrokenWma(const std::filesystem::path& path) {
    Bytes bytes = ReadBytes(Fixture("full.wma"));
    bytes.resize(200); // the header claims more than is left
    WriteBytes(path, bytes);
}

QString Q(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

QStringList Captions(const TForm1& form) {
    QStringList captions;
    for (int i = 0; i < form.RowCount(); ++i)
        captions << form.RowCaption(i);
    return captions;
}

void SelectRow(TForm1* form, int row) {
    // Select without Clear adds to the selection, and Rows widens it to all columns, which
    // selectedRows() needs to count the row.
    form->LV->selectionModel()->select(form->LV->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

int SelectedCount(const TForm1* form) {
    return static_cast<int>(form->LV->selectionModel()->selectedRows().size());
}

void SetRowChecked(TForm1* form, int row, bool checked) {
    // Goes through the model's check-state role without a mouse event, so neither the selection
    // nor the current row is involved.
    form->LV->model()->setData(form->LV->model()->index(row, 0),
                               checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

QRect RowRect(const TForm1* form, int row) {
    // Column 0 gives only the top and height. The width is the viewport's, so the centre lies in
    // the middle of the list, in viewport coordinates.
    const QRect first = form->LV->visualRect(form->LV->model()->index(row, 0));
    return QRect(0, first.top(), form->LV->viewport()->width(), first.height());
}

QVariant CellData(const TForm1* form, int row, int column, int role) {
    return form->LV->model()->data(form->LV->model()->index(row, column), role);
}

} // namespace form_test
