#include "MessageBoxes.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace platform {

bool AskYesNo(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QCoreApplication::translate("platform", "系统询问"),
                    text, QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() == QMessageBox::Yes;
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
