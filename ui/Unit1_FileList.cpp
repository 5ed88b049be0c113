// The file list: adding files by dialog, folder and drop; clearing; the context menu.

#include "Unit1.h"

#include "BatchProgress.h"
#include "EditRules.h"
#include "FileIO.h"
#include "FileNames.h"
#include "MessageBoxes.h"
#include "Reasons.h"
#include "SongCache.h"
#include "SongListModel.h"
#include "SongReader.h"
#include "Translations.h"

#include <QCollator>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <deque>
#include <dirent.h>
#include <future>
#include <sys/stat.h>
#include <unordered_set>

namespace {

// "MP3, WMA, FLAC Files (*.mp3 *.wma *.flac *.MP3 ...)": the formats the program reads, in both
// letter cases (the dialog matches patterns as they are written).
QString OpenFilter() {
    QStringList names, lower, upper;
    for (const songtidy::tags::FormatInfo& info : songtidy::tags::SongFormats()) {
        const QString name =
            QString::fromLatin1(info.name.data(), static_cast<qsizetype>(info.name.size()));
        if (!names.contains(name)) // a format of two extensions is named once
            names << name;
        const QString extension = QString::fromLatin1(
            info.extension.data(), static_cast<qsizetype>(info.extension.size()));
        lower << QLatin1Char('*') + extension;
        upper << QLatin1Char('*') + extension.toUpper();
    }
    return names.join(QStringLiteral(", ")) + QStringLiteral(" Files (") +
           (lower + upper).join(' ') + QLatin1Char(')');
}

QString Visible(const QString& text) {
    return QString::fromStdU16String(core::VisibleText(text.toStdU16String()));
}

} // namespace

QString VisibleTextDelegate::displayText(const QVariant& value, const QLocale& locale) const {
    if (value.typeId() == QMetaType::QString)
        return Visible(value.toString());
    return QStyledItemDelegate::displayText(value, locale);
}

namespace {

// The first few "name: reason" lines of a list for a message box, and how many more there are.
QString FirstLines(const QStringList& lines) {
    constexpr qsizetype kShown = 10;
    QStringList shown = lines.mid(0, kShown);
    for (QString& line : shown)
        line = Visible(line);
    QString text = shown.join(u'\n');
    if (lines.size() > kShown)
        text +=
            QCoreApplication::translate("TForm1", "\n……（另有 %1 个）").arg(lines.size() - kShown);
    return text;
}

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

std::filesystem::path TForm1::LocalPath(const QByteArray& path) {
    return std::filesystem::path(path.toStdString());
}

QByteArray TForm1::LocalBytes(const QString& path) {
    QByteArray bytes = QFile::encodeName(path);
    struct stat st {};
    if (!path.contains(QChar(0xFFFD)) || ::lstat(bytes.constData(), &st) == 0)
        return bytes;
    // Each part of the path that is not there under its encoded name is looked up among the
    // names its folder really holds.
    QByteArray resolved;
    const QStringList parts = path.split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QByteArray part = QFile::encodeName(parts[i]);
        if (i > 0)
            resolved += '/';
        if (parts[i].contains(QChar(0xFFFD)) && ::lstat((resolved + part).constData(), &st) != 0) {
            QByteArray match;
            int matches = 0;
            if (DIR* dir = ::opendir(resolved.isEmpty() ? "." : resolved.constData())) {
                while (const dirent* entry = ::readdir(dir)) {
                    if (QFile::decodeName(entry->d_name) == parts[i]) {
                        match = entry->d_name;
                        ++matches;
                    }
                }
                ::closedir(dir);
            }
            if (matches == 1)
                part = match;
        }
        resolved += part;
    }
    return resolved;
}

QUrl TForm1::FileUrl(const QByteArray& path) {
    if (core::IsValidUtf8(path.toStdString()))
        return QUrl::fromLocalFile(QString::fromUtf8(path));
    return QUrl::fromEncoded("file://" + path.toPercentEncoding("/"));
}

QString TForm1::DisplayPath(const QByteArray& path) const {
    return QString::fromStdU16String(FSongFiles->DisplayName(path.toStdString()));
}

int TForm1::RowOfId(core::SongList::Id id) const {
    return FModel->RowOf(id);
}

core::SongList::Id TForm1::IdAt(int row) const {
    return FModel->IdAt(row);
}

std::vector<int> TForm1::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : LV->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

QString TForm1::CaptionOf(core::SongList::Id id) const {
    return FModel->data(FModel->index(RowOfId(id), SongListModel::Name), Qt::DisplayRole)
        .toString();
}

std::vector<core::SongList::Id> TForm1::ListOrder() {
    std::vector<core::SongList::Id> order;
    order.reserve(static_cast<std::size_t>(RowCount()));
    for (int i = 0; i < RowCount(); ++i)
        order.push_back(IdAt(i));
    return order;
}

void TForm1::SetRowImage(core::SongList::Id id, int image, const core::Reason& reason) {
    if (image == 2)
        FSongs.SetFailed(id, reason);
    else if (image == 1)
        FSongs.SetDone(id);
    else
        FSongs[id].reason = reason;
    FModel->SetImage(id, image);
}

void TForm1::SetRowPath(core::SongList::Id id, const QByteArray& path) {
    FSongs.Move(id, path.toStdString());
    if (id == FEditorId)
        EdtPath->setText(DisplayPath(path)); // the editor's file, under its new name
    FModel->Changed(id);
}

void TForm1::MoveRowsUnder(const std::string& from, const std::string& to) {
    for (std::string& folder : FAddedFolders)
        if (std::optional<std::string> moved = core::PathAfterMove(folder, from, to))
            folder = std::move(*moved);
    for (core::SongList::Id id : FSongs.MoveFolder(from, to)) {
        if (id == FEditorId)
            EdtPath->setText(DisplayPath(QByteArray::fromStdString(FSongs[id].path)));
        FModel->Changed(id);
    }
}

void TForm1::SetColumnShown(int column, bool shown) {
    if (column <= 0 || column >= FModel->columnCount()) // the file's name is always there
        return;
    LV->setColumnHidden(column, !shown);
    if (shown && LV->header()->sectionSize(column) < 16)
        LV->header()->resizeSection(column, 60);
}

void TForm1::CountRowsLater() {
    if (FCountPending)
        return;
    FCountPending = true;
    QTimer::singleShot(0, this, [this] {
        FCountPending = false;
        StatusBar->SetCountText(
            RowCount() == 0 ? QString()
                            : tr("%1 首，已勾选 %2 首").arg(RowCount()).arg(FModel->Ticked()));
    });
}

void TForm1::SetRowTexts(core::SongList::Id id, const core::SongInfo* song) {
    core::SongRow& row = FSongs[id];
    row.texts = song ? song->texts : core::SongTexts{};
    row.file = song ? song->file : std::nullopt;
    const bool guessed = song && song->guessed;
    FModel->SetTexts(id, guessed, guessed ? QString::fromStdString(song->tagKinds) : QString(),
                     song ? song->genreEntry : -1);
}

int TForm1::RowOutcome(core::SongList::Id id, const QByteArray& path, bool saved,
                       const core::Reason& reason, QStringList& failures) {
    if (id == kNoRow) {
        if (!saved)
            failures << QString::fromStdU16String(
                            FSongFiles->DisplayName(core::FileNameOf(path.toStdString()))) +
                            tr("：") + ReasonText(reason);
        return saved ? 1 : 0;
    }
    if (!saved) {
        // The file keeps its texts, and so does its row.
        SetRowImage(id, 2, reason);
        failures << CaptionOf(id) + tr("：") + ReasonText(reason);
        return 0;
    }
    core::Reason unread;
    if (const std::optional<EditorTexts> now = ReadEditorTexts(path, unread)) {
        SetRowTexts(id, &now->song); // what the file holds now
        // The editor on this row shows it too (its tag line says "(GBK)" no longer after a
        // repair), unless it holds typing of the user's not saved yet.
        if (id == FEditorId && !EditorChanged())
            ShowInEditor(*now, id, false);
    }
    SetRowImage(id, 1);
    return 1;
}

void TForm1::ReportBatch(int done, const QStringList& failures, const QString& note) {
    if (failures.isEmpty()) {
        platform::ShowHint(this, tr("已完成 %1 个。").arg(done));
        return;
    }
    platform::ShowWarning(this, tr("已完成 %1 个，%2 个未完成：\n").arg(done).arg(failures.size()) +
                                    FirstLines(failures) +
                                    (note.isEmpty() ? QString() : "\n" + note));
}

int TForm1::RowCount() const {
    return FModel->rowCount();
}
QString TForm1::RowCaption(int row) const {
    return FModel->data(FModel->index(row, 0), Qt::DisplayRole).toString();
}
QString TForm1::RowSubItem(int row, int index) const {
    return FModel->data(FModel->index(row, index + 1), Qt::DisplayRole).toString();
}
bool TForm1::RowChecked(int row) const {
    return FSongs[IdAt(row)].checked;
}
int TForm1::RowImage(int row) const {
    return FModel->ImageOf(IdAt(row));
}
QByteArray TForm1::RowPath(int row) const {
    return QByteArray::fromStdString(FSongs[IdAt(row)].path);
}
QString TForm1::RowReason(int row) const {
    return ReasonText(FSongs[IdAt(row)].reason);
}

std::optional<TForm1::EditorTexts> TForm1::ReadEditorTexts(const QByteArray& path,
                                                           core::Reason& reason) {
    core::Reason error;
    const std::optional<core::SongInfo> song = FSongFiles->Read(path.toStdString(), error);
    if (!song) {
        reason = error;
        return std::nullopt;
    }
    return EditorTextsOf(path, *song);
}

TForm1::EditorTexts TForm1::EditorTextsOf(const QByteArray& path,
                                          const core::SongInfo& song) const {
    auto q = [](const std::u16string& text) { return QString::fromStdU16String(text); };
    EditorTexts e;
    e.song = song;
    e.pathBytes = path;
    e.file = song.file;
    e.path = DisplayPath(path);
    e.caption = DisplayPath(path.mid(path.lastIndexOf('/') + 1));
    e.holds = song.holds;
    for (std::size_t f = 0; f < songtidy::tags::kFieldCount; ++f)
        e.fields[f] = q(song.Text(songtidy::tags::FieldAt(f)));
    e.genreEntry = song.genreEntry;
    e.tagKinds = QString::fromStdString(song.tagKinds);
    e.guessed = song.guessed;
    return e;
}

void TForm1::AddFileToList(const QByteArray& path, const std::optional<core::SongInfo>& song,
                           const core::Reason& error) {
    bool added = false;
    const core::SongList::Id id = FSongs.Add(path.toStdString(), &added);
    if (!added)
        return; // a file already listed keeps its one row
    const core::Reason reason = song ? core::Reason() : error;
    // The row is complete before it is shown (AddFiles shows new rows a batch at a time).
    SetRowTexts(id, song ? &*song : nullptr);
    SetRowImage(id, song ? 0 : 2, reason);

    for (QPushButton* button : {BtnAddfile, BtnBatch, BtnSave, BtnRename})
        button->setEnabled(true);
    if (!song) {
        // The row stays, marked, so the file can be found; the editor keeps the file it shows.
        FAddFailures << DisplayPath(path.mid(path.lastIndexOf('/') + 1)) + tr("：") +
                            ReasonText(reason);
        if (FAddingFiles == 0)
            ShowAddFailures();
        return;
    }
    // Within a command that adds many files only the last one's texts can ever be seen, so
    // they are made and shown once, when the command ends (AddingFiles); on its own, a file is
    // shown now. Its row is looked up then too (the list may be sorted): once, not once a file.
    FPendingId = id;
    FPendingSong = *song;
    if (FAddingFiles == 0) {
        FModel->AppendRows(id);
        ShowPendingEditor();
    }
}

std::vector<std::pair<std::string, int>>
TForm1::ListFolder(const std::string& folder, bool recursive, std::vector<std::string>& paths) {
    // On a thread of its own: a folder of 100,000 songs, or a share that answers slowly, takes
    // a while to list, and the window keeps painting meanwhile (what the user does waits).
    std::future<std::vector<std::pair<std::string, int>>> listing =
        std::async(std::launch::async, [&folder, recursive, &paths] {
            return core::ListSongTree(folder, recursive, paths);
        });
    while (listing.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return listing.get();
}

void TForm1::AddFiles(std::vector<std::string> paths) {
    BatchProgress progress(this, tr("添加文件"), static_cast<int>(paths.size()),
                           BatchProgress::Cancellable);
    // The files are read on a thread of their own (a file already listed is not read again),
    // and their rows go into the view a batch at a time, at most every 100 ms: each batch costs
    // the view one layout, whatever its size, and the window's thread opens no song file.
    // (A name given twice is read twice and listed once.)
    if (FSongs.size() > 0)
        std::erase_if(paths, [this](const std::string& path) { return FSongs.Find(path); });
    FSongs.Reserve(FSongs.size() + paths.size());
    // A reading keeps what it read in the cache after its rows are in, while the window goes
    // on; it is let go once it is done (or when the window closes).
    std::erase_if(FReadings, [](const auto& reading) { return reading->Idle(); });
    core::SongReader& reader = *FReadings.emplace_back(std::make_unique<core::SongReader>(
        FSongFiles->Options(), std::move(paths), core::SongCache::DefaultFile()));
    QElapsedTimer sinceShown;
    sinceShown.start();
    core::SongList::Id shown = FSongs.size();
    int done = 0;
    // Rows are added for at most 30 ms a turn of the event loop, however fast the reading runs
    // ahead of them.
    std::deque<core::SongReader::Result> pending;
    while (!pending.empty() || !reader.Finished()) {
        if (pending.empty())
            for (core::SongReader::Result& read : reader.Take(std::chrono::milliseconds(10)))
                pending.push_back(std::move(read));
        QElapsedTimer turn;
        turn.start();
        for (; !pending.empty() && turn.elapsed() < 30; pending.pop_front(), ++done)
            AddFileToList(QByteArray::fromStdString(reader.Path(pending.front().index)),
                          pending.front().song, pending.front().error);
        if (sinceShown.elapsed() >= 100) {
            FModel->AppendRows(shown);
            shown = FSongs.size();
            sinceShown.restart();
        }
        progress.Step(done);
        // The window paints and its timers run while the rows come in; what the user does
        // waits until the progress dialog shows, which then takes it (it is modal).
        QCoreApplication::processEvents(progress.Shown() ? QEventLoop::AllEvents
                                                         : QEventLoop::ExcludeUserInputEvents);
        if (progress.Cancelled()) {
            reader.Cancel(); // the rows added so far stay; files read but not yet added do not
            break;
        }
    }
    FModel->AppendRows(shown);
    FModel->SortAgain(); // rows came at the end of a sorted list
}

void TForm1::ShowAddFailures() {
    if (FAddFailures.isEmpty())
        return;
    const QString text =
        tr("文件错误！%1 个文件无法读取：\n").arg(FAddFailures.size()) + FirstLines(FAddFailures);
    FAddFailures.clear();
    QMessageBox box(QMessageBox::Critical, tr("错误"), text, QMessageBox::Ok, this);
    platform::FitTitle(box);
    box.exec();
}

TForm1::AddingFiles::AddingFiles(TForm1& form) : form_(form) {
    ++form_.FAddingFiles;
}

TForm1::AddingFiles::~AddingFiles() {
    if (--form_.FAddingFiles == 0) {
        form_.ShowPendingEditor();
        form_.ShowAddFailures(); // the files that went in are on show behind the message
    }
}

void TForm1::ShowPendingEditor() {
    // What was typed into the editor and not saved stays: the editor keeps its row then.
    if (FPendingSong && FPendingId && !EditorChanged()) {
        FCurrentIndex = RowOfId(*FPendingId);
        ShowInEditor(
            EditorTextsOf(QByteArray::fromStdString(FSongs[*FPendingId].path), *FPendingSong),
            *FPendingId);
    }
    FPendingSong.reset();
}

void TForm1::ShowInEditor(const EditorTexts& e, core::SongList::Id id, bool search) {
    FEditorId = id;
    if (search) {
        Show(EdtSearch, e.caption);
        EdtSearch->setToolTip(tr("百度搜索:") + EdtSearch->text());
    }
    Show(EdtPath, e.path);
    ShowCover(e.pathBytes);
    const std::array<QWidget*, songtidy::tags::kFieldCount> controls = FieldControls();
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (auto* line = qobject_cast<QLineEdit*>(controls[i]))
            Show(line, e.fields[i]);
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(controls[i]))
            Show(plain, e.fields[i]);
    }
    if (e.genreEntry >= 0)
        ComboGenreID->setCurrentIndex(e.genreEntry);
    else
        ComboGenreID->setCurrentText(e.fields[songtidy::tags::Index(songtidy::tags::Field::Genre)]);
    ComboGenreID->setEnabled(true);
    LTagKinds->setText(e.tagKinds);
    // The fields only some formats hold: open where the file's does.
    for (std::size_t i = songtidy::tags::kRowFieldCount; i < controls.size(); ++i)
        controls[i]->setEnabled(e.holds[i]);
    MarkByteLimits();
    FEditorShown = EditorSnapshot();
}

QString TForm1::StartFolder() const {
    for (const QString& folder :
         {FLastFolder, QStandardPaths::writableLocation(QStandardPaths::MusicLocation)})
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    return QDir::homePath();
}

void TForm1::BtnAddfileClick() {
    const QStringList files =
        FDialogs->OpenFiles(this, OpenFilter(), QStringLiteral("MP3"), StartFolder());
    std::vector<std::string> paths;
    for (const QString& file : files)
        paths.push_back(LocalBytes(file).toStdString());
    if (!files.isEmpty())
        FLastFolder = QFileInfo(files.front()).absolutePath();
    AddingFiles adding(*this);
    AddFiles(paths);
}

void TForm1::BtnAddfolderClick() {
    const QString picked = FDialogs->PickFolder(this, tr("请选择MP3,WMA目录"), StartFolder());
    QByteArray dir = LocalBytes(picked);
    if (dir.isEmpty())
        return;
    FLastFolder = picked;
    if (!dir.endsWith('/'))
        dir += '/';
    FAddedFolders.push_back(dir.toStdString());
    // Names as the folder holds them, GBK ones included; MP3 files first; sub-folders too
    // when the setting "Recursive" (the list's menu) says so.
    AddingFiles adding(*this);
    std::vector<std::string> found;
    for (const auto& [folder, error] :
         ListFolder(dir.toStdString(), NRecursive->isChecked(), found))
        FAddFailures << DisplayPath(QByteArray::fromStdString(folder)) + tr("：") +
                            ReasonText(core::Reason::OfErrno(error));
    AddFiles(std::move(found));
    for (QPushButton* button : {BtnAddfolder, BtnBatch, BtnSave, BtnRename})
        button->setEnabled(true);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    // The addresses as they came, not as QUrl decodes them: a GBK name is percent-escaped GBK
    // bytes, which QUrl would turn into other characters and so into another file.
    QList<QByteArray> names;
    const QByteArray list = event->mimeData()->data(QStringLiteral("text/uri-list"));
    for (const QByteArray& line : list.split('\n')) {
        const QByteArray uri = line.trimmed();
        if (uri.isEmpty() || uri.startsWith('#'))
            continue;
        if (std::optional<std::string> path = core::LocalFilePath(uri.toStdString()))
            names << QByteArray::fromStdString(*path);
    }
    event->acceptProposedAction();
    WMDropFiles(names);
}

void TForm1::WMDropFiles(const QList<QByteArray>& names) {
    AddPaths(names);
}

void TForm1::AddPaths(const QList<QByteArray>& names) {
    // Files as the open dialog takes them, folders as "添加文件夹" does (sub-folders too when
    // the setting says so); a relative name is taken from the folder the program started in.
    AddingFiles adding(*this);
    std::vector<std::string> songs;
    const QByteArray here = QDir::currentPath().toLocal8Bit() + '/';
    for (QByteArray name : names) {
        if (!name.startsWith('/'))
            name.prepend(here);
        struct stat st {};
        if (::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (!name.endsWith('/'))
                name += '/';
            FAddedFolders.push_back(name.toStdString());
            std::vector<std::string> found;
            for (const auto& [folder, error] :
                 ListFolder(name.toStdString(), NRecursive->isChecked(), found))
                FAddFailures << DisplayPath(QByteArray::fromStdString(folder)) + tr("：") +
                                    ReasonText(core::Reason::OfErrno(error));
            songs.insert(songs.end(), std::make_move_iterator(found.begin()),
                         std::make_move_iterator(found.end()));
            continue;
        }
        if (songtidy::tags::FormatOfName(name.toStdString()) != songtidy::tags::Format::Unknown)
            songs.push_back(name.toStdString());
    }
    AddFiles(std::move(songs));
}

void TForm1::N6Click() {
    if (!LeaveEditor())
        return;
    FEditorId.reset(); // before the rows go: clearing the controls below looks at it
    FEditorShown.clear();
    FPendingId.reset();
    FSongs.Clear();
    FAddedFolders.clear();
    ClearCover();
    FModel->Reset();
    for (QLineEdit* edit :
         {EdtTitle, EdtArtist, EdtAlbum, EdtYear, EdtComment, EdtTrack, EdtPath, EdtUserURL,
          EdtCopyright, EdtUrl, EdtVersion, EdtEncodedBy, EdtComposer, EdtAlbumArtist, EdtDisc})
        edit->clear();
    ComboGenreID->setCurrentIndex(-1);
    ComboGenreID->setEditText(QString());
    MLyrics->clear();
    for (QPushButton* button : {BtnBatch, BtnSave, BtnRename})
        button->setEnabled(false);
}

void TForm1::PopupMenu2Popup() {
    const bool selected = LV->selectionModel()->hasSelection();
    for (const char* name : {"N1", "N2", "N3"})
        PopupMenu2->findChild<QAction*>(QString::fromLatin1(name))->setEnabled(selected);
}
