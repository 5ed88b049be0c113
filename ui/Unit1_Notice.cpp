// The online notice: the notice page polled every ten seconds (after a failed request twice as
// long as before, up to ten minutes), the status bar's third panel and the new-version popup.

#include "Unit1.h"

#include "CodePage.h"
#include "Links.h"
#include "NoticePage.h"
#include "NoticePopup.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace {

// What is read of a notice page, and what is kept of its text: the page uses four lines.
constexpr qint64 kNoticeCap = 256 * 1024;
constexpr std::size_t kNoticeLines = 64;
constexpr std::size_t kNoticeLineLength = 1024;
// The poll's interval, and the longest it grows to while the page cannot be had.
constexpr int kNoticeInterval = 10 * 1000;
constexpr int kNoticeIntervalMax = 10 * 60 * 1000;

} // namespace

QString TForm1::NoticePageAddress() const {
    return QString::fromStdString(core::NoticePageAddress(FLinks, GetBuildNumber()));
}

void TForm1::TimeadsTimer() {
    if (!FNoticesOn)
        return;
    // The fetch still running is abandoned: only the newest one may apply its page.
    if (QNetworkReply* old = std::exchange(FNoticeReply, nullptr)) {
        old->disconnect(this);
        old->abort();
        old->deleteLater();
    }
    QNetworkRequest request{QUrl(NoticePageAddress())};
    // A redirect is not followed: only the notice page's own address is taken.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(Timeads->interval());
    FNoticeReply = FNetwork->get(request);
    // The page is a few lines: a bigger one is abandoned as soon as it passes the cap, without
    // being kept. The reply's own buffer holds no more than twice the cap meanwhile (room past
    // the cap, so a reply that stops at its buffer's edge is still seen to pass it).
    QNetworkReply* reply = FNoticeReply;
    reply->setReadBufferSize(2 * kNoticeCap);
    auto tooBig = [reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (reply->bytesAvailable() > kNoticeCap ||
            (length.isValid() && length.toLongLong() > kNoticeCap))
            reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, tooBig);
    connect(reply, &QNetworkReply::readyRead, this, tooBig);
    connect(FNoticeReply, &QNetworkReply::finished, this, Guard(&TForm1::OnNoticeDownloadComplete));
}

void TForm1::OnNoticeDownloadComplete() {
    QNetworkReply* reply = std::exchange(FNoticeReply, nullptr);
    if (reply == nullptr)
        return;
    reply->deleteLater();

    // 1. Take the page when it is the notice page itself.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool taken = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300 &&
                       reply->url() == QUrl(NoticePageAddress()) &&
                       reply->bytesAvailable() <= kNoticeCap;
    // A server that does not answer is asked less and less often; one that does, every ten
    // seconds again.
    Timeads->setInterval(taken ? kNoticeInterval
                               : std::min(Timeads->interval() * 2, kNoticeIntervalMax));
    if (taken) {
        const QByteArray body = reply->read(kNoticeCap + 1);
        const std::string contentType =
            reply->header(QNetworkRequest::ContentTypeHeader).toString().toStdString();
        const std::string_view bytes(body.constData(), static_cast<std::size_t>(body.size()));
        const core::CodePage charset(core::PageCharset(contentType, bytes));
        std::u16string text = charset.Decode(bytes);
        // A browser shows a plain-text page as it stands, and an HTML page as its body's text.
        if (!QString::fromStdString(contentType).trimmed().startsWith(u"text/plain"))
            text = core::HtmlToText(text);
        memads->setPlainText(
            QString::fromStdU16String(core::BoundedLines(text, kNoticeLines, kNoticeLineLength)));
    }
    ApplyNotice();
    emit NoticeChecked();
}

void TForm1::ApplyNotice() {
    // 2. to 4. Apply the last page taken, this one or an earlier one.
    const std::vector<std::u16string> lines =
        core::SplitLines(memads->toPlainText().toStdU16String());
    if (lines.empty()) {
        FNoticeLink.clear();
        return;
    }
    const std::optional<int> newest = core::NewestBuild(lines);
    if (FShowVersionOnce && newest && *newest > GetBuildNumber() && lines.size() > 3) {
        FShowVersionOnce = false;
        MSNVersion->SetText(QString::fromStdU16String(lines[3]));
        MSNVersion->Popup();
    }
    const core::Notice notice = core::ParseNoticeLine(lines[0]);
    StatusBar->SetPanelText(2, QString::fromStdU16String(notice.text));
    FNoticeLink = QString::fromStdU16String(notice.link);
}
