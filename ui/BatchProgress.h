#pragma once

#include <QElapsedTimer>
#include <QString>
#include <memory>

class QProgressDialog;
class QWidget;

// Progress of a command that works through many rows on the window's thread. Nothing shows for
// the first half second; after that a window-modal progress dialog appears and is updated a few
// times a second, which also lets the window paint. It goes away with this object, also when an
// error ends the command.
class BatchProgress {
public:
    BatchProgress(QWidget* parent, const QString& label, int total);
    ~BatchProgress();
    BatchProgress(const BatchProgress&) = delete;
    BatchProgress& operator=(const BatchProgress&) = delete;

    // `done` rows are finished.
    void Step(int done);
    bool Shown() const { return dialog_ != nullptr; }

private:
    QWidget* parent_;
    QString label_;
    int total_;
    QElapsedTimer clock_;
    qint64 lastUpdate_ = 0;
    std::unique_ptr<QProgressDialog> dialog_;
};
