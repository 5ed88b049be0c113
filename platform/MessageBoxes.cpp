/*
 * Builds the program's modal message boxes: questions that return an answer, and notices with a
 * single button. Each function makes its box on the stack, lets FitTitle widen it and then blocks
 * in exec() until the user responds, so the widening has to come before exec(). The pressed button
 * becomes a bool or a SaveChoice, which keeps QMessageBox values away from callers.
 */
#include "MessageBoxes.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace platform {

void FitTitle(QMessageBox& box) {
    // The bar's buttons and frame take about 120 pixels beside the title. A message box sizes
    // itself by its layout only: a spacer in its grid is what makes it wider.
    const int width = box.fontMetrics().horizontalAdvance(box.windowTitle()) + 120;
    // The spacer gets a new row below the last one and spans all columns, so no existing cell
    // moves. The grid takes ownership of it.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
}

bool AskYesNo(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QCoreApplication::translate("platform", "系统询问"),
                    text, QMessageBox::Yes | QMessageBox::No, parent);
    FitTitle(box);
    // Escape picks No, the only button with the No role, so dismissing the box counts as a
    // refusal.
    return box.exec() == QMessageBox::Yes;
}

SaveChoice AskSaveDiscardCancel(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QCoreApplication::translate("platform", "系统询问"),
                    text, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.button(QMessageBox::Save)->setText(QCoreApplication::translate("platform", "保存"));
    box.button(QMessageBox::Discard)->setText(QCoreApplication::translate("platform", "放弃"));
    box.button(QMessageBox::Cancel)->setText(QCoreApplication::translate("platform", "取消"));
    box.setDefaultButton(QMessageBox::Save);
    FitTitle(box);
    // Escape and the title bar's close button both mean Cancel, so dismissing the box discards
    // nothing.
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
    FitTitle(box);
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
