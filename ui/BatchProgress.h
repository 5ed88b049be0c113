#pragma once

#include <QElapsedTimer>
#include <QString>
#include <memory>

class QProgressDialog;
class QWidget;

// Progress of a command that works through many rows on the window's thread. Nothing shows for
// the first half second; after that a window-modal progress dialog appears and is updated a few
// times a second, which also lets the window paint. It goes away with this object, also when an
// error ends the command. A cancellable one has a "取消" button; the command asks Cancelled()
// and stops, keeping what it did so far.
class BatchProgress {
public:
    enum Mode { Uninterruptible, Cancellable };
    BatchProgress(QWidget* parent, const QString& label, int total, Mode mode = Uninterruptible);
    ~BatchProgress();
    BatchProgress(const BatchProgress&) = delete;
    BatchProgress& operator=(const BatchProgress&) = delete;

    // `done` rows are finished.
    void Step(int done);
    bool Shown() const { return dialog_ != nullptr; }
    bool Cancelled() const;

    // How long before the dialog shows and how often it is updated (tests shorten both).
    static void SetTiming(qint64 showAfterMs, qint64 updateEveryMs);

private:
    QWidget* parent_;
    QString label_;
    int total_;
    Mode mode_;
    QElapsedTimer clock_;
    qint64 lastUpdate_ = 0;
    std::unique_ptr<QProgressDialog> dialog_;
};
