#include "MessageBoxes.h"

#include <QMessageBox>

namespace platform {

bool AskYesNo(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("系统询问"), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() == QMessageBox::Yes;
}

void ShowHint(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("系统提示"), text, QMessageBox::Ok,
                    parent);
    box.exec();
}

} // namespace platform
