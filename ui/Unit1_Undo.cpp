// Plans on show, the journal behind every batch, and "撤销".

#include "Unit1.h"

#include "Reasons.h"
#include <QCoreApplication>

#include "FileNames.h"
#include "MessageBoxes.h"
#include "PlanPreview.h"

#include "SongListModel.h"
#include <QCheckBox>
#include <QMessageBox>
#include <algorithm>

// Shows plans for approval, words the outcome of journaled batches, ticks rows in bulk and takes
// batches back. NUndoClick asks, lets the journal restore the files, then follows the lists in its
// result to bring the rows and the open editor in line: folders first, then renames, then
// rewritten files. CheckJournal sets unreadable records aside before it asks about interrupted
// batches. Both turn titles into display text through BatchTitle and hand refused files to
// ReportBatch. In Preview, the plan is filled once without numbering and again whenever the
// collision option changes.
bool TForm1::Preview(const QString& heading, const std::function<void(PlanPreview&, bool)>& fill,
                     bool collisions) {
    PlanPreview preview(this, heading, collisions);
    fill(preview, false);
    // The lambda refers to locals of this call. It is stored in the dialog, itself a local, so it
    // cannot outlive them.
    preview.OnNumberCollisions = [&](bool number) { fill(preview, number); };
    return preview.exec() == QDialog::Accepted;
}

// False means the batch never began. A batch that ran but did not reach the disk still returns
// true after its warning, because files have been changed by then.
bool TForm1::BatchWent(const core::BatchResult& batch) {
    const QString why = ReasonText(core::Reason::OfErrno(batch.error));
    if (!batch.started) {
        platform::ShowWarning(this, tr("无法写入撤销记录（%1）：%2\n没有改动任何文件。")
                                        .arg(QString::fromStdString(FJournal.Folder()), why));
        return false;
    }
    // Not marked done: the next start offers to undo or keep it.
    if (!batch.durable)
        platform::ShowWarning(this, tr("改动未能写入磁盘：%1").arg(why));
    return true;
}

// The journal stores the source text of a title, not its translation, so a record is shown in the
// language in use when it is read.
QString TForm1::BatchTitle(const std::string& title) {
    // The journal's titles, for lupdate; a title of no known batch (one an earlier version
    // wrote in English) shows as it is.
    static const char* const kTitles[] = {
        QT_TRANSLATE_NOOP("TForm1", "批量修改"), QT_TRANSLATE_NOOP("TForm1", "文件改名"),
        QT_TRANSLATE_NOOP("TForm1", "修复乱码"), QT_TRANSLATE_NOOP("TForm1", "修复文件名"),
        QT_TRANSLATE_NOOP("TForm1", "保存")};
    for (const char* known : kTitles)
        if (title == known)
            return QCoreApplication::translate("TForm1", known);
    return QString::fromStdString(title);
}

// The selection is gathered before any tick changes, because ToggleSelected depends on all
// selected rows together. With two rows selected and one ticked, allSelectedTicked is false and
// both become ticked; a second call finds both ticked and clears them. Rows outside the selection
// keep their marks.
void TForm1::CheckRows(CheckChoice choice) {
    std::vector<bool> selected(static_cast<std::size_t>(RowCount()), false);
    bool allSelectedTicked = true;
    for (const int row : SelectedRows()) {
        selected[static_cast<std::size_t>(row)] = true;
        allSelectedTicked = allSelectedTicked && RowChecked(row);
    }
    FModel->Tick([&](int row, bool ticked) {
        switch (choice) {
        case CheckChoice::All:
            return true;
        case CheckChoice::None:
            return false;
        case CheckChoice::Selected:
            return ticked || selected[static_cast<std::size_t>(row)];
        case CheckChoice::Invert:
            return !ticked;
        case CheckChoice::ToggleSelected:
            return selected[static_cast<std::size_t>(row)] ? !allSelectedTicked : ticked;
        }
        return ticked;
    });
}

// The current tick is ignored, so marks on rows in any other state are cleared.
void TForm1::NCheckFailedClick() {
    // Only the rows the last commands could not do, for another try.
    FModel->Tick(
        [this](int row, bool) { return FSongs[IdAt(row)].state == core::RowState::Failed; });
}

void TForm1::NUndoClick() {
    const std::vector<core::Journal::Summary> batches = FJournal.Batches();
    if (batches.empty()) {
        platform::ShowHint(this, tr("没有可以撤销的操作。"));
        return;
    }
    // Refers into the local list, which stays unchanged while the question is open and while Undo
    // works on the journal.
    const core::Journal::Summary& last = batches.back();
    const QString question =
        last.folders == 0
            ? tr("确定要撤销“%1”（%2 个文件）吗？").arg(BatchTitle(last.title)).arg(last.entries)
            : tr("确定要撤销“%1”（%2 个文件、%3 个文件夹）吗？")
                  .arg(BatchTitle(last.title))
                  .arg(last.entries)
                  .arg(last.folders);
    if (!platform::AskYesNo(this, question))
        return;
    const core::Journal::UndoResult result = FJournal.Undo(last.file);
    if (!result.found)
        return;
    if (!result.readable) {
        platform::ShowWarning(this, tr("撤销记录无法读取，已放在一边；没有改动任何文件。"));
        return;
    }
    // The rows follow their folders and files back (the folders went first).
    for (const auto& [from, to] : result.folders)
        MoveRowsUnder(from, to);
    // Needs the folder moves done first, since Find looks for the path a row has after them. If
    // /m/B went back to /m/A, a rename from /m/A/2.mp3 is not found while the row still says
    // /m/B/2.mp3. Files that are not in the list are passed over.
    for (const auto& [from, to] : result.renamed) {
        if (std::optional<core::SongList::Id> id = FSongs.Find(from)) {
            SetRowPath(*id, QByteArray::fromStdString(to));
            SetRowImage(*id, 0);
        }
    }
    // These files have their old content again, so their texts are read anew from disk. This comes
    // after the renames, when the rows already carry their restored paths.
    for (const std::string& path : result.rewritten) {
        if (std::optional<core::SongList::Id> id = FSongs.Find(path)) {
            core::Reason reason;
            const std::optional<EditorTexts> now =
                ReadEditorTexts(QByteArray::fromStdString(path), reason);
            // A failed read leaves the row without texts and gives it image 2 with the reason.
            SetRowTexts(*id, now ? &now->song : nullptr);
            SetRowImage(*id, now ? 0 : 2, reason);
            // Only the song open in the editor is shown again, and only if it could be read;
            // otherwise the editor stays as it is.
            if (now && *id == FEditorId)
                ShowInEditor(*now, *id, false);
        }
    }
    QStringList failures;
    for (const core::Journal::Refusal& refusal : result.refused) {
        const QByteArray path = QByteArray::fromStdString(refusal.path);
        // Only the file name is shown: for /m/a.mp3 the last slash is at 2, so the name starts at
        // 3. Without a slash, -1 + 1 gives 0 and the whole path is kept.
        failures << DisplayPath(path.mid(path.lastIndexOf('/') + 1)) + tr("：") +
                        ReasonText(refusal.reason);
    }
    const QString title = BatchTitle(result.title);
    if (failures.isEmpty()) {
        platform::ShowHint(this,
                           result.folders.empty()
                               ? tr("已撤销“%1”：%2 个文件已恢复。").arg(title).arg(result.restored)
                               : tr("已撤销“%1”：%2 个文件、%3 个文件夹已恢复。")
                                     .arg(title)
                                     .arg(result.restored)
                                     .arg(result.folders.size()));
        return;
    }
    // A drive unplugged, a file made read-only: undone once that passes. Said after the files,
    // and not counted as one.
    ReportBatch(static_cast<int>(result.restored), failures,
                result.kept ? tr("有的文件暂时无法访问或写入，撤销记录已保留，可以稍后再次撤销。")
                            : QString());
}

void TForm1::CheckJournal() {
    int damaged = 0;
    for (const core::Journal::Summary& batch : FJournal.Batches()) {
        // A record another program is still writing (a command-line batch) only looks damaged.
        if (batch.readable || batch.held)
            continue;
        // replace_extension changes the path it is called on, so it works on a copy. The record
        // stays in its folder under the new ending.
        std::filesystem::path aside = batch.file;
        ::rename(batch.file.c_str(), aside.replace_extension(".damaged").c_str());
        ++damaged;
    }
    if (damaged > 0)
        platform::ShowWarning(this,
                              tr("有 %1 条撤销记录无法读取，已放在一边（%2）；这些操作不能再撤销。")
                                  .arg(damaged)
                                  .arg(QString::fromStdString(FJournal.Folder())));
    // Asked for after the renames above, one question per batch. A batch that BatchWent found not
    // durable comes up here too.
    for (const core::Journal::Summary& batch : FJournal.Interrupted()) {
        const QString question =
            tr("上次的“%1”（%2 "
               "个文件）没有做完：程序被中断了。\n要撤销它吗？选“否”保留已做的改动。")
                .arg(BatchTitle(batch.title))
                .arg(batch.entries);
        if (!platform::AskYesNo(this, question)) {
            FJournal.Keep(batch.file);
            continue;
        }
        const core::Journal::UndoResult result = FJournal.Undo(batch.file);
        QStringList failures;
        for (const core::Journal::Refusal& refusal : result.refused)
            failures << DisplayPath(QByteArray::fromStdString(refusal.path)) + tr("：") +
                            ReasonText(refusal.reason);
        ReportBatch(static_cast<int>(result.restored), failures);
    }
}
