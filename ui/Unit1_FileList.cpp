// The file list: adding files by dialog, folder and drop; clearing; the context menu.

#include "Unit1.h"

#include "FileNames.h"

#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

namespace {

const QString kSearchHint = QStringLiteral("百度搜索:");
const QString kOpenFilter = QStringLiteral(" MP3,WMA Files(*.mp3,*.wma) (*.mp3 *.wma *.MP3 *.WMA)");

std::filesystem::path LocalPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString UpToNul(const QString& text) {
    qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.left(nul);
}

QPixmap RowPicture(int image) {
    static const QPixmap pictures[] = {QPixmap(QStringLiteral(":/images/note.png")),
                                       QPixmap(QStringLiteral(":/images/tick.png")),
                                       QPixmap(QStringLiteral(":/images/cross.png"))};
    return pictures[image];
}

constexpr int kImageRole = Qt::UserRole + 1;

} // namespace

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

void TForm1::AddFileToList(const QString& path) {
    const std::string kind = core::FileKind(path.toStdString());
    const bool mp3 = kind == ".MP3";
    if (mp3)
        FMp3->ReadFromFile(LocalPath(path));
    else
        FWma->ReadFromFile(LocalPath(path)); // may raise: the file then gets no row

    QString title, artist, album, year, comment, track;
    if (mp3) {
        title = FromTagBytes(FMp3->Title);
        artist = FromTagBytes(FMp3->Artist);
        album = FromTagBytes(FMp3->Album);
        year = FromTagBytes(FMp3->Year);
        comment = FromTagBytes(FMp3->Comment);
        track = QString::number(FMp3->Track);
    } else {
        title = FromWide(FWma->Title);
        artist = FromWide(FWma->Author);
        album = FromWide(FWma->Album);
        year = FromWide(FWma->Year);
        comment = FromWide(FWma->Description);
        track = FromWide(FWma->TrackNumber);
    }

    const qsizetype slash = path.lastIndexOf(u'/');
    auto* item = new QTreeWidgetItem(LV);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setText(0, path.mid(slash + 1));
    EdtSearch->setText(item->text(0));
    EdtSearch->setToolTip(kSearchHint + EdtSearch->text());
    item->setText(1, title);
    item->setText(2, artist);
    item->setText(3, path.left(slash + 1));
    item->setText(4, album);
    item->setCheckState(0, Qt::Checked);
    SetRowImage(item, 0);

    EdtTitle->setText(title);
    EdtArtist->setText(artist);
    EdtAlbum->setText(album);
    EdtYear->setText(year);
    EdtComment->setText(comment);
    EdtTrack->setText(track);
    EdtPath->setText(path);
    if (mp3) {
        ComboGenreID->setCurrentIndex(FMp3->GenreID < GenreNames.size() ? FMp3->GenreID + 1 : 0);
        ComboGenreID->setEnabled(true);
        for (QLineEdit* edit : {EdtCopyright, EdtUrl, EdtEncodedBy})
            edit->clear();
        MLyrics->clear();
        EdtUserURL->clear();
        EdtVersion->clear();
    } else {
        ComboGenreID->setCurrentText(FromWide(FWma->Genre));
        ComboGenreID->setEnabled(true);
        EdtCopyright->setText(FromWide(FWma->Copyright));
        EdtUrl->setText(FromWide(FWma->URL));
        EdtEncodedBy->setText(FromWide(FWma->EncodedBy));
        MLyrics->setPlainText(FromWide(FWma->Lyrics));
        EdtUserURL->setText(FromWide(FWma->UserWebURL));
        EdtVersion->setText(FromWide(FWma->SDKVersion));
    }

    for (QPushButton* button : {BtnAddfile, BtnBatch, BtnSave, BtnRename})
        button->setEnabled(true);
    const bool wma = kind == ".WMA";
    for (QWidget* w : {static_cast<QWidget*>(EdtCopyright), static_cast<QWidget*>(EdtUrl),
                       static_cast<QWidget*>(EdtEncodedBy), static_cast<QWidget*>(MLyrics),
                       static_cast<QWidget*>(EdtUserURL), static_cast<QWidget*>(EdtVersion)})
        w->setEnabled(wma);
    FCurrentIndex = RowCount() - 1;
}

void TForm1::BtnAddfileClick() {
    const QStringList files = FDialogs->OpenFiles(this, kOpenFilter, QStringLiteral("MP3"));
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
    for (const QString& name : names) {
        try {
            const std::string kind = core::FileKind(name.toStdString());
            if (kind == ".MP3" || kind == ".WMA")
                AddFileToList(name);
        } catch (...) {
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
