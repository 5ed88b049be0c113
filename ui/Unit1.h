#pragma once

#include "Batches.h"
#include "CodePage.h"
#include "Dialogs.h"
#include "Field.h"
#include "Journal.h"
#include "Links.h"
#include "Plans.h"
#include "Shell.h"
#include "SongFiles.h"
#include "SongList.h"
#include "SongReader.h"

#include <QByteArray>
#include <QSet>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QNetworkAccessManager;
class QNetworkReply;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class QTreeView;
class SongListModel;
class TStatusBar;
class PlanPreview;
namespace platform {
class NoticePopup;
}

// The one window of the program. Controls carry their names as objectNames; the handlers are
// named after their control and event.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The program's own version text and its build number.
    static QString GetFileVersionText();
    static int GetBuildNumber();

    // Replaces the open dialog and the folder picker (tests answer them).
    void SetFileDialogs(std::unique_ptr<platform::FileDialogs> dialogs);
    // Replaces the desktop's handling of files and addresses (tests record it).
    void SetShell(std::unique_ptr<platform::Shell> shell);
    // The properties of a file or folder, through the desktop; false when nothing answers.
    bool ShowFileProperties(const QString& path);
    // The link of the current notice; empty until a notice page was taken.
    QString NoticeLink() const { return FNoticeLink; }
    QString NoticePageAddress() const;

    // Rows of the file list. The caption and folder are shown from the path's bytes; the texts
    // are the song's own.
    int RowCount() const;
    QString RowCaption(int row) const;
    QString RowSubItem(int row, int index) const; // 0 title, 1 artist, 2 folder, 3 album, 4 track,
                                                  // 5 year, 6 genre
    // The list's columns: shown or hidden (the header's context menu), in the settings.
    void SetColumnShown(int column, bool shown);
    bool RowChecked(int row) const;
    int RowImage(int row) const; // 0 note, 1 tick, 2 cross
    // The file's path as the system gave it, and why the row's last read, save or rename did
    // not go through (empty when it did).
    QByteArray RowPath(int row) const;
    QString RowReason(int row) const;
    int CurrentIndex() const { return FCurrentIndex; }
    // Waits until the adds' readings have kept what they read in the cache.
    void FinishReading() { FReadings.clear(); }
    // The rows as every command sees them.
    const core::SongList& Songs() const { return FSongs; }
    // At start: batches a killed program left unfinished are offered for undo, and damaged
    // journal files are reported and set aside.
    void CheckJournal();
    int RenameRule() const { return FRenameRule; }

signals:
    // A notice fetch ended and its page (or the last one taken) was applied.
    void NoticeChecked();

public slots:
    void BtnAddfileClick();
    void BtnAddfolderClick();
    void N6Click();
    void LVClick();
    void BtnSaveClick();
    void R1Click();
    void BtnRenameClick();
    void BtnBatchClick();
    void PopupMenu2Popup();
    void TimeadsTimer();
    void ImageBaiduClick();
    void N8Click();
    void N1Click();
    void N2Click();
    void N3Click();
    void NRepairClick();
    void NRepairNamesClick();
    // Song files and folders named on the command line or dropped: added as the dialogs add them.
    void AddPaths(const QList<QByteArray>& names);
    // A rename batch: `planFor` makes the plan (with numbered collisions or without), the
    // preview under `question` shows it, and only "开始" carries it out under `title`.
    // A batch's title from the journal in the window's language.
    static QString BatchTitle(const std::string& title);
    void RenameByPlan(const QString& question, const char* title,
                      const std::function<core::RenamePlan(bool)>& planFor);
    void NUndoClick();
    void NCheckFailedClick();
    void StatusBarClick(int x);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateControls();
    // A handler ready for connecting to a signal, its errors going to the error report.
    std::function<void()> Guard(void (TForm1::*handler)());
    std::function<void()> Guard(void (TForm1::*handler)(int), int argument);
    void FormCreate();
    void InitMainWindow();
    void FormClose();
    void WMDropFiles(const QList<QByteArray>& names);
    // A row for a file read already (`song`; else `error` says why it could not be).
    void AddFileToList(const QByteArray& path, const std::optional<core::SongInfo>& song,
                       const core::Reason& error);
    // core::ListSongTree, while the window keeps painting.
    std::vector<std::pair<std::string, int>> ListFolder(const std::string& folder, bool recursive,
                                                        std::vector<std::string>& paths);
    // Adds the files one after the other, with progress and a way to stop for long lists.
    void AddFiles(std::vector<std::string> paths);
    // One box for the files the command could not read, each with its reason.
    void ShowAddFailures();

    // What the editor shows for one added file.
    struct EditorTexts {
        core::SongInfo song; // the read they come from
        QByteArray pathBytes;
        std::optional<songtidy::io::FileState> file; // the file as it was read
        QString caption, path;
        std::array<QString, songtidy::tags::kFieldCount> fields; // by Field
        int genreEntry = -1; // an entry of ComboGenreID, or -1 for the genre's text
        // The fields the file's format holds: the controls of the others are shut.
        std::array<bool, songtidy::tags::kFieldCount> holds{};
        QString tagKinds;     // "ID3v2.3 + ID3v1", "ID3v2.3 (GBK) + ID3v1", ...
        bool guessed = false; // some text was decoded by the encoding guess
    };
    // Reads the file into the tag object of its kind and answers what the editor shows for it.
    // A file that cannot be read answers nothing, with the reason in `reason`.
    std::optional<EditorTexts> ReadEditorTexts(const QByteArray& path, core::Reason& reason);
    // What the editor shows for a file read already.
    EditorTexts EditorTextsOf(const QByteArray& path, const core::SongInfo& song) const;
    // Marks the fields whose text is longer than the file's tags hold in bytes.
    void MarkByteLimits();
    // Binds the editor to the row `id` and shows its texts. `search`: the search box takes the
    // file's name too, as when a file is added or clicked.
    void ShowInEditor(const EditorTexts& texts, core::SongList::Id id, bool search = true);
    // The field controls' texts, in the order of the fields: to tell whether the user changed any
    // since they were shown, and what a save writes.
    QStringList EditorSnapshot() const;
    bool EditorChanged() const;
    // Before the editor leaves its row: asks what to do with changes not saved. False: stay.
    bool LeaveEditor();
    // Saves the editor into its row's file (the question asked already); true when it went.
    bool SaveEditorToFile();
    // The status bar's count of rows and ticked rows, brought up to date once the events of
    // the moment are done (ticking 10,000 rows counts once).
    void CountRowsLater();
    bool FCountPending = false;
    void ShowPendingEditor();
    // Marks a command that adds files; the editor follows the last added file when it ends,
    // also when an error ends it early.
    class AddingFiles {
    public:
        explicit AddingFiles(TForm1& form);
        ~AddingFiles();
        AddingFiles(const AddingFiles&) = delete;
        AddingFiles& operator=(const AddingFiles&) = delete;

    private:
        TForm1& form_;
    };
    int FAddingFiles = 0;
    std::optional<core::SongInfo> FPendingSong;   // the file added last, for the editor
    std::optional<core::SongList::Id> FPendingId; // the row of the file added last
    QStringList FAddFailures; // "name: reason" of the files the command could not read
    // The folders the user added: the name repair renames folders inside them, never these.
    std::vector<std::string> FAddedFolders;
    void SetRowImage(core::SongList::Id id, int image, const core::Reason& reason = {});
    void SetRowPath(core::SongList::Id id, const QByteArray& path);
    // The editor's thumbnail of the file's cover (its first front cover, else its first
    // picture), with its size in pixels and bytes and the count of pictures; empty for none.
    void ShowCover(const QByteArray& path);
    void ClearCover();
    // The rows under a folder that was renamed follow it.
    void MoveRowsUnder(const std::string& from, const std::string& to);
    // The texts the file holds (or none, for a file that could not be read).
    void SetRowTexts(core::SongList::Id id, const core::SongInfo* song);
    // Where the row of `id` is shown, and the id of a shown row.
    int RowOfId(core::SongList::Id id) const;
    core::SongList::Id IdAt(int row) const;
    // The shown rows that are selected, in list order.
    std::vector<int> SelectedRows() const;
    // The file name shown for a row.
    QString CaptionOf(core::SongList::Id id) const;
    // Every row's id in list order; the rows' check marks go into the song list on the way.
    std::vector<core::SongList::Id> ListOrder();
    // Shows a plan; true when the user chose "开始". `replan` answers the collision choice.
    bool Preview(const QString& heading, const std::function<void(PlanPreview&, bool)>& fill,
                 bool collisions);
    // After a batch: false (after telling the user) when its journal record could not be
    // written, so nothing was touched; a batch whose files could not be flushed is reported too.
    bool BatchWent(const core::BatchResult& batch);
    // A batch's row after its file was saved or not: the cross and the reason (added to
    // `failures`), or the tick and the texts the file now holds. Answers 1 for a saved file.
    // A file of no row (kNoRow: a CUE sheet the repair wrote) only counts, or is named.
    static constexpr core::SongList::Id kNoRow = static_cast<core::SongList::Id>(-1);
    int RowOutcome(core::SongList::Id id, const QByteArray& path, bool saved,
                   const core::Reason& reason, QStringList& failures);
    // Saves `paths` as one batch under the journal, with its progress: `prepare(i, error)`
    // renders paths[i]'s save, and items[i] gets its outcome (RowOutcome). False when the batch
    // did not go (BatchWent has told the user).
    bool RunSaves(const char* title, const std::vector<std::string>& paths,
                  const std::vector<core::SongList::Id>& items, const core::PrepareSave& prepare,
                  int& done, QStringList& failures);
    // The end of a batch: how many files went through, and which did not and why.
    // `note`, when given, follows the files that did not go through and is not counted.
    void ReportBatch(int done, const QStringList& failures, const QString& note = {});
    QString DisplayPath(const QByteArray& path) const;
    int SelectedRow() const; // the first selected row in list order, or -1
    void WebSearch(const QString& text);
    void OnNoticeDownloadComplete();
    void ApplyNotice();

    // Screen text of tag texts. A text ends at its first NUL, as a list cell shows it.
    // Editor text to ID3v1 bytes: blanks trimmed at both ends, then cut to `limit` bytes at a
    // character boundary of the code page.
    static std::filesystem::path LocalPath(const QByteArray& path);
    // The bytes of a path that came from a Qt dialog as text. Qt shows a name that is no UTF-8
    // with U+FFFD in it, which encodes back to other bytes: such a name is looked up among the
    // folder's real names.
    static QByteArray LocalBytes(const QString& path);
    static QUrl FileUrl(const QByteArray& path);

    int FRenameRule = 0;
    int FCurrentIndex = 0;
    // The row the editor is bound to (by id: it follows sorting, renames and undo), and what it
    // was given to show.
    std::optional<core::SongList::Id> FEditorId;
    QStringList FEditorShown;
    QByteArray EditorPath() const; // the bound row's file now; empty without one
    core::SongList FSongs;
    // The adds' readings that may still be keeping what they read in the cache.
    std::vector<std::unique_ptr<core::SongReader>> FReadings;
    core::Journal FJournal;
    QString FLastFolder; // where the last open or folder dialog ended
    // Where the dialogs open: the folder used last, else the user's music folder, else home.
    QString StartFolder() const;
    std::unique_ptr<core::SongFiles> FSongFiles; // reads rows, writes batch edits; the settings
    // The save of the editor's fields into the file of `path`, rendered; nothing when it cannot
    // be made (`error`).
    std::optional<core::SongSave> PrepareEditorSave(const QByteArray& path, core::Reason& error);
    // The editor's control of each field, in the order of the field list: the one table that
    // ties fields to controls.
    std::array<QWidget*, songtidy::tags::kFieldCount> FieldControls() const;
    const core::CodePage& CodePage() const { return FSongFiles->Page(); }
    std::unique_ptr<platform::FileDialogs> FDialogs;
    std::unique_ptr<platform::Shell> FShell;
    core::SiteLinks FLinks;
    QNetworkAccessManager* FNetwork = nullptr;
    QNetworkReply* FNoticeReply = nullptr; // the fetch of the current tick
    QString FNoticeLink;
    bool FShowVersionOnce = true;
    bool FNoticesOn = true; // settings key Notices: 0 asks the notice page nothing

public:
    // Controls; each carries its name as its objectName too.
    QLineEdit* EdtFilter = nullptr;
    QTreeView* LV = nullptr;
    SongListModel* FModel = nullptr; // LV's rows, over FSongs
    QGroupBox* GroupBox1 = nullptr;
    QPushButton* BtnAddfile = nullptr;
    QPushButton* BtnAddfolder = nullptr;
    QPushButton* BtnBatch = nullptr;
    QPushButton* BtnSave = nullptr;
    QLabel* ImageBaidu = nullptr;
    QLineEdit* EdtSearch = nullptr;
    QPushButton* BtnRename = nullptr;
    TStatusBar* StatusBar = nullptr;
    QPlainTextEdit* memads = nullptr;
    QLabel* Panelads = nullptr;

    QLineEdit* EdtTitle = nullptr;
    QLineEdit* EdtArtist = nullptr;
    QLineEdit* EdtAlbum = nullptr;
    QLineEdit* EdtYear = nullptr;
    QLineEdit* EdtComment = nullptr;
    QLineEdit* EdtTrack = nullptr;
    QComboBox* ComboGenreID = nullptr;
    QLineEdit* EdtUserURL = nullptr;
    QLineEdit* EdtCopyright = nullptr;
    QLineEdit* EdtUrl = nullptr;
    QLineEdit* EdtEncodedBy = nullptr;
    QLineEdit* EdtComposer = nullptr;
    QLineEdit* EdtAlbumArtist = nullptr;
    QLineEdit* EdtDisc = nullptr;
    QGroupBox* GbBatch4 = nullptr;
    QLineEdit* EdtVersion = nullptr;
    QLineEdit* EdtPath = nullptr;
    QPlainTextEdit* MLyrics = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLabel* LTagKinds = nullptr;
    QLabel* ImgCover = nullptr; // the editor's file's cover, small
    QCheckBox* ChkArtist = nullptr;
    QCheckBox* ChkAlbum = nullptr;
    QCheckBox* ChkYear = nullptr;
    QCheckBox* ChkComment = nullptr;
    QRadioButton* R1 = nullptr;
    QRadioButton* R2 = nullptr;
    QRadioButton* R3 = nullptr;
    QRadioButton* RadioButton1 = nullptr;

    QMenu* PopupMenu2 = nullptr;
    // Ticks rows: all, none, the selected ones (added to the ticked), the others turned over,
    // or the selected ones turned over together (Space: all ticked unless all already were).
    enum class CheckChoice { All, None, Selected, Invert, ToggleSelected };
    void CheckRows(CheckChoice choice);
    // Whether a point of the list's viewport is on a row's check box.
    bool OnCheckBox(const QPoint& at) const;
    QAction* NRecursive = nullptr; // "添加文件夹" takes sub-folders too (settings key Recursive)
    QTimer* Timeads = nullptr;
    platform::NoticePopup* MSNVersion = nullptr;
};

// The window's status bar: three panels side by side, 88 and 162 pixels wide, the last one
// reaching to the right end.
class TStatusBar : public QWidget {
    Q_OBJECT

public:
    explicit TStatusBar(QWidget* parent = nullptr);
    QString PanelText(int panel) const;
    void SetPanelText(int panel, const QString& text);
    // The panel under x, by the widths above.
    static int PanelAt(int x);
    // The count of rows, drawn at the right end in a panel as wide as its text.
    void SetCountText(const QString& text);
    QString CountText() const { return count_; }

signals:
    void Clicked(int x);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString texts_[3];
    QString count_;
};

// Draws each cell's text with the characters that would act (line breaks, escapes, bidirectional
// overrides) shown as signs, so a tag cannot make the list lie about what it holds.
class VisibleTextDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override;
};

extern TForm1* Form1;
