// The notice feed against a real HTTP server on 127.0.0.1, and the hand-overs to the desktop
// recorded through the shell seam.

#include "Application.h"
#include "FormTestSupport.h"
#include "NoticePopup.h"
#include "NoticeServer.h"
#include "Shell.h"

#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace form_test;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Runs the real window against a local HTTP server and checks what a fetched page does to the
// status bar, the stored link, the popup, the memo and the poll timer. A feed test sets the answer
// for kPage, builds a FeedWindow on that server and calls Tick, which starts one fetch and waits
// for NoticeChecked. The server has to exist before the window, because its port goes into the
// settings that the window reads when it is built. What the window hands to the desktop ends up in
// two lists that FeedWindow shares with its RecordingShell, so clicks and menu actions are checked
// without opening anything.
const QByteArray kPage = "/qysoft/softurl/SongTidyads.asp?id=90";
// Expected between "sr=" and "&tn=" in the search address. That address is compared as a whole, so
// the length of 40 counts as well as the characters.
const QString kReferral(40, u'0');

// Notes each hand-over instead of performing it. The form takes ownership of the shell through a
// unique_ptr, so the lists are held by shared_ptr: the test can still read them after giving the
// shell away.
class RecordingShell : public platform::Shell {
public:
    explicit RecordingShell(std::shared_ptr<QList<QUrl>> opened,
                            std::shared_ptr<QStringList> properties)
        : opened_(std::move(opened)), properties_(std::move(properties)) {}
    void Open(const QUrl& url) override { opened_->append(url); }
    // Answers true, so the form sees the properties as shown. The path is stored as a local file
    // name, which lets tests compare it with the names they wrote to disk.
    bool ShowFileProperties(const QUrl& file, QWidget*) override {
        properties_->append(file.toLocalFile());
        return true;
    }

private:
    std::shared_ptr<QList<QUrl>> opened_;
    std::shared_ptr<QStringList> properties_;
};

// A window whose product site is the test server and whose shell is recorded.
struct FeedWindow {
    // The order matters: the settings are written first because the window reads them while it is
    // being built, and the shell is replaced before a test can trigger a hand-over. Both lists are
    // declared after the window, yet their default initialisers run before this body, so they are
    // not null when the shell copies them.
    explicit FeedWindow(const NoticeServer& server) {
        settings.Write("[Form]\nProductHost=http://127.0.0.1:" + std::to_string(server.Port()) +
                       "\nSearchHost=search.test\n");
        window = std::make_unique<Window>();
        form()->SetShell(std::make_unique<RecordingShell>(opened, properties));
    }
    TForm1* form() const { return window->form.get(); }
    // One tick of the notice timer, waiting until its page was applied.
    bool Tick() {
        // The spy must be connected before the tick starts. wait() counts only signals that arrive
        // after it is called, so Tick relies on the answer coming through the event loop and not
        // from inside TimeadsTimer. It returns false if nothing was reported within five seconds.
        QSignalSpy checked(form(), &TForm1::NoticeChecked);
        form()->TimeadsTimer();
        return checked.wait(5000);
    }
    // Members are destroyed in reverse order, so the window goes before the settings it was built
    // from. The shell keeps its own references to the lists, so they stay alive until the form has
    // gone too.
    Settings settings;
    std::unique_ptr<Window> window;
    std::shared_ptr<QList<QUrl>> opened = std::make_shared<QList<QUrl>>();
    std::shared_ptr<QStringList> properties = std::make_shared<QStringList>();
};

// The default type names no charset, so a test that passes only a body also leaves the encoding
// for the window to work out.
NoticeServer::Response Page(const QByteArray& body, const QByteArray& type = "text/html") {
    NoticeServer::Response r;
    r.body = body;
    r.contentType = type;
    return r;
}

QString Panel(TForm1* f) {
    return f->StatusBar->PanelText(2);
}

} // namespace

class TestNotice : public QObject {
    Q_OBJECT

private slots:
    void pages_data() {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("popup"); // empty: none
        QTest::newRow("notice and newer build")
            << QByteArray("text/html")
            << QByteArray("<html><body>Hello@http://x.test/a<br>-<br>91<br>New build</body></html>")
            << "Hello"
            << "http://x.test/a"
            << "New build";
        QTest::newRow("same build")
            << QByteArray("text/html")
            << QByteArray("<body>Hi@http://x.test/<br>-<br>90<br>no</body>") << "Hi"
            << "http://x.test/"
            << "";
        QTest::newRow("two @") << QByteArray("text/html")
                               << QByteArray("<body>A@http://u@x.test/<br>-<br>1</body>") << "A"
                               << "http://u@x.test/"
                               << "";
        QTest::newRow("leading @")
            << QByteArray("text/html") << QByteArray("<body>@http://x.test/b</body>") << ""
            << "http://x.test/b"
            << "";
        // Without an @ the whole line becomes the link and the panel stays empty. A link is
        // therefore not necessarily an address, which is why it has to be checked again when it is
        // clicked.
        QTest::newRow("no @") << QByteArray("text/html") << QByteArray("<body>just text</body>")
                              << ""
                              << "just text"
                              << "";
        QTest::newRow("GBK page, no charset named")
            << QByteArray("text/html")
            << QByteArray(
                   "<body>\xD0\xC2\xB0\xE6@http://x.test/<br>-<br>95<br>\xCF\xC2\xD4\xD8</body>")
            << "新版"
            << "http://x.test/"
            << "下载";
        QTest::newRow("UTF-8 page") << QByteArray("text/html; charset=utf-8")
                                    << QByteArray("<body>新版@http://x.test/</body>") << "新版"
                                    << "http://x.test/"
                                    << "";
        // The same layout with CRLF line ends. The exact comparison of link and popup text shows
        // that no carriage return may stay behind on a line.
        QTest::newRow("plain text page")
            << QByteArray("text/plain; charset=utf-8")
            << QByteArray("Plain@http://x.test/p\r\n-\r\n99\r\nPlain build\r\n") << "Plain"
            << "http://x.test/p"
            << "Plain build";
        QTest::newRow("line 2 not a number")
            << QByteArray("text/html")
            << QByteArray("<body>N@http://x.test/<br>-<br>soon<br>x</body>") << "N"
            << "http://x.test/"
            << "";
        // 99 is newer, but there is no text to show, so the popup must stay hidden instead of
        // appearing empty.
        QTest::newRow("newer build but no line 3")
            << QByteArray("text/html") << QByteArray("<body>N@http://x.test/<br>-<br>99</body>")
            << "N"
            << "http://x.test/"
            << "";
    }

    void pages() {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, body);
        QFETCH(QString, panel);
        QFETCH(QString, link);
        QFETCH(QString, popup);
        NoticeServer server;
        server.Set(kPage, Page(body, type));
        FeedWindow w(server);
        QVERIFY(w.Tick());
        // Exactly one request: building the window fetches nothing by itself, and a tick asks
        // once.
        QCOMPARE(server.Requests(kPage), 1);
        QCOMPARE(Panel(w.form()), panel);
        QCOMPARE(w.form()->NoticeLink(), link);
        QCOMPARE(w.form()->MSNVersion->isVisible(), !popup.isEmpty());
        if (!popup.isEmpty())
            QCOMPARE(w.form()->MSNVersion->Text(), popup);
    }

    // A page that never ends is abandoned once it passes the cap: the window goes on with the
    // last page it took, and what it read is bounded.
    void endlessPageAbandoned() {
        NoticeServer server;
        server.Set(kPage, Page("<body>Good@http://x.test/<br>-<br>90</body>"));
        FeedWindow w(server);
        QVERIFY(w.Tick());
        NoticeServer::Response endless;
        endless.endless = true;
        server.Set(kPage, endless);
        // Tick succeeds here too, because NoticeChecked is also emitted when a fetch is given up.
        // A true result therefore does not mean that a new page was taken; the panel and link
        // checks below decide that.
        QVERIFY(w.Tick());
        // The server learns of the closed connection on its own time, possibly after the signal,
        // so this has to be retried. The byte limit that follows is generous because the server
        // counts what it sent, including data still in socket buffers.
        QTRY_VERIFY(server.EndlessClosed());
        QVERIFY2(server.EndlessBytes() < 16 * 1024 * 1024,
                 qPrintable(QString::number(server.EndlessBytes())));
        QCOMPARE(Panel(w.form()), QStringLiteral("Good"));
        QCOMPARE(w.form()->NoticeLink(), QStringLiteral("http://x.test/"));

        // Over the cap with its length announced: not read at all.
        server.Set(kPage, Page("<body>Big@http://big.test/<br>" + QByteArray(300 * 1024, 'y')));
        QVERIFY(w.Tick());
        QCOMPARE(Panel(w.form()), QStringLiteral("Good"));
    }

    // Pages made to be slow to turn into text, or to lay out, are taken in a bounded form.
    void hostilePagesTakenBounded() {
        NoticeServer server;
        FeedWindow w(server);
        const QByteArray pages[] = {
            "<body>Amp@http://a.test/<br>" + QByteArray(200 * 1024, '&'),
            "<body>Script@http://s.test/<br>" + QByteArray("<script></script>").repeated(12000),
            "<body>" + QByteArray(200 * 1024, 'L') + "<br>line 1",
            "<body>" + QByteArray("x<br>").repeated(40000),
        };
        for (const QByteArray& page : pages) {
            server.Set(kPage, Page(page));
            QVERIFY(w.Tick());
            // The memo shows the page as text, so its lines reveal the limits: at most 64 lines of
            // at most 1024 characters, whatever the page held.
            const QStringList lines = w.form()->memads->toPlainText().split(u'\n');
            QVERIFY(!lines.isEmpty() && lines.size() <= 64);
            for (const QString& line : lines)
                QVERIFY(line.size() <= 1024);
        }
        // The last page has 40000 short lines in about 200 KB. Finding exactly 64 shows that it
        // was taken and cut, not refused as too large.
        QCOMPARE(w.form()->memads->toPlainText().split(u'\n').size(), 64);
    }

    void popupOncePerRun() {
        NoticeServer server;
        server.Set(kPage, Page("<body>A@http://x.test/<br>-<br>91<br>First</body>"));
        FeedWindow w(server);
        QVERIFY(w.Tick());
        QVERIFY(w.form()->MSNVersion->isVisible());
        QCOMPARE(w.form()->MSNVersion->Title(), QStringLiteral("版本提醒"));
        // Hidden by hand, so that a popup seen after the next tick could only have been shown
        // again. Build 92 is newer still, yet both the popup and its text stay as they were, while
        // the panel moves on to "B".
        w.form()->MSNVersion->hide();
        server.Set(kPage, Page("<body>B@http://x.test/<br>-<br>92<br>Second</body>"));
        QVERIFY(w.Tick());
        QVERIFY(!w.form()->MSNVersion->isVisible());
        QCOMPARE(w.form()->MSNVersion->Text(), QStringLiteral("First"));
        QCOMPARE(Panel(w.form()), QStringLiteral("B"));
    }

    // A redirect is not taken; the last page taken is applied again.
    void redirectNotTaken() {
        NoticeServer server;
        server.Set(kPage, Page("<body>Kept@http://x.test/kept</body>"));
        server.Set("/elsewhere", Page("<body>Moved@http://x.test/moved</body>"));
        FeedWindow w(server);
        QVERIFY(w.Tick());
        NoticeServer::Response redirect;
        redirect.status = 302;
        redirect.location = "http://127.0.0.1:" + QByteArray::number(server.Port()) + "/elsewhere";
        server.Set(kPage, redirect);
        // Overwrites the panel so that the old text has to be put back. Without this, "Kept" would
        // also be found if the window had simply done nothing.
        w.form()->StatusBar->SetPanelText(2, QStringLiteral("changed meanwhile"));
        QVERIFY(w.Tick());
        QCOMPARE(server.Requests("/elsewhere"), 0);
        QCOMPARE(Panel(w.form()), QStringLiteral("Kept"));
        QCOMPARE(w.form()->NoticeLink(), QStringLiteral("http://x.test/kept"));
    }

    // An empty page empties the link; the panel keeps its text.
    void emptyPage() {
        NoticeServer server;
        server.Set(kPage, Page("<body>Old@http://x.test/old</body>"));
        FeedWindow w(server);
        QVERIFY(w.Tick());
        server.Set(kPage, Page(""));
        QVERIFY(w.Tick());
        QCOMPARE(w.form()->NoticeLink(), QString());
        QCOMPARE(Panel(w.form()), QStringLiteral("Old"));
        QVERIFY(w.form()->memads->toPlainText().isEmpty());
    }

    // A page slower than a tick is abandoned: the newer fetch alone is applied.
    void slowPageAbandoned() {
        NoticeServer server;
        NoticeServer::Response slow = Page("<body>Slow@http://x.test/slow</body>");
        slow.delayMs = 1500;
        server.Set(kPage, slow);
        FeedWindow w(server);
        // This spy lives through the whole test, while Tick uses one of its own. It is what shows
        // that the abandoned fetch reports nothing, neither when it is dropped nor later.
        QSignalSpy checked(w.form(), &TForm1::NoticeChecked);
        w.form()->TimeadsTimer();
        // The slow request must have reached the server before the page is exchanged; otherwise
        // the first fetch could be given the fast page and nothing would be abandoned.
        QTRY_COMPARE(server.Requests(kPage), 1);
        server.Set(kPage, Page("<body>Fast@http://x.test/fast</body>"));
        QVERIFY(w.Tick());
        QTest::qWait(1800); // past the slow answer
        QCOMPARE(checked.count(), 1);
        QCOMPARE(Panel(w.form()), QStringLiteral("Fast"));
    }

    // A failed fetch still emits NoticeChecked. No page was taken earlier in this window, so there
    // is nothing to apply again and both link and panel stay empty.
    void unreachableServerLeavesTheWindowAlone() {
        NoticeServer server;
        FeedWindow w(server);
        w.settings.Write("[Form]\nProductHost=http://127.0.0.1:1\n");
        Window other; // reads the settings pointing at a closed port
        QSignalSpy checked(other.form.get(), &TForm1::NoticeChecked);
        other.form->TimeadsTimer();
        QVERIFY(checked.wait(5000));
        QCOMPARE(other.form->NoticeLink(), QString());
        QCOMPARE(other.form->StatusBar->PanelText(2), QString());
    }

    // After a failed request the poll waits twice as long, up to ten minutes; a page that comes
    // brings it back to ten seconds. Notices=0 turns the poll off: no request at all.
    void pollBacksOffAndCanBeTurnedOff() {
        NoticeServer server;
        server.Set(kPage, Page("Hello@http://x.test/a\n-\n90\n-", "text/plain"));
        // Built before the settings are rewritten, so this window keeps the address of the live
        // server while the windows created below read the later settings.
        FeedWindow w(server);
        w.settings.Write("[Form]\nProductHost=http://127.0.0.1:1\n");
        {
            Window down; // a closed port
            QTimer* timer = down.form->findChild<QTimer*>(QStringLiteral("Timeads"));
            std::vector<int> intervals;
            // Ticks are called directly, so the test never sits through an interval. Starting from
            // 10000 ms each failure doubles it: 20000, 40000 and so on to 320000; the next would
            // be 640000 and is held at 600000.
            for (int i = 0; i < 8; ++i) {
                QSignalSpy checked(down.form.get(), &TForm1::NoticeChecked);
                down.form->TimeadsTimer();
                QVERIFY(checked.wait(5000));
                intervals.push_back(timer->interval());
            }
            QCOMPARE(intervals, (std::vector<int>{20000, 40000, 80000, 160000, 320000, 600000,
                                                  600000, 600000}));
        }
        QTimer* timer = w.form()->findChild<QTimer*>(QStringLiteral("Timeads"));
        // Set to the longest wait by hand, so that the fall to 10000 after one good page is a
        // visible change.
        timer->setInterval(600000);
        QVERIFY(w.Tick()); // the test server answers
        QCOMPARE(timer->interval(), 10000);

        w.settings.Write("[Form]\nProductHost=http://127.0.0.1:" + std::to_string(server.Port()) +
                         "\nNotices=0\n");
        Window off;
        QVERIFY(!off.form->findChild<QTimer*>(QStringLiteral("Timeads"))->isActive());
        off.form->TimeadsTimer(); // a tick all the same: nothing is asked
        // A request under way shows up as a QNetworkReply somewhere below the form in the object
        // tree. The same search on the window with notices on must find one, which proves that an
        // empty result here means something.
        QVERIFY(off.form->findChildren<QNetworkReply*>().isEmpty());
        w.form()->TimeadsTimer(); // while the window with notices on asks
        QVERIFY(!w.form()->findChildren<QNetworkReply*>().isEmpty());
    }

    // The words are encoded as GBK and then percent-escaped. A blank becomes %20, not a plus, and
    // a typed plus becomes %2B, so "1+1=2" reaches the search as "1%2B1%3D2".
    void webSearchAddresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("word");
        QTest::newRow("ampersand, hash and blanks") << "a&b #c d"
                                                    << "a%26b%20%23c%20d";
        QTest::newRow("Chinese in GBK") << "忐忑"
                                        << "%EC%FE%EC%FD";
        QTest::newRow("plus and equals") << "1+1=2"
                                         << "1%2B1%3D2";
    }

    void webSearchAddresses() {
        QFETCH(QString, text);
        QFETCH(QString, word);
        NoticeServer server;
        FeedWindow w(server);
        w.form()->EdtSearch->setText(text);
        w.form()->show();
        QTest::mouseClick(w.form()->ImageBaidu, Qt::LeftButton);
        QCOMPARE(w.opened->size(), 1);
        // Compares the encoded form of the whole address, which would reveal an escape being
        // escaped again, such as %26 turning into %2526.
        QCOMPARE(QString::fromLatin1(w.opened->at(0).toEncoded()),
                 "https://search.test/baidu?sr=" + kReferral + "&tn=qingyou_cb&word=" + word +
                     "&bar=7");
    }

    // Return in the year box searches for what is in the search box, and the year is left alone.
    // With the search box empty, Return opens nothing, so the count stays at 1.
    void enterSearchesTheSearchBox() {
        NoticeServer server;
        FeedWindow w(server);
        TForm1* f = w.form();
        f->show();
        f->EdtSearch->setText(QStringLiteral("song"));
        f->EdtYear->setText(QStringLiteral("1999"));
        QTest::keyClick(f->EdtYear, Qt::Key_Return);
        QCOMPARE(w.opened->size(), 1);
        QVERIFY(w.opened->at(0).toString().contains(QStringLiteral("word=song&")));
        QCOMPARE(f->EdtYear->text(), QStringLiteral("1999"));
        QTest::keyClick(f->EdtYear, Qt::Key_A); // other keys do nothing
        QCOMPARE(w.opened->size(), 1);
        f->EdtSearch->clear();
        QTest::keyClick(f->EdtSearch, Qt::Key_Return);
        QCOMPARE(w.opened->size(), 1);
    }

    void menuActions() {
        NoticeServer server;
        FeedWindow w(server);
        TForm1* f = w.form();
        TempDir dir;
        WriteMp3(dir / "a b&c.mp3", "t", "a", "b");
        WriteMp3(dir / "second.mp3", "t", "a", "b");
        w.window->dialogs->files = QStringList{Q(dir / "a b&c.mp3"), Q(dir / "second.mp3")};
        f->BtnAddfileClick();

        // Nothing selected: the file actions do nothing, the search takes the caption.
        f->N1Click();
        f->N2Click();
        f->N3Click();
        QVERIFY(w.opened->isEmpty() && w.properties->isEmpty());
        f->N8Click();
        QVERIFY(w.opened->at(0).toString().contains(QStringLiteral("1.2.2.90&bar=7")));
        // The first character of the caption may arrive as UTF-8 or as GBK bytes; either form is
        // accepted here.
        QVERIFY(w.opened->at(0).toEncoded().contains("%E9%9D%92") ||
                w.opened->at(0).toEncoded().contains("%C7%E0")); // 青 in GBK: C7E0

        // Row 1 is selected before row 0, yet all results below belong to row 0, the first file.
        // The four calls after this give three opened addresses and one entry in the properties
        // list.
        SelectRow(f, 1);
        SelectRow(f, 0);
        w.opened->clear();
        f->N8Click();
        f->N1Click();
        f->N2Click();
        f->N3Click();
        QCOMPARE(w.opened->size(), 3);
        QVERIFY(w.opened->at(0).toEncoded().contains("word=a%20b%26c.mp3&"));
        // The folder address ends in a slash. QUrl compares the path exactly, so dropping the
        // slash in the form would fail here.
        QCOMPARE(w.opened->at(1), QUrl::fromLocalFile(Q(dir.path()) + "/"));
        QCOMPARE(w.opened->at(2), QUrl::fromLocalFile(Q(dir / "a b&c.mp3")));
        QCOMPARE(*w.properties, QStringList{Q(dir / "a b&c.mp3")});
    }

    // Clicks on both sides of each panel edge: x up to 87 opens the product page, 88 to 249 the
    // mail address, and from 250 on the notice link, which does nothing until a page has brought
    // one.
    void statusBarLinks() {
        NoticeServer server;
        server.Set(kPage, Page("<body>Notice@https://x.test/n</body>"));
        FeedWindow w(server);
        TForm1* f = w.form();
        f->show();
        auto click = [&](int x) {
            QTest::mouseClick(f->StatusBar, Qt::LeftButton, {}, QPoint(x, 5));
        };
        click(87);
        click(88);
        click(249);
        click(250); // no notice yet: nothing
        QCOMPARE(w.opened->size(), 3);
        QCOMPARE(
            w.opened->at(0).toString(),
            QStringLiteral("http://127.0.0.1:%1/qysoft/softurl/SongTidy.htm").arg(server.Port()));
        const QByteArray mail = w.opened->at(1).toEncoded();
        // The subject is percent-encoded as UTF-8, unlike the search words, which go out as GBK.
        QVERIFY2(mail.startsWith("mailto:help@example.org?subject=%E9%9D%92%E6%9F%9A"), mail);
        QVERIFY(mail.endsWith("&cc="));
        QCOMPARE(w.opened->at(2), w.opened->at(1));

        QVERIFY(w.Tick());
        click(400);
        QCOMPARE(w.opened->size(), 4);
        QCOMPARE(w.opened->at(3), QUrl(QStringLiteral("https://x.test/n")));
    }

    // The link comes over plain http: only web addresses are opened from it.
    void noticeLinkMustBeAWebAddress_data() {
        QTest::addColumn<QByteArray>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("file") << QByteArray("file:///etc/passwd") << false;
        QTest::newRow("program path") << QByteArray("/usr/bin/xterm") << false;
        QTest::newRow("other scheme") << QByteArray("smb://host/share") << false;
        QTest::newRow("javascript") << QByteArray("javascript:alert(1)") << false;
        QTest::newRow("http") << QByteArray("http://x.test/ok") << true;
        QTest::newRow("HTTPS upper case") << QByteArray("HTTPS://x.test/ok") << true;
    }

    void noticeLinkMustBeAWebAddress() {
        QFETCH(QByteArray, link);
        QFETCH(bool, opened);
        NoticeServer server;
        server.Set(kPage, Page("<body>N@" + link + "</body>"));
        FeedWindow w(server);
        QVERIFY(w.Tick());
        QCOMPARE(w.form()->NoticeLink(), QString::fromLatin1(link));
        w.form()->StatusBarClick(300);
        QCOMPARE(w.opened->size(), opened ? 1 : 0);
    }

    // With no file manager on the session bus the properties cannot be shown.
    void propertiesWithoutAFileManager() {
        // A plain Window without the recording shell, so the call goes to the real one and has to
        // report false when the desktop does not answer.
        Settings settings;
        Window w;
        QVERIFY(!w.form->ShowFileProperties(QStringLiteral("/tmp")));
    }

    // The popup must not take the focus from what the user is doing, hence the attribute and the
    // window flag. Its position is retried because it may settle only after it is shown; in the
    // end its lower edge must lie above that of the usable screen area. A click closes it.
    void popupLook() {
        platform::NoticePopup popup;
        popup.SetText(QStringLiteral("发现新版本点击下载"));
        popup.Popup();
        QVERIFY(popup.isVisible());
        QCOMPARE(popup.size(), QSize(258, 165));
        QVERIFY(popup.testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(popup.windowFlags() & Qt::WindowDoesNotAcceptFocus);
        QTRY_VERIFY(popup.geometry().bottom() < popup.screen()->availableGeometry().bottom());
        QTest::mouseClick(&popup, Qt::LeftButton);
        QVERIFY(!popup.isVisible());
    }
};

// The variable is set before the tests start, since a bus connection is made from the environment
// as it is at that moment.
int main(int argc, char** argv) {
    // No session bus: the desktop's file manager cannot be reached from these tests.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/songtidy-test-bus");
    return form_test::RunWindowTests<TestNotice>(argc, argv);
}

#include "test_notice.moc"
