// The batch tag edit: chosen fields of the editor into every checked file.

#include "Unit1.h"

#include "BatchProgress.h"
#include "EditRules.h"
#include "Fields.h"
#include "FileNames.h"
#include "MessageBoxes.h"
#include "PlanPreview.h"
#include "Reasons.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTreeView>

// Works in three stages: a plan made by reading the ticked files, a preview of that plan, then the
// saves. No save starts before Preview answers true, so cancelling there leaves the files as they
// were.
void TForm1::BtnBatchClick() {
    const bool artist = ChkArtist->isChecked();
    const bool album = ChkAlbum->isChecked();
    const bool year = ChkYear->isChecked();
    const bool comment = ChkComment->isChecked();
    if (!artist && !album && !year && !comment) {
        platform::ShowHint(this, tr("请先勾选需要批量修改的信息！"));
        return;
    }
    // The chosen fields' words in the order artist, album, year, comment, then a carriage return.
    QString question = tr("确定要用当前歌曲的");
    if (artist)
        question += tr("［歌手］");
    if (album)
        question += tr("［专辑］");
    if (year)
        question += tr("［年份］");
    if (comment)
        question += tr("［说明］");
    question += u'\r' + tr("信息批量修改选中文件的相关信息吗？");

    auto wide = [](QLineEdit* edit) {
        return std::u16string(core::TrimBlanks(edit->text().toStdU16String()));
    };
    // The entries go by the same field order that PrepareEditorSave fills, so 0 to 3 must stay
    // artist, album, year, comment. An unchecked field's entry is never assigned, while a checked
    // field with an empty box is assigned an empty text.
    core::EditValues values;
    if (artist)
        values[0] = wide(EdtArtist);
    if (album)
        values[1] = wide(EdtAlbum);
    if (year)
        values[2] = wide(EdtYear);
    if (comment)
        values[3] = wide(EdtComment);
    // ListOrder() also carries the rows' check marks into FSongs, which is how the ticks reach the
    // plan.
    const core::EditPlan plan = core::PlanEdits(
        FSongs, ListOrder(), values,
        [this](const std::string& path, core::Reason& why) { return FSongFiles->Read(path, why); });
    // The bool is the collision choice; it is ignored because Preview is called with collisions
    // off.
    auto fill = [&](PlanPreview& preview, bool) {
        std::vector<PlanPreview::Line> lines;
        lines.reserve(plan.steps.size());
        for (const core::EditStep& step : plan.steps) {
            QStringList changes;
            for (const core::FieldChange& change : step.changes)
                changes << tr("%1：%2 → %3")
                               .arg(FieldName(change.field), QString::fromStdU16String(change.from),
                                    QString::fromStdU16String(change.to));
            lines.push_back({CaptionOf(step.row), changes.join(tr("；")),
                             ReasonText(core::ReasonOf(step.outcome, step.problem))});
        }
        // Each step has a line, but only the Change steps are counted: 5 steps of which 3 change
        // give 5 lines and the count 3.
        preview.SetPlan(std::move(lines), static_cast<int>(plan.Count(core::Outcome::Change)));
    };
    if (!Preview(question, fill, false))
        return;

    // saves.steps holds indexes into plan.steps. The loop turns them into row ids, so that
    // items[i] is the row of saves.paths[i], as RunSaves needs.
    const core::PlannedSaves saves = core::EditSaves(*FSongFiles, FSongs, plan);
    std::vector<core::SongList::Id> items;
    for (std::size_t k : saves.steps)
        items.push_back(plan.steps[k].row);
    int done = 0;
    QStringList failures;
    if (!RunSaves(core::batch_title::kEdit, saves.paths, items, saves.prepare, done, failures))
        return;
    // Steps that could not be planned get their cross and reason here. Change steps are skipped
    // because RowOutcome reports them during RunSaves, and an Unchanged file is no failure.
    for (const core::EditStep& step : plan.steps) {
        if (step.outcome == core::Outcome::Change || step.outcome == core::Outcome::Unchanged)
            continue;
        const core::Reason reason = core::ReasonOf(step.outcome, step.problem);
        SetRowImage(step.row, 2, reason);
        failures << CaptionOf(step.row) + tr("：") + ReasonText(reason);
    }
    ReportBatch(done, failures);
}

// `paths` and `items` must match in length and order, since one index serves both. `done` and
// `failures` are added to, not reset, so the caller starts them at zero and empty.
bool TForm1::RunSaves(const char* title, const std::vector<std::string>& paths,
                      const std::vector<core::SongList::Id>& items,
                      const core::PrepareSave& prepare, int& done, QStringList& failures) {
    core::TagBatchResult batch;
    {
        BatchProgress progress(this, BatchTitle(title), static_cast<int>(paths.size()));
        batch = core::RunTagBatch(
            FJournal, title, paths,
            [&](std::size_t i, core::Reason& error) {
                progress.Step(static_cast<int>(i));
                return prepare(i, error);
            },
            [&](std::size_t i, bool saved, const core::Reason& error) {
                // RowOutcome answers 1 for a saved file, so three files with one failing add 2 to
                // `done` and one entry to `failures`.
                done += RowOutcome(items[i], QByteArray::fromStdString(paths[i]), saved, error,
                                   failures);
            });
    }
    return BatchWent(batch);
}
