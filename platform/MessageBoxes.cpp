#include "MessageBoxes.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>

namespace platform {

bool AskYesNo(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QCoreApplication::translate("platform", "系统询问"),
                    text, QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() == QMessageBox::Yes;
}

SaveChoice AskSaveDiscardCancel(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QCoreApplication::translate("platform", "系统询问"),
                    text, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.button(QMessageBox::Save)->setText(QCoreApplication::translate("platform", "保存"));
    box.button(QMessageBox::Discard)->setText(QCoreApplication::translate("platform", "放弃"));
    box.button(QMessageBox::Cancel)->setText(QCoreApplication::translate("platform", "取消"));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return SaveChoice::Save;
    case QMessageBox::Discard:
        return SaveChoice::Discard;
    default:
        return SaveChoice::Cancel;
    }
}

namespace {

void Show(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, QCoreApplication::translate("platform", "系统提示"), text,
                    QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

void ShowHint(QWidget* parent, const QString& text) {
    Show(parent, QMessageBox::Information, text);
}

void ShowWarning(QWidget* parent, const QString& text) {
    Show(parent, QMessageBox::Warning, text);
}

} // namespace platform
