/*
 * Shows a notice that slides up from below the work area, waits, and slides back down. Popup()
 * starts the slide and the single-shot timer; the timer calls SlideAway(), which hides the window
 * once the animation ends. Both directions share one animation object, so each stops it and sets
 * new end points before starting it. Hovering only changes how the text is painted; the timer runs
 * on.
 */
#include "NoticePopup.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

namespace platform {

namespace {
const QColor kGradientTop(153, 204, 255); // the Windows colour value 16764057
constexpr int kSlideMs = 400;
} // namespace

NoticePopup::NoticePopup(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus),
      stay_(new QTimer(this)), slide_(new QPropertyAnimation(this, "geometry", this)) {
    setObjectName(QStringLiteral("MSNVersion"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(258, 165);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    stay_->setSingleShot(true);
    stay_->setInterval(kTimeoutMs);
    connect(stay_, &QTimer::timeout, this, &NoticePopup::SlideAway);
    slide_->setDuration(kSlideMs);
}

void NoticePopup::SetText(const QString& text) {
    text_ = text;
    update();
}

QRect NoticePopup::Shown() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    // QRect::right() and bottom() name the last pixel inside, hence the + 1 below. With a work
    // area of 1920 by 1040 at the origin, the popup's corner is at x = 1920 - 258 = 1662 and y =
    // 1040 - 165 - 2 = 873.
    QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Offsets from the work area's corner: 0 across, 2 up.
    return QRect(area.right() + 1 - width(), area.bottom() + 1 - height() - 2, width(), height());
}

QRect NoticePopup::Hidden() const {
    QRect rest = Shown();
    // For a resting top of 873 the bottom is 1037, so the hidden top is 1040, the first row below
    // the work area.
    return QRect(rest.left(), rest.bottom() + 3, rest.width(), rest.height());
}

void NoticePopup::Popup() {
    slide_->stop();
    // An interrupted SlideAway() leaves its connection to hide() waiting; without this the popup
    // would vanish as soon as it had slid in.
    disconnect(slide_, &QPropertyAnimation::finished, this, nullptr);
    setGeometry(Hidden());
    show();
    slide_->setStartValue(Hidden());
    slide_->setEndValue(Shown());
    slide_->start();
    stay_->start();
}

void NoticePopup::SlideAway() {
    slide_->stop();
    // Starts from where the window is now, so a slide cut short does not jump.
    slide_->setStartValue(geometry());
    slide_->setEndValue(Hidden());
    connect(slide_, &QPropertyAnimation::finished, this, &QWidget::hide, Qt::SingleShotConnection);
    slide_->start();
}

void NoticePopup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, kGradientTop);
    gradient.setColorAt(1, Qt::white);
    p.fillRect(rect(), gradient);
    p.setPen(QColor(120, 160, 210));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so it is shrunk
    // to stay inside the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));

    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                      QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(12);
    QFont titleFont = font;
    titleFont.setBold(true);
    p.setFont(titleFont);
    p.setPen(Qt::red);
    p.drawText(QRect(8, 6, width() - 16, 18), Qt::AlignLeft | Qt::AlignVCenter, title_);

    if (hover_) {
        font.setBold(true);
        font.setUnderline(true);
    }
    p.setFont(font);
    p.setPen(hover_ ? QColor(Qt::blue) : QColor(Qt::black));
    p.drawText(QRect(10, 28, width() - 20, height() - 36), Qt::AlignCenter | Qt::TextWordWrap,
               text_);
}

void NoticePopup::enterEvent(QEnterEvent*) {
    hover_ = true;
    update();
}

void NoticePopup::leaveEvent(QEvent*) {
    hover_ = false;
    update();
}

void NoticePopup::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        stay_->stop();
        slide_->stop();
        hide();
    }
}

} // namespace platform
