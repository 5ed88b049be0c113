#pragma once

#include <QString>

class QMessageBox;
class QWidget;

namespace platform {

// A box wide enough for its title: a window manager cuts a title its bar cannot hold ("系…示").
void FitTitle(QMessageBox& box);
// "系统询问": a question with Yes and No; true only for Yes.
bool AskYesNo(QWidget* parent, const QString& text);
// "系统询问" with "保存", "放弃" and "取消": what to do with changes not yet saved.
enum class SaveChoice { Save, Discard, Cancel };
SaveChoice AskSaveDiscardCancel(QWidget* parent, const QString& text);
// "系统提示": a hint with OK.
void ShowHint(QWidget* parent, const QString& text);
// "系统提示" with a warning sign: something did not go through.
void ShowWarning(QWidget* parent, const QString& text);

} // namespace platform
