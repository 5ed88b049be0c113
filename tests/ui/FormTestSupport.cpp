#include "FormTestSupport.h"

#include "TMp3Tag.h"
#include "TWmaTag.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <fstream>

using namespace testing_support;

namespace form_test {

BoxAnswerer::BoxAnswerer(QMessageBox::StandardButton answer) : answer_(answer) {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &BoxAnswerer::Poll);
    timer_.start();
}

void BoxAnswerer::Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible())
        return;
    QAbstractButton* yes = box->button(QMessageBox::Yes);
    seen.push_back({box->windowTitle(), box->text(), box->icon(), yes ? yes->text() : QString()});
    if (whileShown)
        whileShown();
    if (QAbstractButton* button = box->button(answer_))
        button->click();
    else
        box->reject();
}

Settings::Settings() {
    had_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    saved_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.path().string()));
}

Settings::~Settings() {
    if (had_)
        qputenv("XDG_CONFIG_HOME", saved_);
    else
        qunsetenv("XDG_CONFIG_HOME");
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

} // namespace form_test
