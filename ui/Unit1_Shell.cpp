// Hand-overs to the desktop: web search, opening files and folders, properties, status-bar links.

#include "Unit1.h"

#include "Links.h"

#include <QLineEdit>
#include <QTreeView>

namespace {

QUrl AddressUrl(const std::string& address) {
    return QUrl::fromEncoded(QByteArray::fromStdString(address), QUrl::StrictMode);
}

} // namespace

void TForm1::SetShell(std::unique_ptr<platform::Shell> shell) {
    FShell = std::move(shell);
}

int TForm1::SelectedRow() const {
    const std::vector<int> rows = SelectedRows();
    return rows.empty() ? -1 : rows.front();
}

void TForm1::WebSearch(const QString& text) {
    // The service reads the query in GBK when no other encoding is named; GB18030 gives the
    // same bytes for every GBK character and still encodes the rest. Percent-encoding keeps
    // "&", "#" and blanks part of the search.
    static const core::CodePage gbk("GB18030");
    FShell->Open(AddressUrl(core::SearchAddress(FLinks, gbk.Encode(text.toStdU16String()))));
}

void TForm1::ImageBaiduClick() {
    if (!EdtSearch->text().isEmpty())
        WebSearch(EdtSearch->text());
}

void TForm1::N8Click() {
    const int row = SelectedRow();
    WebSearch(row >= 0 ? RowCaption(row) : windowTitle());
}

void TForm1::N1Click() {
    const int row = SelectedRow();
    if (row >= 0) {
        const QByteArray path = RowPath(row);
        FShell->Open(FileUrl(path.left(path.lastIndexOf('/') + 1)));
    }
}

void TForm1::N2Click() {
    const int row = SelectedRow();
    if (row >= 0)
        FShell->Open(FileUrl(RowPath(row)));
}

void TForm1::N3Click() {
    const int row = SelectedRow();
    if (row >= 0)
        FShell->ShowFileProperties(FileUrl(RowPath(row)), this);
}

bool TForm1::ShowFileProperties(const QString& path) {
    return FShell->ShowFileProperties(QUrl::fromLocalFile(path), this);
}

void TForm1::StatusBarClick(int x) {
    switch (TStatusBar::PanelAt(x)) {
    case 0:
        FShell->Open(AddressUrl(core::ProductPageAddress(FLinks)));
        break;
    case 1:
        FShell->Open(AddressUrl(core::FeedbackMailAddress(FLinks)));
        break;
    default: {
        // The link comes from a page fetched over plain http, which anyone on the way can
        // change: only a web address is opened, never a file, a program or another scheme.
        if (FNoticeLink.isEmpty())
            break;
        QUrl link(FNoticeLink, QUrl::StrictMode);
        const QString scheme = link.scheme().toLower();
        if (link.isValid() && (scheme == u"http" || scheme == u"https") && !link.host().isEmpty())
            FShell->Open(link);
        break;
    }
    }
}
