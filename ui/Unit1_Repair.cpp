// "修复乱码": texts that players show garbled, written again as Unicode after a preview of each
// text; "修复文件名": names in GBK or Big5 renamed to their UTF-8 form.

#include "Unit1.h"

#include "CueSheet.h"
#include "FileNames.h"
#include "MessageBoxes.h"
#include "PlanPreview.h"

#include <QTreeView>
#include <algorithm>

namespace {

QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// A repair read as stored reads Windows-1252 bytes, where the format says UTF-8.
QString EncodingLabel(core::TextEncoding encoding) {
    const std::string_view name = core::EncodingName(encoding);
    return QString::fromUtf8(name.data(), static_cast<int>(name.size()));
}

} // namespace

void TForm1::NRepairClick() {
    struct Repair {
        std::size_t step;
        core::SongRepair repair;
        std::vector<core::SongRepair> choices; // an unsure file's readings, one line each
    };
    ListOrder(); // the check marks
    std::vector<int> rows;
    std::vector<std::string> checked;
    for (int i = 0; i < RowCount(); ++i) {
        if (RowChecked(i)) {
            rows.push_back(i);
            checked.push_back(RowPath(i).toStdString());
        }
    }
    // The CUE sheets beside the checked songs are repaired with them: they have no row.
    for (const std::string& sheet : core::CueSheetsBeside(checked)) {
        rows.push_back(-1);
        checked.push_back(sheet);
    }
    core::RepairPlan plan = core::PlanRepairs(*FSongFiles, checked, std::nullopt, true);
    auto caption = [this, &checked, &rows](std::size_t k) {
        return rows[k] >= 0 ? RowCaption(rows[k])
                            : QString::fromStdU16String(
                                  FSongFiles->DisplayName(core::FileNameOf(checked[k])));
    };
    std::vector<Repair> repairs;
    std::vector<std::size_t> stepOf;   // the plan step of each repair
    std::vector<std::size_t> trailers; // the steps whose garbled trailer the batch may remove
    for (std::size_t k = 0; k < plan.steps.size(); ++k) {
        core::RepairStep& step = plan.steps[k];
        if (step.outcome == core::Outcome::Change ||
            (step.outcome == core::Outcome::Unsure && !step.choices.empty())) {
            repairs.push_back({k, step.repair, step.choices});
            stepOf.push_back(k);
        }
        if (step.repair.trailerHeld && step.outcome != core::Outcome::Unreadable)
            trailers.push_back(k);
    }
    if (repairs.empty() && trailers.empty()) {
        platform::ShowHint(this, tr("选中的文件没有需要修复的乱码。"));
        return;
    }
    // One line per text that changes, old → new, with the encoding found; a file the guess is
    // unsure of comes after them, one line per reading it may be in, none ticked.
    std::vector<PlanPreview::Line> lines;
    std::vector<std::pair<int, int>> lineOf; // (repair, choice or -1) of each line
    auto texts = [](const core::SongRepair& repair, bool oneLine) {
        QStringList out;
        for (const core::SongRepair::Line& line : repair.lines)
            out << QString::fromStdString(line.frame) + tr("：") + Q(line.from) +
                       QStringLiteral(" → ") + Q(line.to);
        return oneLine ? out.join(QStringLiteral("；")) : out.join(QChar('\n'));
    };
    for (int k = 0; k < static_cast<int>(repairs.size()); ++k) {
        const Repair& r = repairs[static_cast<std::size_t>(k)];
        if (r.repair.unsure)
            continue;
        const QString how = r.repair.newTag ? tr("（%1，加上 ID3v2.3 标签）") : tr("（%1）");
        for (const core::SongRepair::Line& line : r.repair.lines) {
            lines.push_back({caption(r.step),
                             QString::fromStdString(line.frame) + tr("：") + Q(line.from) +
                                 QStringLiteral(" → ") + Q(line.to) +
                                 how.arg(EncodingLabel(r.repair.encoding)),
                             {},
                             k,
                             true,
                             false});
            lineOf.emplace_back(k, -1);
        }
    }
    for (int k = 0; k < static_cast<int>(repairs.size()); ++k) {
        const Repair& r = repairs[static_cast<std::size_t>(k)];
        for (int c = 0; c < static_cast<int>(r.choices.size()); ++c) {
            const core::SongRepair& choice = r.choices[static_cast<std::size_t>(c)];
            lines.push_back(
                {caption(r.step),
                 tr("不确定，可选 %1：").arg(EncodingLabel(choice.encoding)) + texts(choice, true),
                 {},
                 k,
                 false,
                 true});
            lineOf.emplace_back(k, c);
        }
    }
    // A sheet's FILE line that names no file is marked: the repair leaves it as it is. These
    // lines and the trailers' have no reason, so the preview keeps every line in its place.
    for (const Repair& r : repairs)
        for (const std::u16string& name : r.repair.missingFiles) {
            lines.push_back({caption(r.step),
                             QStringLiteral("FILE：") + Q(name) + tr("（找不到这个文件）"),
                             {},
                             -1,
                             false,
                             false});
            lineOf.emplace_back(-1, -1);
        }
    // Each garbled trailer the repaired tag holds: kept for old players unless the batch's
    // option removes them all.
    for (std::size_t k : trailers) {
        lines.push_back(
            {caption(k), tr("ID3v1 标签：ID3v2 标签已有它的全部文字"), {}, -1, true, false});
        lineOf.emplace_back(-1, -1);
    }
    const std::size_t sure = static_cast<std::size_t>(std::count_if(
        repairs.begin(), repairs.end(), [](const Repair& r) { return !r.repair.unsure; }));
    PlanPreview preview(this,
                        repairs.empty()
                            ? tr("确定要处理 %1 个文件的 ID3v1 标签吗？").arg(trailers.size())
                            : tr("确定要修复 %1 个文件的乱码吗？").arg(repairs.size()),
                        false);
    preview.SetPlan(std::move(lines), static_cast<int>(sure), static_cast<int>(repairs.size()));
    if (!trailers.empty())
        preview.OfferBatchOption(
            tr("删除这 %1 个文件的 ID3v1 标签（只读 ID3v1 的老播放器将看不到文字）")
                .arg(trailers.size()));
    if (preview.exec() != QDialog::Accepted)
        return;
    const bool dropTrailers = preview.BatchOption();
    // What was ticked: a sure file unless its lines were unticked, an unsure one in the reading
    // ticked for it.
    std::vector<std::optional<core::SongRepair>> chosen(repairs.size());
    for (int i = 0; i < preview.LineCount(); ++i) {
        const PlanPreview::Line line = preview.LineAt(i);
        if (!line.checked || line.group < 0)
            continue;
        const int c = lineOf[static_cast<std::size_t>(i)].second;
        const Repair& r = repairs[static_cast<std::size_t>(line.group)];
        chosen[static_cast<std::size_t>(line.group)] =
            c < 0 ? r.repair : r.choices[static_cast<std::size_t>(c)];
    }
    // The plan carried out is the one the user ticked.
    for (core::RepairStep& step : plan.steps)
        step.outcome = core::Outcome::Unchanged;
    for (std::size_t k = 0; k < repairs.size(); ++k) {
        if (!chosen[k])
            continue;
        plan.steps[stepOf[k]].outcome = core::Outcome::Change;
        plan.steps[stepOf[k]].repair = *chosen[k];
    }
    // A file left out keeps its trailer too; one whose only repair is its trailer goes ahead.
    for (std::size_t k : trailers) {
        core::RepairStep& step = plan.steps[k];
        const bool leftOut = std::find(stepOf.begin(), stepOf.end(), k) != stepOf.end() &&
                             step.outcome != core::Outcome::Change;
        if (!dropTrailers || leftOut || !step.repair.trailerHeld)
            continue;
        step.repair.dropTrailer = true;
        step.outcome = core::Outcome::Change;
    }
    const core::PlannedSaves saves = core::RepairSaves(*FSongFiles, plan);
    if (saves.paths.empty())
        return; // every file was left out
    std::vector<core::SongList::Id> items;
    for (std::size_t k : saves.steps)
        items.push_back(rows[k] >= 0 ? IdAt(rows[k]) : kNoRow);
    int done = 0;
    QStringList failures;
    if (!RunSaves(core::batch_title::kRepair, saves.paths, items, saves.prepare, done, failures))
        return;
    ReportBatch(done, failures);
}
