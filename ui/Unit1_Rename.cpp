// The batch rename: a plan first, shown for the user to accept, then carried out under the
// journal.

#include "Unit1.h"

#include "BatchProgress.h"
#include "FileIO.h"
#include "FileNames.h"
#include "MessageBoxes.h"
#include "PlanPreview.h"
#include "Reasons.h"

#include <QCoreApplication>
#include <QRadioButton>
#include <QTreeView>
#include <algorithm>

// The radio buttons share this slot: the sender's "Tag" property becomes the rule, which
// BtnRenameClick reads when a plan is made. Without a radio button as sender the rule stays as it
// was.
void TForm1::R1Click() {
    if (auto* button = qobject_cast<QRadioButton*>(sender()))
        FRenameRule = button->property("Tag").toInt();
}

// The rows go to the planner in the order the list shows them, not by id. The rule is captured by
// reference, which holds because RenameByPlan is done with it before this method returns.
void TForm1::BtnRenameClick() {
    const std::vector<core::SongList::Id> order = ListOrder();
    RenameByPlan(
        tr("确定要按指定规则更改选中的文件名吗？"), core::batch_title::kRename,
        [&](bool number) { return core::PlanRenames(FSongs, order, FRenameRule, number); });
}

void TForm1::NRepairNamesClick() {
    // Only the checked rows whose names the guess reads for sure, and the folders inside the
    // added ones that hold checked rows and whose names it reads for sure.
    std::vector<core::SongList::Id> order, checked;
    for (core::SongList::Id id : ListOrder()) {
        if (!FSongs[id].checked)
            continue;
        // A row whose own name needs no repair is still kept here, since a folder above it may
        // need one.
        checked.push_back(id);
        if (FSongFiles->RepairedName(core::FileNameOf(FSongs[id].path)).has_value())
            order.push_back(id);
    }
    const core::NameRule nameOf = FSongFiles->NameRepairRule();
    const core::FolderRule folderName = [this](std::string_view name) {
        return FSongFiles->RepairedName(name);
    };
    // Called once below to count and word the question, then again whenever the preview asks for a
    // plan.
    auto planFor = [&](bool number) {
        core::RenamePlan plan = core::PlanRenames(FSongs, order, nameOf, number);
        core::AddFolderRenames(plan, FSongs, checked, FAddedFolders, folderName);
        return plan;
    };
    const core::RenamePlan first = planFor(false);
    const auto folders = std::count_if(first.steps.begin(), first.steps.end(),
                                       [](const core::RenameStep& step) { return step.folder; });
    // The steps are tested rather than the file list, because a plan may hold folders alone.
    if (first.steps.empty()) {
        platform::ShowHint(this, tr("选中的文件名都不需要修复。"));
        return;
    }
    const QString question =
        folders == 0 ? tr("确定要把 %1 个文件名改为 Unicode（UTF-8）吗？").arg(order.size())
                     : tr("确定要把 %1 个文件名和 %2 个文件夹名改为 Unicode（UTF-8）吗？")
                           .arg(order.size())
                           .arg(folders);
    RenameByPlan(question, core::batch_title::kRepairNames, planFor);
}

// Makes the plan through the preview, runs it under the journal, then brings the rows in line with
// what happened to each step.
void TForm1::RenameByPlan(const QString& question, const char* title,
                          const std::function<core::RenamePlan(bool)>& planFor) {
    core::RenamePlan plan;
    // Each call replaces the plan declared above, so the one carried out is the one last shown.
    auto fill = [&](PlanPreview& preview, bool number) {
        plan = planFor(number);
        std::vector<PlanPreview::Line> lines;
        lines.reserve(plan.steps.size());
        for (const core::RenameStep& step : plan.steps) {
            // A folder's names end in "/".
            const QString mark = step.folder ? QStringLiteral("/") : QString();
            lines.push_back(
                {DisplayPath(QByteArray::fromStdString(std::string(core::FileNameOf(step.from)))) +
                     mark,
                 step.to.empty() ? QString()
                                 : DisplayPath(QByteArray::fromStdString(
                                       std::string(core::FileNameOf(step.to)))) +
                                       mark,
                 ReasonText(core::ReasonOf(step.outcome, step.problem))});
        }
        // All steps are listed, but only those that will change something are counted.
        preview.SetPlan(std::move(lines), static_cast<int>(plan.Count(core::Outcome::Change)));
    };
    if (!Preview(question, fill, true))
        return;

    // The block closes the progress display before any result is reported.
    core::RenameBatchResult batch;
    {
        BatchProgress progress(this, BatchTitle(title), static_cast<int>(plan.steps.size()));
        // For two files swapped, a step number of 3 is held at 2, the display's maximum.
        batch = core::RunRenames(FJournal, title, plan, [&](std::size_t i, std::size_t) {
            // A swap takes one move more than it has files.
            progress.Step(static_cast<int>(std::min(i, plan.steps.size())));
        });
    }
    if (!BatchWent(batch))
        return;
    // Runs parallel to the plan's steps: entry k belongs to step k, and 0 means the move
    // succeeded.
    const std::vector<int>& errors = batch.errors;
    // Counts files only; a folder that moved is not added.
    int changed = 0;
    QStringList failures;
    for (std::size_t k = 0; k < plan.steps.size(); ++k) {
        const core::RenameStep& step = plan.steps[k];
        const core::SongList::Id item = step.row;
        if (step.outcome == core::Outcome::Unchanged)
            continue; // already named as asked
        core::Reason reason = core::ReasonOf(step.outcome, step.problem);
        if (step.folder) {
            // Its rows follow it, whatever their own steps did (folders come after the files).
            if (step.outcome == core::Outcome::Change && errors[k] == 0) {
                // File steps have already set their rows' paths, so a row now at /m/A/y.mp3
                // becomes /m/B/y.mp3 when folder A becomes B.
                MoveRowsUnder(step.from, step.to);
                continue;
            }
            if (step.outcome == core::Outcome::Change)
                reason = core::MoveFailure(errors[k]);
            failures << DisplayPath(QByteArray::fromStdString(step.from)) + tr("：") +
                            ReasonText(reason);
            continue;
        }
        if (step.outcome == core::Outcome::Change) {
            if (errors[k] == 0) {
                SetRowPath(item, QByteArray::fromStdString(step.to));
                SetRowImage(item, 1);
                ++changed;
                continue;
            }
            reason = core::MoveFailure(errors[k]);
        }
        // The row keeps its old path and is marked with the planned reason, or with the move's
        // error if the move was tried.
        SetRowImage(item, 2, reason);
        failures << CaptionOf(item) + tr("：") + ReasonText(reason);
    }
    ReportBatch(changed, failures);
}
