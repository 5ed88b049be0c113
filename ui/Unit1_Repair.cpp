// "修复乱码": Chinese texts that players show garbled, written again as Unicode.

#include "Unit1.h"

#include "FileNames.h"
#include "MessageBoxes.h"
#include "PlanPreview.h"

#include <QTreeWidget>

void TForm1::NRepairClick() {
    struct Repair {
        int row;
        QByteArray path;
        core::SongFiles::Repair repair;
    };
    std::vector<Repair> repairs;
    ListOrder(); // the check marks
    for (int i = 0; i < RowCount(); ++i) {
        const QByteArray path = RowPath(i);
        if (!RowChecked(i))
            continue;
        if (std::optional<core::SongFiles::Repair> repair =
                FSongFiles->RepairOf(path.toStdString()))
            repairs.push_back({i, path, *repair});
    }
    if (repairs.empty()) {
        platform::ShowHint(this, tr("选中的文件没有需要修复的乱码。"));
        return;
    }
    auto fill = [&](PlanPreview& preview, bool) {
        std::vector<PlanPreview::Line> lines;
        for (const Repair& r : repairs)
            lines.push_back({RowCaption(r.row),
                             r.repair.newTag ? tr("加上 ID3v2.3 标签，文字存为 Unicode")
                                             : tr("ID3v2 标签里的乱码文字改存为 Unicode"),
                             {}});
        const int n = static_cast<int>(lines.size());
        preview.SetPlan(std::move(lines), n);
    };
    if (!Preview(tr("确定要修复 %1 个文件的乱码吗？").arg(repairs.size()), fill, false))
        return;
    std::vector<std::string> paths;
    std::vector<QTreeWidgetItem*> items;
    for (const Repair& r : repairs) {
        paths.push_back(r.path.toStdString());
        items.push_back(LV->topLevelItem(r.row));
    }
    int done = 0;
    QStringList failures;
    if (!RunSaves(
            tr("修复乱码"), paths, items,
            [&](std::size_t k, core::SongError& error) {
                return FSongFiles->ApplyRepair(paths[k], repairs[k].repair, error);
            },
            done, failures))
        return;
    ReportBatch(done, failures);
}
