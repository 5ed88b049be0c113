// The real window, offscreen: start-up, settings, adding files, clearing, the context menu.

#include "Application.h"
#include "FormTestSupport.h"
#include "Online.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <sys/stat.h>

using namespace form_test;
using namespace testing_support;
namespace fs = std::filesystem;

// Drives a real TForm1 without a user: each slot acts on the window through clicks, handler calls
// or drop events, then checks rows, editor fields and buttons. Where Settings is used, it is set
// up before the Window, because the form takes its position, search text and code page from there
// at start-up. File and folder dialogs are answered from w.dialogs, which has to be filled before
// the add command runs, and message boxes are recorded by a BoxAnswerer that must already be alive
// when the box appears. QTest runs a slot once for each row of the _data slot that shares its
// name.
class TestForm : public QObject {
    Q_OBJECT

private:
    // Drops these paths on the window as a file manager would.
    static void MakeFifo(const fs::path& path) { QCOMPARE(::mkfifo(path.c_str(), 0644), 0); }

    // Sends the two events of a drop, enter and then drop, straight to the form. sendEvent returns
    // only after the handler has finished, so the caller can check rows and boxes at once, and the
    // mime data on this stack frame outlives both events.
    static void Drop(TForm1* form, const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        QMimeData data;
        data.setUrls(urls);
        QPoint at(100, 100);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form, &enter);
        // In a real drag a refused enter means no drop follows, but sendEvent would deliver one
        // anyway, so acceptance is checked here. A failed QVERIFY returns from this helper only;
        // the calling test records the failure and runs on.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form, &drop);
    }

    // Looks the action up by object name under the popup menu. findChild gives null for an unknown
    // name and the callers use the result directly, so a renamed action crashes the test instead
    // of failing a check.
    static QAction* Item(TForm1* form, const char* name) {
        return form->PopupMenu2->findChild<QAction*>(QString::fromLatin1(name));
    }

private slots:
    // A null ini means that no settings are written at all, which is a different case from
    // settings that hold an empty value.
    void startup_data() {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<QString>("search");
        QTest::newRow("first run") << QString() << QPoint(200, 200) << QStringLiteral("风儿阵阵吹");
        // The keys are judged one by one: the bad left falls back to 200 while the good top of 30
        // is kept.
        QTest::newRow("left not a number") << QStringLiteral("[Form]\nleft=abc\ntop=30\n")
                                           << QPoint(200, 30) << QStringLiteral("风儿阵阵吹");
        // Hexadecimal is read with either case of the prefix: 0x64 is 6 * 16 + 4 = 100 and 0X10 is
        // 16.
        QTest::newRow("hexadecimal") << QStringLiteral("[Form]\nleft=0x64\ntop=0X10\n")
                                     << QPoint(100, 16) << QStringLiteral("风儿阵阵吹");
        // A key that is present but empty gives an empty search text; the default text is only for
        // a missing key.
        QTest::newRow("empty search text")
            << QStringLiteral("[Form]\nSearchmp3=\n") << QPoint(200, 200) << QString();
        // The saved position is taken as it stands and is not pulled back onto a screen.
        QTest::newRow("off every screen") << QStringLiteral("[Form]\nleft=-5000\ntop=90000\n")
                                          << QPoint(-5000, 90000) << QStringLiteral("风儿阵阵吹");
    }

    void startup() {
        QFETCH(QString, ini);
        QFETCH(QPoint, position);
        QFETCH(QString, search);
        Settings settings;
        // Tests for null, not for empty, so that a row with an empty but non-null ini would still
        // be written out.
        if (!ini.isNull())
            settings.Write(ini.toStdString());
        Window w;
        TForm1* f = w.form.get();
        QCOMPARE(f->pos(), position);
        QCOMPARE(f->EdtSearch->text(), search);
        QCOMPARE(f->EdtSearch->toolTip(), QStringLiteral("百度搜索:") + search);
        QCOMPARE(f->windowTitle(), QStringLiteral("青柚MP3批量更名1.2.2.90"));
        // The build number is the last part of the version in the title, 1.2.2.90.
        QCOMPARE(TForm1::GetBuildNumber(), 90);
    }

    void initialState() {
        Settings settings;
        Window w;
        TForm1* f = w.form.get();
        QCOMPARE(f->size(), QSize(669, 461));
        QCOMPARE(f->minimumSize(), QSize(669, 461)); // and it may grow from there
        QVERIFY(f->BtnAddfile->isEnabled());
        QVERIFY(f->BtnAddfolder->isEnabled());
        // The casts give the braced list a single element type, which the range-for needs to
        // deduce it from different widget classes.
        for (QWidget* off :
             {static_cast<QWidget*>(f->BtnSave), static_cast<QWidget*>(f->BtnBatch),
              static_cast<QWidget*>(f->BtnRename), static_cast<QWidget*>(f->ComboGenreID)})
            QVERIFY2(!off->isEnabled(), qPrintable(off->objectName()));
        // One blank entry comes first and 148 genres follow, so genre number g sits at entry g +
        // 1: Blues, number 0, is entry 1 and Synthpop, number 147, is entry 148.
        QCOMPARE(f->ComboGenreID->count(), 149);
        QCOMPARE(f->ComboGenreID->itemText(0), QString());
        QCOMPARE(f->ComboGenreID->itemText(1), QStringLiteral("Blues"));
        QCOMPARE(f->ComboGenreID->itemText(148), QStringLiteral("Synthpop"));
        // The index is 0 even before a file has been added, so it does not show by itself that a
        // row exists.
        QCOMPARE(f->CurrentIndex(), 0);
        QCOMPARE(f->RenameRule(), 1);
        QVERIFY(f->R1->isChecked());
        QCOMPARE(f->Timeads->interval(), 10000);
        // The expected value is asked of the machine running the test, so the check holds both
        // with and without a network.
        QCOMPARE(w.timerStarted, platform::ComputerIsOnline());
        QCOMPARE(f->StatusBar->PanelText(0), QStringLiteral("  青柚在线出品"));
        QVERIFY(f->StatusBar->PanelText(1).startsWith(QStringLiteral(" 联系我们 : ")));
        QCOMPARE(f->StatusBar->PanelText(2), QString());
        // These four points pin both edges between the panels: x up to 87 belongs to panel 0, 88
        // to 249 to panel 1, and 250 starts panel 2.
        QCOMPARE(TStatusBar::PanelAt(87), 0);
        QCOMPARE(TStatusBar::PanelAt(88), 1);
        QCOMPARE(TStatusBar::PanelAt(249), 1);
        QCOMPARE(TStatusBar::PanelAt(250), 2);
        // Controls are found by their names, and sit where the layout puts them.
        QCOMPARE(f->findChild<QLineEdit*>(QStringLiteral("EdtTrack"))->geometry(),
                 QRect(55, 120, 94, 20));
        // The bar spans the full width and ends at the bottom edge: 442 + 19 = 461, the window's
        // height.
        QCOMPARE(f->findChild<QWidget*>(QStringLiteral("StatusBar"))->geometry(),
                 QRect(0, 442, 669, 19));
        // Its left edge is at or past the window's right edge, so at this size it is out of sight.
        QVERIFY(f->findChild<QWidget*>(QStringLiteral("memads"))->x() >= f->width());
        QVERIFY(f->EdtPath->isReadOnly());
    }

    // Closing writes the position and the search text; the next start restores them, texts
    // with ini-special characters included, and keeps keys it does not write.
    void closeThenRestart() {
        Settings settings;
        // CodePage stands for the keys that closing does not write; it must still be there
        // afterwards.
        settings.Write("[Form]\nCodePage=GB18030\n");
        // The comma, quotes, equals sign and semicolon can each be taken for ini syntax, and the
        // Chinese text checks the encoding.
        const QString text = QStringLiteral("a, \"b\" = 中文 ;c");
        {
            // The inner scope destroys this window before the second one is built, so the second
            // can get its values only from the saved settings.
            Window w;
            w.form->show();
            w.form->move(10, 20);
            w.form->EdtSearch->setText(text);
            QVERIFY(w.form->close());
        }
        std::string saved = settings.Read();
        // The line end is part of the search so that a longer number such as left=100 cannot
        // match.
        QVERIFY(saved.find("left=10\n") != std::string::npos);
        QVERIFY(saved.find("top=20\n") != std::string::npos);
        QVERIFY(saved.find("CodePage=GB18030\n") != std::string::npos);
        Window again;
        QCOMPARE(again.form->pos(), QPoint(10, 20));
        QCOMPARE(again.form->EdtSearch->text(), text);
    }

    // An error that escapes any event handler is shown by the program's error report, and the
    // program goes on.
    void errorReportCatchesWhatEscapesAHandler() {
        // Overriding event() is enough to throw from inside event delivery; the class has no
        // signals or slots and so needs no Q_OBJECT.
        class Thrower : public QObject {
        public:
            bool event(QEvent* e) override {
                if (e->type() == QEvent::User)
                    throw std::runtime_error("Stream write error");
                return QObject::event(e);
            }
        } thrower;
        BoxAnswerer boxes;
        QEvent event(QEvent::User);
        // sendEvent delivers through the application object within this call. Getting to the next
        // line at all shows that the exception was stopped there, and the box has been recorded by
        // then.
        QApplication::sendEvent(&thrower, &event);
        QCOMPARE(boxes.seen.size(), std::size_t{1});
        QCOMPARE(boxes.seen[0].text, QStringLiteral("Stream write error"));
        QCOMPARE(boxes.seen[0].title, QStringLiteral("青柚MP3批量更名"));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Critical);
    }

    void closeWithUnwritableSettings() {
        Settings settings;
        // With a directory under that name the settings can be neither read nor written as a file.
        // The window must still start, and closing must still be accepted.
        fs::create_directory(settings.File()); // a folder where the file should be
        Window w;
        w.form->show();
        QVERIFY(w.form->close());
    }

    // The same names go in by both routes, because the dialog and a drop treat an unknown name
    // differently: the dialog gives it a marked row, a drop ignores it. An empty title beside a
    // true row means that the file was listed but not read.
    void kinds_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<bool>("row");
        QTest::addColumn<QString>("title"); // what the row shows
        QTest::addColumn<bool>("wmaControls");
        // The same MP3 bytes under every name: read as MP3 only under a name that ends in
        // ".mp3"; a name that claims no format, with bytes that show none, is no song file the
        // program reads, and the row says so. Dropped, such names are left out.
        QTest::newRow(".Mp3 dialog") << "a.Mp3" << false << true << "mp3 title" << false;
        QTest::newRow(".mp3x dialog") << "a.mp3x" << false << true << "" << false;
        QTest::newRow(".mp dialog") << "a.mp" << false << true << "" << false;
        QTest::newRow("no dot dialog") << "noext" << false << true << "" << false;
        QTest::newRow(".MP3 dropped") << "a.MP3" << true << true << "mp3 title" << false;
        QTest::newRow(".mp3x dropped") << "a.mp3x" << true << false << "" << false;
        QTest::newRow(".mp dropped") << "a.mp" << true << false << "" << false;
        QTest::newRow("no dot dropped") << "noext" << true << false << "" << false;
        QTest::newRow(".txt dropped") << "a.txt" << true << false << "" << false;
    }

    void kinds() {
        QFETCH(QString, name);
        QFETCH(bool, dropped);
        QFETCH(bool, row);
        QFETCH(QString, title);
        QFETCH(bool, wmaControls);
        Settings settings;
        TempDir dir;
        fs::path path = dir / name.toStdString();
        WriteMp3(path, "mp3 title", "mp3 artist", "mp3 album");
        Window w;
        // Has to exist before the add, since a file that cannot be read raises a box while the
        // click or drop is still being handled.
        BoxAnswerer boxes;
        if (dropped) {
            Drop(w.form.get(), {Q(path)});
        } else {
            w.dialogs->files = QStringList{Q(path)};
            QTest::mouseClick(w.form->BtnAddfile, Qt::LeftButton);
        }
        QCOMPARE(w.form->RowCount(), row ? 1 : 0);
        // A row without a title is one that could not be read, and it costs one box. "a.mp3x" from
        // the dialog has a row and no title, so one box and image 2 are expected; dropped, it has
        // no row, so no box either.
        const bool read = row && !title.isEmpty();
        QCOMPARE(boxes.seen.size(), std::size_t{row && !read ? 1u : 0u});
        if (row) {
            QCOMPARE(w.form->RowSubItem(0, 0), title);
            QCOMPARE(w.form->RowImage(0), read ? 0 : 2);
            QCOMPARE(w.form->RowReason(0),
                     read ? QString() : QStringLiteral("不是本程序能读的歌曲文件"));
            if (read) // a file that was not read is not shown
                QCOMPARE(w.form->EdtCopyright->isEnabled(), wmaControls);
        }
    }

    void wmaRowAndEditor() {
        Settings settings;
        TempDir dir;
        fs::path path = dir / "song.WMA";
        // The note sign lies outside the 16-bit range and takes two UTF-16 units, so the title
        // also checks that surrogate pairs survive. Track, genre, lyrics and version are not
        // passed here; the values checked below come from the helper's own file.
        WriteWma(path, u"忐忑 \U0001F3B5", u"白云朵", u"夜雪");
        Window w;
        Drop(w.form.get(), {Q(path)});
        TForm1* f = w.form.get();
        QCOMPARE(f->RowCount(), 1);
        QCOMPARE(f->RowCaption(0), QStringLiteral("song.WMA"));
        QCOMPARE(f->RowSubItem(0, 0), QStringLiteral("忐忑 \U0001F3B5"));
        QCOMPARE(f->RowSubItem(0, 1), QStringLiteral("白云朵"));
        // The folder column holds the path with a closing slash and without the file name.
        QCOMPARE(f->RowSubItem(0, 2), Q(dir.path()) + "/");
        QCOMPARE(f->RowSubItem(0, 3), QStringLiteral("夜雪"));
        QVERIFY(f->RowChecked(0));
        QCOMPARE(f->RowImage(0), 0);
        QCOMPARE(f->EdtTrack->text(), QStringLiteral("7"));
        QCOMPARE(f->ComboGenreID->currentText(), QStringLiteral("Pop"));
        QCOMPARE(f->MLyrics->toPlainText(), QStringLiteral("la la la"));
        QCOMPARE(f->EdtVersion->text(), QStringLiteral("12.0.7601"));
        QCOMPARE(f->EdtPath->text(), Q(path));
        for (QWidget* on :
             {static_cast<QWidget*>(f->EdtCopyright), static_cast<QWidget*>(f->EdtUrl),
              static_cast<QWidget*>(f->EdtEncodedBy), static_cast<QWidget*>(f->MLyrics),
              static_cast<QWidget*>(f->EdtUserURL), static_cast<QWidget*>(f->EdtVersion),
              static_cast<QWidget*>(f->ComboGenreID), static_cast<QWidget*>(f->BtnSave),
              static_cast<QWidget*>(f->BtnBatch), static_cast<QWidget*>(f->BtnRename)})
            QVERIFY2(on->isEnabled(), qPrintable(on->objectName()));
        // Showing a file puts its name into the search box, and the tool tip follows.
        QCOMPARE(f->EdtSearch->text(), QStringLiteral("song.WMA"));
        QCOMPARE(f->EdtSearch->toolTip(), QStringLiteral("百度搜索:song.WMA"));

        // An MP3 file after it empties and disables the WMA-only controls.
        fs::path mp3 = dir / "b.mp3";
        // The last two arguments are the genre and the track; the 9 comes back in the track field
        // below.
        WriteMp3(mp3, "t", "a", "b", 3, 9);
        Drop(f, {Q(mp3)});
        QCOMPARE(f->EdtCopyright->text(), QString());
        QCOMPARE(f->MLyrics->toPlainText(), QString());
        QVERIFY(!f->EdtVersion->isEnabled());
        QCOMPARE(f->EdtTrack->text(), QStringLiteral("9"));
        // The index has moved to the newly added row, whose contents the editor now shows.
        QCOMPARE(f->CurrentIndex(), 1);
    }

    // Entry is genre + 1 for the known numbers 0 to 147, because entry 0 is blank. Numbers above
    // that, such as 200, go to the blank entry instead of running past the end of the list; 255 is
    // the largest value a byte can hold.
    void genre_data() {
        QTest::addColumn<int>("genre");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << 1 << "Blues";
        QTest::newRow("147") << 147 << 148 << "Synthpop";
        QTest::newRow("200") << 200 << 0 << "";
        QTest::newRow("255") << 255 << 0 << "";
    }

    void genre() {
        QFETCH(int, genre);
        QFETCH(int, entry);
        QFETCH(QString, text);
        Settings settings;
        TempDir dir;
        WriteMp3(dir / "g.mp3", "t", "a", "b", static_cast<std::uint8_t>(genre));
        Window w;
        w.dialogs->files = QStringList{Q(dir / "g.mp3")};
        w.form->BtnAddfileClick();
        QCOMPARE(w.form->ComboGenreID->currentIndex(), entry);
        QCOMPARE(w.form->ComboGenreID->currentText(), text);
        // The box stays usable even when the file's genre has no entry of its own.
        QVERIFY(w.form->ComboGenreID->isEnabled());
        QCOMPARE(w.form->EdtTrack->text(), QStringLiteral("0"));
    }

    // ID3v1 bytes are shown through the code page the settings name; GB18030 by default.
    void codePage_data() {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        // Four bytes, two for each character in GB18030.
        QTest::newRow("default") << QString() << QByteArray("\xEC\xFE\xEC\xFD") << "忐忑";
        // In Windows-1252 the single byte E9 is é, so the result shows that the setting replaced
        // the default.
        QTest::newRow("western") << "[Form]\nCodePage=WINDOWS-1252\n"
                                 << QByteArray("caf\xE9") << "café";
        // The length is given because a QByteArray built from a plain literal would stop at the
        // NUL and the case would test nothing. Of the five bytes only the two before the NUL are
        // shown.
        QTest::newRow("inner NUL ends the text") << QString() << QByteArray("ab\0cd", 5) << "ab";
    }

    void codePage() {
        QFETCH(QString, ini);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        Settings settings;
        if (!ini.isNull())
            settings.Write(ini.toStdString());
        TempDir dir;
        WriteMp3(dir / "c.mp3", bytes.toStdString(), "", "");
        Window w;
        w.dialogs->files = QStringList{Q(dir / "c.mp3")};
        w.form->BtnAddfileClick();
        QCOMPARE(w.form->RowSubItem(0, 0), shown);
        QCOMPARE(w.form->EdtTitle->text(), shown);
    }

    // The expected order puts MP3 files before WMA files and sorts each group by name without
    // regard to case: by plain bytes "C.MP3" would come before "a.mp3". A name with a leading dot
    // is listed, while the text file is not.
    void folderOrder() {
        Settings settings;
        TempDir dir;
        WriteWma(dir / "b.wma", u"b", u"", u"");
        WriteMp3(dir / "a.mp3", "a", "", "");
        WriteMp3(dir / "C.MP3", "c", "", "");
        WriteMp3(dir / ".hidden.mp3", "h", "", "");
        WriteBytes(dir / "notes.txt", {});
        // A folder named like a song must not become a row, and the song inside it must not be
        // found, since only the chosen folder itself is listed.
        fs::create_directory(dir / "sub.mp3");
        WriteMp3(dir / "sub.mp3" / "inner.mp3", "inner", "", "");
        Window w;
        w.dialogs->folder = Q(dir.path());
        QTest::mouseClick(w.form->BtnAddfolder, Qt::LeftButton);
        QCOMPARE(w.dialogs->prompt, QStringLiteral("请选择MP3,WMA目录"));
        QCOMPARE(Captions(*w.form), (QStringList{".hidden.mp3", "a.mp3", "C.MP3", "b.wma"}));
        QCOMPARE(w.form->RowSubItem(3, 2), Q(dir.path()) + "/");
        // The last row added becomes the current one, yet no row is selected: the two are kept
        // apart.
        QCOMPARE(w.form->CurrentIndex(), 3);
        QVERIFY(SelectedCount(w.form.get()) == 0);
    }

    // Choosing a folder is what enables the commands, not finding songs in it. A cancelled dialog
    // leaves them disabled, as the next test checks.
    void emptyFolderStillEnablesCommands() {
        Settings settings;
        TempDir dir;
        Window w;
        w.dialogs->folder = Q(dir.path());
        w.form->BtnAddfolderClick();
        QCOMPARE(w.form->RowCount(), 0);
        QVERIFY(w.form->BtnSave->isEnabled());
        QVERIFY(w.form->BtnBatch->isEnabled());
        QVERIFY(w.form->BtnRename->isEnabled());
    }

    void cancelledDialogsChangeNothing() {
        Settings settings;
        Window w;
        w.form->BtnAddfileClick();
        w.form->BtnAddfolderClick();
        QCOMPARE(w.dialogs->opened, 2);
        QCOMPARE(w.dialogs->suffix, QStringLiteral("MP3"));
        // Every format the program reads, in both letter cases.
        QCOMPARE(w.dialogs->filter,
                 QStringLiteral("MP3, WMA, FLAC, Ogg, Opus, M4A, APE, WavPack, WAV, AIFF Files "
                                "(*.mp3 *.wma *.flac *.ogg *.opus *.m4a *.ape *.wv *.wav *.aiff "
                                "*.aif *.MP3 *.WMA *.FLAC *.OGG *.OPUS *.M4A *.APE *.WV *.WAV "
                                "*.AIFF *.AIF)"));
        QCOMPARE(w.form->RowCount(), 0);
        QVERIFY(!w.form->BtnSave->isEnabled());
    }

    // A failing file among dropped ones gets a marked row with its reason, the others still
    // come in, and one box at the end names it.
    void dropWithAFailingFile() {
        Settings settings;
        TempDir dir;
        WriteMp3(dir / "one.mp3", "one", "", "");
        WriteBrokenWma(dir / "two.wma");
        WriteWma(dir / "three.wma", u"three", u"", u"");
        WriteBytes(dir / "four.txt", {});
        Window w;
        BoxAnswerer boxes;
        QString behind;
        // Runs while the box is open and notes what the editor shows at that moment, which proves
        // that the editor is filled before the box appears and not after it is closed.
        boxes.whileShown = [&] { behind = w.form->EdtTitle->text(); };
        // Five paths but three rows: the text file and the folder are passed over without a row
        // and are not counted as failures, so the box speaks of one file.
        Drop(w.form.get(), {Q(dir / "one.mp3"), Q(dir / "two.wma"), Q(dir / "three.wma"),
                            Q(dir / "four.txt"), Q(dir.path())});
        QCOMPARE(Captions(*w.form), (QStringList{"one.mp3", "two.wma", "three.wma"}));
        QCOMPARE(boxes.seen.size(), std::size_t{1});
        QCOMPARE(boxes.seen[0].title, QStringLiteral("错误"));
        QCOMPARE(boxes.seen[0].text,
                 QStringLiteral(
                     "文件错误！1 个文件无法读取：\ntwo.wma：文件读取出错：文件不完整或已损坏"));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Critical);
        QCOMPARE(behind, QStringLiteral("three")); // the files that came in are on show
        QCOMPARE(w.form->EdtTitle->text(), QStringLiteral("three"));
        QCOMPARE(w.form->RowImage(1), 2);
        QCOMPARE(w.form->RowReason(1), QStringLiteral("文件读取出错：文件不完整或已损坏"));
        // The reason is also the tool tip of the row's first cell, so it can still be read after
        // the box is gone.
        QCOMPARE(CellData(w.form.get(), 1, 0, Qt::ToolTipRole).toString(),
                 QStringLiteral("文件读取出错：文件不完整或已损坏"));
        // Row 2 is the last file that was read; the failed row 1 does not hold the index back.
        QCOMPARE(w.form->CurrentIndex(), 2);
    }

    // Through the dialog too, one unreadable file stops nothing.
    void dialogGoesOnPastAFailingFile() {
        Settings settings;
        TempDir dir;
        WriteMp3(dir / "one.mp3", "one", "", "");
        WriteBrokenWma(dir / "two.wma");
        WriteMp3(dir / "three.mp3", "three", "", "");
        Window w;
        // The broken file is put in the middle to show that the files on both sides of it are
        // read.
        w.dialogs->files =
            QStringList{Q(dir / "one.mp3"), Q(dir / "two.wma"), Q(dir / "three.mp3")};
        BoxAnswerer boxes;
        QTest::mouseClick(w.form->BtnAddfile, Qt::LeftButton);
        QCOMPARE(Captions(*w.form), (QStringList{"one.mp3", "two.wma", "three.mp3"}));
        QCOMPARE(boxes.seen.size(), std::size_t{1});
        QVERIFY(boxes.seen[0].text.endsWith(
            QStringLiteral("two.wma：文件读取出错：文件不完整或已损坏")));
        QCOMPARE(w.form->CurrentIndex(), 2);
        QCOMPARE(w.form->EdtSearch->text(), QStringLiteral("three.mp3"));
        QCOMPARE((QList<int>{w.form->RowImage(0), w.form->RowImage(1), w.form->RowImage(2)}),
                 (QList<int>{0, 2, 0}));
    }

    // A file already listed is not listed again: its row stays where it is.
    void sameFileTwiceAndThreeFiles() {
        Settings settings;
        TempDir dir;
        WriteMp3(dir / "a.mp3", "A", "", "");
        WriteMp3(dir / "b.mp3", "B", "", "");
        Window w;
        // The repeat within one pick is dropped too, not only a repeat across two picks.
        w.dialogs->files = QStringList{Q(dir / "a.mp3"), Q(dir / "a.mp3"), Q(dir / "b.mp3")};
        w.form->BtnAddfileClick();
        QCOMPARE(Captions(*w.form), (QStringList{"a.mp3", "b.mp3"}));
        QVERIFY(w.form->RowChecked(0) && w.form->RowChecked(1));
        QCOMPARE(w.form->CurrentIndex(), 1);
        // The second pick is in reverse order and holds nothing new. The rows keep their order,
        // and the editor stays on B although a.mp3 was picked last.
        w.dialogs->files = QStringList{Q(dir / "b.mp3"), Q(dir / "a.mp3")};
        w.form->BtnAddfileClick();
        QCOMPARE(Captions(*w.form), (QStringList{"a.mp3", "b.mp3"}));
        QCOMPARE(w.form->EdtTitle->text(), QStringLiteral("B"));
        QVERIFY(SelectedCount(w.form.get()) == 0);
    }

    // Files that cannot be read get a marked row with the reason; the editor keeps its file.
    void unreadableFilesGetMarkedRows() {
        Settings settings;
        TempDir dir;
        WriteMp3(dir / "good.mp3", "good", "", "");
        // An ID3v1 tag takes up the last 128 bytes of a file, so 100 bytes cannot hold one.
        WriteBytes(dir / "short.mp3", Bytes(100, 1));
        // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
        // plain open would hang the test.
        MakeFifo(dir / "pipe.mp3");
        Window w;
        BoxAnswerer boxes;
        // gone.mp3 is never created. Its reason is the system's own message, while the other two
        // get the program's wording.
        w.dialogs->files = QStringList{Q(dir / "good.mp3"), Q(dir / "gone.mp3"),
                                       Q(dir / "short.mp3"), Q(dir / "pipe.mp3")};
        w.form->BtnAddfileClick();
        QCOMPARE(w.form->RowCount(), 4);
        QCOMPARE(w.form->RowReason(0), QString());
        QCOMPARE(w.form->RowReason(1), QStringLiteral("No such file or directory"));
        QCOMPARE(w.form->RowReason(2), QStringLiteral("不是 MP3 文件"));
        QCOMPARE(w.form->RowReason(3), QStringLiteral("不是 MP3 文件"));
        for (int row : {1, 2, 3}) {
            QCOMPARE(w.form->RowImage(row), 2);
            QCOMPARE(w.form->RowSubItem(row, 0), QString());
        }
        QCOMPARE(boxes.seen.size(), std::size_t{1});
        QVERIFY(boxes.seen[0].text.startsWith(QStringLiteral("文件错误！3 个文件无法读取：\n")));
        // The three failures come after the good file, yet the editor and the index stay with the
        // one file that was read.
        QCOMPARE(w.form->EdtTitle->text(), QStringLiteral("good"));
        QCOMPARE(w.form->CurrentIndex(), 0);
    }

    void contextMenu() {
        Settings settings;
        TempDir dir;
        WriteMp3(dir / "a.mp3", "A", "", "");
        Window w;
        TForm1* f = w.form.get();
        // The handler that runs before the menu opens is called directly. It sets which items are
        // enabled, so it has to run again after every change of rows or selection before the items
        // are checked.
        f->PopupMenu2Popup();
        for (const char* name : {"N1", "N2", "N3"})
            QVERIFY2(!Item(f, name)->isEnabled(), name);
        w.dialogs->files = QStringList{Q(dir / "a.mp3")};
        f->BtnAddfileClick();
        f->PopupMenu2Popup();
        // Adding a file does not select its row, so the item stays disabled until SelectRow.
        QVERIFY(!Item(f, "N1")->isEnabled()); // a row, but none selected
        SelectRow(f, 0);
        f->PopupMenu2Popup();
        for (const char* name : {"N1", "N2", "N3", "N4", "N5", "N8", "N6"})
            QVERIFY2(Item(f, name)->isEnabled(), name);
        QCOMPARE(Item(f, "N1")->text(), QStringLiteral("打开文件所在路径 "));
        QVERIFY(Item(f, "N9")->isSeparator() && Item(f, "N7")->isSeparator());
        // The menu's own add items run the buttons' commands.
        WriteMp3(dir / "b.mp3", "B", "", "");
        w.dialogs->files = QStringList{Q(dir / "b.mp3")};
        Item(f, "N4")->trigger();
        QCOMPARE(f->RowCount(), 2);
    }

    void clearList() {
        Settings settings;
        TempDir dir;
        WriteWma(dir / "a.wma", u"A", u"B", u"C");
        WriteWma(dir / "b.wma", u"A", u"B", u"C");
        Window w;
        TForm1* f = w.form.get();
        w.dialogs->files = QStringList{Q(dir / "a.wma"), Q(dir / "b.wma")};
        f->BtnAddfileClick();
        // Two options are moved away from their start values, so the check at the end can tell
        // whether clearing reset them.
        f->R3->setChecked(true);
        f->ChkAlbum->setChecked(true);
        Item(f, "N6")->trigger();
        QCOMPARE(f->RowCount(), 0);
        // Direct children only, so a line edit nested inside another control of the group is not
        // checked.
        for (QLineEdit* e : f->GroupBox1->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(e->text().isEmpty(), qPrintable(e->objectName()));
        QCOMPARE(f->ComboGenreID->currentText(), QString());
        QCOMPARE(f->MLyrics->toPlainText(), QString());
        QVERIFY(!f->BtnSave->isEnabled() && !f->BtnBatch->isEnabled() &&
                !f->BtnRename->isEnabled());
        QVERIFY(f->BtnAddfile->isEnabled());
        // Clearing leaves the search text at the last file shown.
        QCOMPARE(f->EdtSearch->text(), QStringLiteral("b.wma"));
        // The index still says 1 although there are no rows, so it must be checked against
        // RowCount() before it is used to reach a row.
        QCOMPARE(f->CurrentIndex(), 1);
        QVERIFY(f->R3->isChecked() && f->ChkAlbum->isChecked());
        // The editor controls stay as the last WMA file left them; clearing disables only the
        // three command buttons checked above.
        QVERIFY(f->ComboGenreID->isEnabled() && f->EdtCopyright->isEnabled());
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so its moc output has to be included after
// it, as is done below; without it the program would not link.
int main(int argc, char** argv) {
    return form_test::RunWindowTests<TestForm>(argc, argv);
}

#include "test_form.moc"
