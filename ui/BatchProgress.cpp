/*
 * Draws a progress dialog late and sparingly for a loop that calls Step() as it goes. The clock
 * starts with the object, and a call that comes too early or too soon after the last update
 * returns before it touches a widget.
 */
#include "BatchProgress.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace {
qint64 showAfterMs = 500;
qint64 updateEveryMs = 100;
} // namespace

BatchProgress::BatchProgress(QWidget* parent, const QString& label, int total, Mode mode)
    : parent_(parent), label_(label), total_(total), mode_(mode) {
    clock_.start();
}

BatchProgress::~BatchProgress() = default;

void BatchProgress::SetTiming(qint64 showAfter, qint64 updateEvery) {
    showAfterMs = showAfter;
    updateEveryMs = updateEvery;
}

bool BatchProgress::Cancelled() const {
    return dialog_ && dialog_->wasCanceled();
}

void BatchProgress::Step(int done) {
    const qint64 now = clock_.elapsed();
    // With the default timing a call at 499 ms does nothing, one at 500 ms creates the dialog, and
    // the next to draw comes at 600 ms or later.
    if (now < showAfterMs || (dialog_ && now - lastUpdate_ < updateEveryMs))
        return;
    lastUpdate_ = now;
    if (!dialog_) {
        const QString cancel =
            mode_ == Cancellable ? QCoreApplication::translate("BatchProgress", "取消") : QString();
        dialog_ = std::make_unique<QProgressDialog>(label_, cancel, 0, total_, parent_);
        dialog_->setObjectName(QStringLiteral("BatchProgress"));
        dialog_->setWindowModality(Qt::WindowModal);
        if (mode_ == Uninterruptible)
            dialog_->setCancelButton(nullptr);
        // Step() has already done the waiting. Without the next two lines the dialog would reset
        // and hide itself once `done` reaches total_.
        dialog_->setMinimumDuration(0);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
    }
    dialog_->setValue(done);
    // The dialog is window-modal, so this lets the window paint but takes no clicks.
    QCoreApplication::processEvents();
}
