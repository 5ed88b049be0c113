#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace platform {

// The file-open dialog and the folder picker, behind one seam so tests can answer them.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // Several existing files; empty when cancelled. Each dialog opens in `startFolder`.
    virtual QStringList OpenFiles(QWidget* parent, const QString& filter,
                                  const QString& defaultSuffix, const QString& startFolder) = 0;
    // One folder; empty when cancelled.
    virtual QString PickFolder(QWidget* parent, const QString& prompt,
                               const QString& startFolder) = 0;
};

// The desktop's own dialogs.
class QtFileDialogs : public FileDialogs {
public:
    QStringList OpenFiles(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                          const QString& startFolder) override;
    QString PickFolder(QWidget* parent, const QString& prompt, const QString& startFolder) override;
};

} // namespace platform
