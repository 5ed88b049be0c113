// The batch rename.

#include "Unit1.h"

#include "BatchProgress.h"
#include "EditRules.h"
#include "FileIO.h"
#include "FileNames.h"
#include "FileRename.h"
#include "MessageBoxes.h"

#include <QCoreApplication>
#include <QRadioButton>
#include <QTreeWidget>
#include <cerrno>
#include <sys/stat.h>

namespace {

// The reasons the name rules give, for the translation tools to find.
[[maybe_unused]] const char* const kNameProblems[] = {
    QT_TRANSLATE_NOOP("core", "不是有效的文件名"),
    QT_TRANSLATE_NOOP("core", "文件名不能含有“/”"),
    QT_TRANSLATE_NOOP("core", "文件名过长"),
    QT_TRANSLATE_NOOP("core", "文件名不能含有控制字符"),
};

} // namespace

void TForm1::R1Click() {
    if (auto* button = qobject_cast<QRadioButton*>(sender()))
        FRenameRule = button->property("Tag").toInt();
}

void TForm1::BtnRenameClick() {
    if (!platform::AskYesNo(this, tr("确定要按指定规则更改选中的文件名吗？")))
        return;
    const int n = RowCount();
    int done = 0;
    QStringList failures;
    BatchProgress progress(this, tr("文件改名"), n);
    for (int i = 0; i < n; ++i) {
        progress.Step(i);
        QTreeWidgetItem* item = LV->topLevelItem(i);
        if (item->checkState(0) != Qt::Checked)
            continue;
        const QByteArray path = RowPath(i);
        const QByteArray folder = path.left(path.lastIndexOf('/') + 1);
        const std::string oldName = path.mid(folder.size()).toStdString();
        const std::optional<std::string> newName = core::RenameTargetBytes(
            FRenameRule, i, oldName, RowSubItem(i, 0).toStdU16String(),
            RowSubItem(i, 1).toStdU16String(), RowSubItem(i, 3).toStdU16String());
        if (!newName || *newName == oldName)
            continue;
        // A name that would reach into another folder, or whose characters act on a terminal
        // or turn the name around on screen, is not written.
        std::optional<std::u16string> problem = core::NameProblem(*newName);
        const QByteArray target = folder + QByteArray::fromStdString(*newName);
        if (!problem && core::RenameNoReplace(LocalPath(path), LocalPath(target))) {
            SetRowPath(item, target);
            SetRowImage(item, 1);
            ++done;
            continue;
        }
        const int error = errno;
        struct stat st {};
        const QString reason = problem ? QString::fromStdU16String(*problem)
                               : ::lstat(target.constData(), &st) == 0
                                   ? tr("已有同名文件")
                                   : QString::fromLocal8Bit(songtidy::io::ErrnoText(error));
        SetRowImage(item, 2, reason);
        failures << item->text(0) + tr("：") + reason;
    }
    ReportBatch(done, failures);
}
