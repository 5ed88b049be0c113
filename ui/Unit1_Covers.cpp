// Covers in the window: the editor's thumbnail of its file's cover.

#include "Unit1.h"

#include "Covers.h"

#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QPixmap>

void TForm1::ClearCover() {
    ImgCover->clear();
    ImgCover->setToolTip(QString());
}

// Clearing first means no early return can leave the previous file's picture or tooltip behind.
// The reason in `unread` is dropped: a file that cannot be read shows the same text as one without
// a cover.
void TForm1::ShowCover(const QByteArray& path) {
    ClearCover();
    core::Reason unread;
    const std::optional<std::vector<core::Picture>> pictures =
        FSongFiles->Pictures(path.toStdString(), unread);
    const std::optional<std::size_t> cover = pictures ? core::CoverIndex(*pictures) : std::nullopt;
    if (!cover) {
        ImgCover->setText(tr("无封面"));
        return;
    }
    const core::Picture& picture = (*pictures)[*cover];
    const songtidy::tags::ImageInfo info = songtidy::tags::ReadImageInfo(picture.data);
    // Decoded at the thumbnail's size, not at the scan's.
    QByteArray bytes =
        QByteArray::fromRawData(picture.data.data(), static_cast<qsizetype>(picture.data.size()));
    // `bytes` borrows picture.data without copying it, so `pictures` must stay alive and unchanged
    // until the reader is done.
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    const QSize box = ImgCover->contentsRect().size();
    // A 1000 × 500 picture in a 100 × 100 box is decoded at 100 × 50. Without a known size it is
    // decoded in full and fitted by the scaling below.
    if (info.width > 0 && info.height > 0)
        reader.setScaledSize(QSize(static_cast<int>(info.width), static_cast<int>(info.height))
                                 .scaled(box, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    const QString size = QLocale().formattedDataSize(static_cast<qint64>(picture.data.size()));
    // A picture that decoded still counts as damaged when ReadImageInfo flags it or finds no type.
    if (image.isNull() || info.damaged || info.mime.empty()) {
        ImgCover->setText(tr("封面损坏"));
        ImgCover->setToolTip(
            tr("封面图片无法显示（%1）；共 %2 张图片").arg(size).arg(pictures->size()));
        return;
    }
    ImgCover->setPixmap(
        QPixmap::fromImage(image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // The tooltip gives the size from the picture's own data, not the thumbnail's.
    ImgCover->setToolTip(tr("封面：%1 × %2 像素，%3；共 %4 张图片")
                             .arg(info.width)
                             .arg(info.height)
                             .arg(size)
                             .arg(pictures->size()));
}
