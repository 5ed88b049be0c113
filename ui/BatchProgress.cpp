#include "BatchProgress.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace {
constexpr qint64 kShowAfterMs = 500;
constexpr qint64 kUpdateEveryMs = 100;
} // namespace

BatchProgress::BatchProgress(QWidget* parent, const QString& label, int total)
    : parent_(parent), label_(label), total_(total) {
    clock_.start();
}

BatchProgress::~BatchProgress() = default;

void BatchProgress::Step(int done) {
    const qint64 now = clock_.elapsed();
    if (now < kShowAfterMs || now - lastUpdate_ < kUpdateEveryMs)
        return;
    lastUpdate_ = now;
    if (!dialog_) {
        dialog_ = std::make_unique<QProgressDialog>(label_, QString(), 0, total_, parent_);
        dialog_->setObjectName(QStringLiteral("BatchProgress"));
        dialog_->setWindowModality(Qt::WindowModal);
        dialog_->setCancelButton(nullptr);
        dialog_->setMinimumDuration(0);
        dialog_->setAutoClose(false);
    }
    dialog_->setValue(done);
    // The dialog is window-modal, so this lets the window paint but takes no clicks.
    QCoreApplication::processEvents();
}
