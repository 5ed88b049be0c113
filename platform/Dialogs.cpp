/*
 * Asks the user for files or a folder through Qt's modal dialogs. Each call blocks until the user
 * answers, and cancelling gives an empty result, not an error.
 */
#include "Dialogs.h"

#include <QFileDialog>

namespace platform {

QStringList QtFileDialogs::OpenFiles(QWidget* parent, const QString& filter,
                                     const QString& defaultSuffix, const QString& startFolder) {
    QFileDialog dialog(parent, QString(), startFolder);
    // Lets the user select several files, but only ones that exist.
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setOption(QFileDialog::ReadOnly, false);
    // Must come before selectedFiles(), which can name the current folder even when nothing was
    // chosen.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QString QtFileDialogs::PickFolder(QWidget* parent, const QString& prompt,
                                  const QString& startFolder) {
    return QFileDialog::getExistingDirectory(parent, prompt, startFolder,
                                             QFileDialog::ShowDirsOnly);
}

} // namespace platform
