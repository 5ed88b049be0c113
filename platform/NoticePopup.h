#pragma once

#include <QWidget>

class QPropertyAnimation;
class QTimer;

namespace platform {

// The new-version popup: a small window that slides in at the corner of the screen's work area
// next to the task bar, stays ten seconds and slides away. It never takes the focus; a click
// closes it.
class NoticePopup : public QWidget {
    Q_OBJECT

public:
    explicit NoticePopup(QWidget* parent = nullptr);
    QString Title() const { return title_; }
    QString Text() const { return text_; }
    void SetText(const QString& text);
    // Slides in and starts the ten seconds.
    void Popup();
    static constexpr int kTimeoutMs = 10000;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SlideAway();
    QRect Shown() const;  // where it rests
    QRect Hidden() const; // below the work area's edge

    QString title_ = tr("版本提醒");
    QString text_ = tr("发现新版本点击下载");
    bool hover_ = false;
    QTimer* stay_;
    QPropertyAnimation* slide_;
};

} // namespace platform
