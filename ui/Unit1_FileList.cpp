// The file list: adding files by dialog, folder and drop; clearing; the context menu.

#include "Unit1.h"

#include "FileNames.h"

#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTreeWidget>
#include <QUrl>

namespace {

const QString kSearchHint = QStringLiteral("百度搜索:");
const QString kOpenFilter = QStringLiteral(" MP3,WMA Files(*.mp3,*.wma) (*.mp3 *.wma *.MP3 *.WMA)");

QString UpToNul(const QString& text) {
    qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.left(nul);
}

const QIcon& RowPicture(int image) {
    static const QIcon pictures[] = {QIcon(QStringLiteral(":/images/note.png")),
                                     QIcon(QStringLiteral(":/images/tick.png")),
                                     QIcon(QStringLiteral(":/images/cross.png"))};
    return pictures[image];
}

constexpr int kImageRole = Qt::UserRole + 1;

// Laying out a text is most of what showing it costs, and a folder of songs repeats many
// fields from one file to the next: a field that already shows the text is left alone.
void Show(QLineEdit* edit, const QString& text) {
    if (edit->text() != text)
        edit->setText(text);
}

void Show(QPlainTextEdit* edit, const QString& text) {
    if (text.isEmpty() ? !edit->document()->isEmpty() : edit->toPlainText() != text)
        edit->setPlainText(text);
}

} // namespace

std::filesystem::path TForm1::LocalPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString TForm1::FromTagBytes(const std::string& bytes) const {
    std::u16string text = FCodePage->Decode(bytes.substr(0, bytes.find('\0')));
    return QString::fromStdU16String(text);
}

QString TForm1::FromWide(const std::u16string& text) {
    return UpToNul(QString::fromStdU16String(text));
}

void TForm1::SetRowImage(QTreeWidgetItem* item, int image) {
    item->setData(0, kImageRole, image);
    item->setIcon(0, RowPicture(image));
}

int TForm1::RowCount() const {
    return LV->topLevelItemCount();
}
QString TForm1::RowCaption(int row) const {
    return LV->topLevelItem(row)->text(0);
}
QString TForm1::RowSubItem(int row, int index) const {
    return LV->topLevelItem(row)->text(index + 1);
}
bool TForm1::RowChecked(int row) const {
    return LV->topLevelItem(row)->checkState(0) == Qt::Checked;
}
int TForm1::RowImage(int row) const {
    return LV->topLevelItem(row)->data(0, kImageRole).toInt();
}

TForm1::EditorTexts TForm1::ReadEditorTexts(const QString& path) {
    const std::string kind = core::FileKind(path.toStdString());
    const bool mp3 = kind == ".MP3";
    if (mp3)
        FMp3->ReadFromFile(LocalPath(path));
    else
        FWma->ReadFromFile(LocalPath(path)); // may raise: nothing is shown then

    EditorTexts e;
    e.path = path;
    e.caption = path.mid(path.lastIndexOf(u'/') + 1);
    e.wma = kind == ".WMA";
    if (mp3) {
        e.title = FromTagBytes(FMp3->Title);
        e.artist = FromTagBytes(FMp3->Artist);
        e.album = FromTagBytes(FMp3->Album);
        e.year = FromTagBytes(FMp3->Year);
        e.comment = FromTagBytes(FMp3->Comment);
        e.track = QString::number(FMp3->Track);
        e.genreEntry = FMp3->GenreID < GenreNames.size() ? FMp3->GenreID + 1 : 0;
    } else {
        e.title = FromWide(FWma->Title);
        e.artist = FromWide(FWma->Author);
        e.album = FromWide(FWma->Album);
        e.year = FromWide(FWma->Year);
        e.comment = FromWide(FWma->Description);
        e.track = FromWide(FWma->TrackNumber);
        e.genre = FromWide(FWma->Genre);
        e.copyright = FromWide(FWma->Copyright);
        e.url = FromWide(FWma->URL);
        e.encodedBy = FromWide(FWma->EncodedBy);
        e.lyrics = FromWide(FWma->Lyrics);
        e.userUrl = FromWide(FWma->UserWebURL);
        e.version = FromWide(FWma->SDKVersion);
    }

    return e;
}

void TForm1::AddFileToList(const QString& path) {
    EditorTexts e = ReadEditorTexts(path);

    // The row is complete before it goes into the list, so the list redraws it once.
    const qsizetype slash = path.lastIndexOf(u'/');
    auto* item = new QTreeWidgetItem(
        QStringList{e.caption, e.title, e.artist, path.left(slash + 1), e.album});
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Checked);
    SetRowImage(item, 0);
    LV->addTopLevelItem(item);

    for (QPushButton* button : {BtnAddfile, BtnBatch, BtnSave, BtnRename})
        button->setEnabled(true);
    FCurrentIndex = RowCount() - 1;

    // Within a command that adds many files only the last one's texts can ever be seen, so
    // they are shown once, when the command ends (AddingFiles); on its own, a file is shown now.
    if (FAddingFiles > 0)
        FPendingEditor = std::move(e);
    else
        ShowInEditor(e);
}

TForm1::AddingFiles::AddingFiles(TForm1& form) : form_(form) {
    ++form_.FAddingFiles;
}

TForm1::AddingFiles::~AddingFiles() {
    if (--form_.FAddingFiles == 0)
        form_.ShowPendingEditor();
}

void TForm1::ShowPendingEditor() {
    if (FPendingEditor) {
        ShowInEditor(*FPendingEditor);
        FPendingEditor.reset();
    }
}

void TForm1::ShowInEditor(const EditorTexts& e) {
    Show(EdtSearch, e.caption);
    EdtSearch->setToolTip(kSearchHint + EdtSearch->text());
    Show(EdtTitle, e.title);
    Show(EdtArtist, e.artist);
    Show(EdtAlbum, e.album);
    Show(EdtYear, e.year);
    Show(EdtComment, e.comment);
    Show(EdtTrack, e.track);
    Show(EdtPath, e.path);
    if (e.genreEntry >= 0)
        ComboGenreID->setCurrentIndex(e.genreEntry);
    else
        ComboGenreID->setCurrentText(e.genre);
    ComboGenreID->setEnabled(true);
    Show(EdtCopyright, e.copyright);
    Show(EdtUrl, e.url);
    Show(EdtEncodedBy, e.encodedBy);
    Show(MLyrics, e.lyrics);
    Show(EdtUserURL, e.userUrl);
    Show(EdtVersion, e.version);
    for (QWidget* w : {static_cast<QWidget*>(EdtCopyright), static_cast<QWidget*>(EdtUrl),
                       static_cast<QWidget*>(EdtEncodedBy), static_cast<QWidget*>(MLyrics),
                       static_cast<QWidget*>(EdtUserURL), static_cast<QWidget*>(EdtVersion)})
        w->setEnabled(e.wma);
}

void TForm1::BtnAddfileClick() {
    const QStringList files = FDialogs->OpenFiles(this, kOpenFilter, QStringLiteral("MP3"));
    AddingFiles adding(*this);
    for (const QString& file : files)
        AddFileToList(file);
}

void TForm1::BtnAddfolderClick() {
    QString dir = FDialogs->PickFolder(this, QStringLiteral("请选择MP3,WMA目录"));
    if (dir.isEmpty())
        return;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    // Letter case does not matter; hidden files count; sub-folders are neither listed nor
    // searched. Each pattern's files come sorted by name, MP3 files first.
    AddingFiles adding(*this);
    for (const char* pattern : {"*.mp3", "*.wma"}) {
        QDir folder(dir, QString::fromLatin1(pattern), QDir::Name | QDir::IgnoreCase,
                    QDir::Files | QDir::Hidden | QDir::System);
        const QStringList names = folder.entryList();
        for (const QString& name : names)
            AddFileToList(dir + name);
    }
    for (QPushButton* button : {BtnAddfolder, BtnBatch, BtnSave, BtnRename})
        button->setEnabled(true);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    QStringList names;
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            names << url.toLocalFile();
    event->acceptProposedAction();
    WMDropFiles(names);
}

void TForm1::WMDropFiles(const QStringList& names) {
    AddingFiles adding(*this);
    for (const QString& name : names) {
        try {
            const std::string kind = core::FileKind(name.toStdString());
            if (kind == ".MP3" || kind == ".WMA")
                AddFileToList(name);
        } catch (...) {
            ShowPendingEditor(); // the files before this one are on show behind the message
            QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"),
                            QStringLiteral("文件错误！") + QString(20, u' '), QMessageBox::Ok,
                            this);
            box.exec();
        }
    }
}

void TForm1::N6Click() {
    LV->clear();
    for (QLineEdit* edit : {EdtTitle, EdtArtist, EdtAlbum, EdtYear, EdtComment, EdtTrack, EdtPath,
                            EdtUserURL, EdtCopyright, EdtUrl, EdtVersion, EdtEncodedBy})
        edit->clear();
    ComboGenreID->setCurrentIndex(-1);
    ComboGenreID->setEditText(QString());
    MLyrics->clear();
    for (QPushButton* button : {BtnBatch, BtnSave, BtnRename})
        button->setEnabled(false);
}

void TForm1::PopupMenu2Popup() {
    const bool selected = !LV->selectedItems().isEmpty();
    for (const char* name : {"N1", "N2", "N3"})
        PopupMenu2->findChild<QAction*>(QString::fromLatin1(name))->setEnabled(selected);
}
