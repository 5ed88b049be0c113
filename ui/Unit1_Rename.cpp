// The batch rename.

#include "Unit1.h"

#include "BatchProgress.h"
#include "EditRules.h"
#include "FileRename.h"
#include "MessageBoxes.h"

#include <QRadioButton>
#include <QTreeWidget>

void TForm1::R1Click() {
    if (auto* button = qobject_cast<QRadioButton*>(sender()))
        FRenameRule = button->property("Tag").toInt();
}

void TForm1::BtnRenameClick() {
    if (!platform::AskYesNo(this, QStringLiteral("确定要按指定规则更改选中的文件名吗？")))
        return;
    const int n = RowCount();
    BatchProgress progress(this, QStringLiteral("文件改名"), n);
    for (int i = 0; i < n; ++i) {
        progress.Step(i);
        QTreeWidgetItem* item = LV->topLevelItem(i);
        if (item->checkState(0) != Qt::Checked)
            continue;
        const std::u16string caption = item->text(0).toStdU16String();
        std::optional<std::u16string> name =
            core::RenameTarget(FRenameRule, i, caption, item->text(1).toStdU16String(),
                               item->text(2).toStdU16String(), item->text(4).toStdU16String());
        if (!name || *name == caption)
            continue;
        const QString folder = item->text(3);
        const QString newName = QString::fromStdU16String(*name);
        // A name with a folder separator (or a NUL) would move the file elsewhere: refused.
        const bool plainName = !newName.contains(u'/') && !newName.contains(QChar(u'\0'));
        if (plainName && platform::RenameNoReplace(LocalPath(folder + item->text(0)),
                                                   LocalPath(folder + newName))) {
            item->setText(0, newName);
            SetRowImage(item, 1);
        } else {
            SetRowImage(item, 2);
        }
    }
}
