// The real window, offscreen, as people live in it: a readable selection, the keyboard, a
// window that grows, a list in a file manager's order.

#include "Application.h"
#include "FormTestSupport.h"
#include "Translations.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTreeWidget>

using namespace form_test;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// How far apart two colours are, channel by channel.
int Distance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
           std::abs(qBlue(a) - qBlue(b));
}

} // namespace

class TestWindow : public QObject {
    Q_OBJECT

private slots:
    // The selected row is drawn with its texts: inside its caption cell, some pixels stand out
    // clearly from the row's background.
    void selectedRowIsReadable() {
        Settings settings;
        TempDir dir;
        WriteMp3(dir / "WWWWWWWWWWWW.mp3", "MMMMMMMMMMMM", "MMMMMMMM", "");
        Window w;
        TForm1* f = w.form.get();
        w.dialogs->files = QStringList{Q(dir / "WWWWWWWWWWWW.mp3")};
        f->BtnAddfileClick();
        f->show();
        SelectRow(f, 0);
        QApplication::processEvents();
        const QImage image = f->LV->viewport()->grab().toImage();
        const QRect cell =
            RowRect(f, 0).intersected(QRect(40, 0, f->LV->columnWidth(0) - 44, 10000));
        const QRgb background = image.pixel(cell.right() - 1, cell.center().y());
        int text = 0;
        for (int y = cell.top() + 2; y < cell.bottom() - 1; ++y)
            for (int x = cell.left(); x < cell.right() - 2; ++x)
                text += Distance(image.pixel(x, y), background) > 200;
        QVERIFY2(text > 20, qPrintable(QString::number(text)));
        QVERIFY(Distance(background, f->LV->palette().color(QPalette::Base).rgb()) > 60);
    }

    // The editor follows the row the keys move to, as it follows a click.
    void keyboardMovesTheEditor() {
        Settings settings;
        TempDir dir;
        QStringList files;
        for (int i = 0; i < 3; ++i) {
            WriteMp3(dir / ("k" + std::to_string(i) + ".mp3"), "title " + std::to_string(i), "",
                     "");
            files << Q(dir / ("k" + std::to_string(i) + ".mp3"));
        }
        Window w;
        TForm1* f = w.form.get();
        w.dialogs->files = files;
        f->BtnAddfileClick();
        f->show();
        QTest::mouseClick(f->LV->viewport(), Qt::LeftButton, {}, RowRect(f, 0).center());
        QCoreApplication::processEvents(); // the click is looked at once the list took it
        QCOMPARE(f->EdtTitle->text(), QStringLiteral("title 0"));
        QTest::keyClick(f->LV, Qt::Key_Down);
        QTRY_COMPARE(f->EdtTitle->text(), QStringLiteral("title 1"));
        QCOMPARE(f->CurrentIndex(), 1);
        QTest::keyClick(f->LV, Qt::Key_End);
        QTRY_COMPARE(f->EdtTitle->text(), QStringLiteral("title 2"));
        QCOMPARE(f->EdtPath->text(), files[2]);
    }

    // The list takes the extra room; the editor and the buttons keep their arrangement; the
    // size comes back at the next start, maximised too.
    void windowGrowsAndKeepsItsSize() {
        Settings settings;
        {
            Window w;
            TForm1* f = w.form.get();
            f->show();
            const QSize list = f->LV->size();
            const QSize editor = f->GroupBox1->size();
            f->resize(1000, 800);
            QCOMPARE(f->LV->size(), list + QSize(331, 339));
            QCOMPARE(f->GroupBox1->size(), editor);
            QCOMPARE(f->GroupBox1->y(), f->LV->geometry().bottom() + 3);
            QCOMPARE(f->BtnRename->geometry().right(), 1000 - 5);
            QCOMPARE(f->BtnAddfile->y(), 414 + 339);
            QVERIFY(f->LV->columnWidth(0) > 140); // the columns share the width
            f->resize(300, 200);
            QCOMPARE(f->size(), QSize(669, 461)); // never smaller than its design
            f->resize(900, 700);
            f->close();
        }
        const std::string saved = settings.Read();
        QVERIFY2(saved.find("width=900") != std::string::npos, saved.c_str());
        QVERIFY(saved.find("height=700") != std::string::npos);
        QVERIFY(saved.find("maximized=0") != std::string::npos);
        {
            Window w;
            QCOMPARE(w.form->size(), QSize(900, 700));
            w.form->showMaximized();
            w.form->close();
        }
        QVERIFY(settings.Read().find("maximized=1") != std::string::npos);
        QVERIFY(settings.Read().find("width=900") != std::string::npos); // the size to come back to
        Window again;
        QVERIFY(again.form->windowState() & Qt::WindowMaximized);
    }

    // The list counts its rows and ticks; its columns are the user's to size and to show (the
    // header's context menu), and stay so after a restart.
    void columnsAndCount() {
        Settings settings;
        TempDir dir;
        QStringList files;
        for (int i = 0; i < 3; ++i) {
            const fs::path p = dir / ("c" + std::to_string(i) + ".mp3");
            WriteMp3(p, "title", "artist", "album");
            files << Q(p);
        }
        {
            Window w;
            TForm1* f = w.form.get();
            w.dialogs->files = files;
            f->BtnAddfileClick();
            f->show();
            QCoreApplication::processEvents();
            const auto count = [f] {
                return f->findChild<TStatusBar*>(QStringLiteral("StatusBar"))->CountText();
            };
            QCOMPARE(count(), QStringLiteral("3 首，已勾选 3 首"));
            SetRowChecked(f, 1, false);
            QCoreApplication::processEvents();
            QCOMPARE(count(), QStringLiteral("3 首，已勾选 2 首"));

            for (int c : {5, 6, 7})
                QVERIFY(f->LV->isColumnHidden(c)); // track, year, genre: there when asked for
            QVERIFY(!f->LV->isColumnHidden(4));
            const QPoint at(f->LV->header()->sectionViewportPosition(1) + 5, 5);
            emit f->LV->header()->customContextMenuRequested(at);
            auto* menu = f->findChild<QMenu*>(QStringLiteral("ColumnsMenu"));
            QVERIFY(menu != nullptr);
            QCOMPARE(menu->actions().size(), 7); // every column but the file's name
            QCOMPARE(menu->actions()[5]->text(), QStringLiteral("年份"));
            menu->actions()[5]->trigger();
            menu->close();
            QVERIFY(!f->LV->isColumnHidden(6));
            QCOMPARE(CellData(f, 0, 6).toString(), QString());
            f->SetColumnShown(4, false);
            f->LV->header()->resizeSection(1, 222);
            f->close();
        }
        Window w;
        QCOMPARE(w.form->LV->header()->sectionSize(1), 222);
        QVERIFY(!w.form->LV->isColumnHidden(6));
        QVERIFY(w.form->LV->isColumnHidden(4));
        QVERIFY(w.form->LV->isColumnHidden(5));
    }

    // The Chinese window sorts Chinese names by their pinyin, as Chinese users look for them.
    void pinyinOrder() {
        Settings settings;
        TempDir dir;
        QStringList files;
        for (const char* name : {"张三.mp3", "李四.mp3", "王五.mp3", "阿明.mp3", "Bob.mp3"}) {
            WriteMp3(dir / name, "t", "a", "b");
            files << Q(dir / name);
        }
        Window w;
        TForm1* f = w.form.get();
        w.dialogs->files = files;
        f->BtnAddfileClick();
        f->LV->sortByColumn(0, Qt::AscendingOrder);
        // Chinese names first, by pinyin (a, li, wang, zhang), then Latin ones, as the Chinese
        // locale's collation orders them; by character they would be 张 李 王 阿.
        QCOMPARE(Captions(*f), (QStringList{QStringLiteral("阿明.mp3"), QStringLiteral("李四.mp3"),
                                            QStringLiteral("王五.mp3"), QStringLiteral("张三.mp3"),
                                            QStringLiteral("Bob.mp3")}));
    }

    // An MP3 field marks text past what the trailer holds, and says how much will be kept.
    void byteLimitMarkedWhileTyping() {
        Settings settings;
        TempDir dir;
        WriteMp3(dir / "a.mp3", "", "", "");
        WriteWma(dir / "b.wma", u"", u"", u"");
        Window w;
        TForm1* f = w.form.get();
        w.dialogs->files = QStringList{Q(dir / "a.mp3")};
        f->BtnAddfileClick();
        f->EdtTitle->setText(QString(16, QChar(0x5FD0))); // 16 Chinese characters: 32 bytes
        QVERIFY(f->EdtTitle->property("overLimit").toBool());
        QVERIFY2(f->EdtTitle->toolTip().contains(QStringLiteral("前 15 个字符")),
                 qPrintable(f->EdtTitle->toolTip()));
        f->EdtYear->setText(QStringLiteral("2010 "));
        QVERIFY(!f->EdtYear->property("overLimit").toBool()); // blanks are trimmed anyway
        f->EdtYear->setText(QStringLiteral("20101"));
        QVERIFY(f->EdtYear->property("overLimit").toBool());
        f->EdtTitle->setText(QString(15, QChar(0x5FD0)));
        QVERIFY(!f->EdtTitle->property("overLimit").toBool());
        QVERIFY(f->EdtTitle->toolTip().isEmpty());
        // A WMA file holds far longer texts. (The typing is taken back first: an editor with
        // unsaved texts keeps its row when files are added.)
        f->EdtTitle->setText(QString());
        f->EdtYear->setText(QString());
        w.dialogs->files = QStringList{Q(dir / "b.wma")};
        f->BtnAddfileClick();
        f->EdtTitle->setText(QString(40, QChar(0x5FD0)));
        QVERIFY(!f->EdtTitle->property("overLimit").toBool());
    }

    // The dialogs open where the user was last, also after a restart; at first in the music
    // folder or home.
    void dialogsStartWhereTheUserWasLast() {
        Settings settings;
        TempDir dir;
        fs::create_directory(dir / "songs");
        WriteMp3(dir / "songs" / "a.mp3", "A", "", "");
        {
            Window w;
            w.form->BtnAddfileClick(); // cancelled
            const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
            QVERIFY(w.dialogs->startFolder == music || w.dialogs->startFolder == QDir::homePath());
            w.dialogs->folder = Q(dir / "songs");
            w.form->BtnAddfolderClick();
            w.form->BtnAddfileClick();
            QCOMPARE(w.dialogs->startFolder, Q(dir / "songs"));
            w.form->close();
        }
        Window again;
        again.form->BtnAddfolderClick();
        QCOMPARE(again.dialogs->startFolder, Q(dir / "songs"));
    }

    // One language throughout, Qt's own buttons included: Chinese for a Chinese locale, English
    // for another, and the "Language" setting over both.
    void languages_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("english");
        QTest::newRow("Chinese locale") << "zh_CN"
                                        << "" << false;
        QTest::newRow("English locale") << "en_GB"
                                        << "" << true;
        QTest::newRow("German locale") << "de_DE"
                                       << "" << true;
        QTest::newRow("Chinese locale, en set") << "zh_CN"
                                                << "en" << true;
        QTest::newRow("English locale, zh set") << "en_US"
                                                << "zh" << false;
    }

    void languages() {
        QFETCH(QString, locale);
        QFETCH(QString, setting);
        QFETCH(bool, english);
        Settings settings;
        if (!setting.isEmpty())
            settings.Write("[Form]\nLanguage=" + setting.toStdString() + "\n");
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        Window w;
        QLocale::setDefault(before);
        TForm1* f = w.form.get();
        QCOMPARE(f->BtnAddfile->text(),
                 english ? QStringLiteral("Add files") : QStringLiteral("添加文件"));
        QCOMPARE(f->GroupBox1->title(),
                 english ? QStringLiteral("Song information") : QStringLiteral("歌曲信息"));
        QCOMPARE(f->LV->model()->headerData(1, Qt::Horizontal).toString(),
                 english ? QStringLiteral("Title") : QStringLiteral("歌曲标题"));
        QVERIFY(f->windowTitle().startsWith(english ? QStringLiteral("SongTidy ")
                                                    : QStringLiteral("青柚MP3批量更名")));
        BoxAnswerer no(QMessageBox::No);
        f->BtnRenameClick();
        QCOMPARE(no.seen.size(), std::size_t{1});
        QCOMPARE(no.seen[0].title,
                 english ? QStringLiteral("Question") : QStringLiteral("系统询问"));
        QCOMPARE(no.seen[0].text,
                 english ? QStringLiteral("Rename the checked files by the chosen rule?")
                         : QStringLiteral("确定要按指定规则更改选中的文件名吗？"));
        QCOMPARE(no.seen[0].yesButton,
                 english ? QStringLiteral("Start") : QStringLiteral("开始")); // the preview's
        // No text is cut or drawn under another: every label, box and button is as wide as
        // its text needs, and the batch edit's boxes start after their group's title.
        for (QWidget* widget : f->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(f) ||
                (!qobject_cast<QLabel*>(widget) && !qobject_cast<QAbstractButton*>(widget)))
                continue;
            if (auto* label = qobject_cast<QLabel*>(widget); label && !label->pixmap().isNull())
                continue;
            // A button's hint has a minimum width and room to spare: its text is what counts.
            const auto* button = qobject_cast<QAbstractButton*>(widget);
            const int need = button ? widget->fontMetrics().horizontalAdvance(button->text()) +
                                          (qobject_cast<const QPushButton*>(widget) ? 8 : 20)
                                    : widget->sizeHint().width();
            QVERIFY2(need <= widget->width(),
                     qPrintable(widget->objectName() + ": " + QString::number(widget->width()) +
                                " < " + QString::number(need)));
        }
        auto* copy = f->findChild<QGroupBox*>(QStringLiteral("GbBatch4"));
        QVERIFY(f->ChkArtist->x() > copy->fontMetrics().horizontalAdvance(copy->title()) + 8);
        QVERIFY(f->ChkComment->geometry().right() < copy->width());
        // Qt's own button speaks the same language (the save asks only when the editor shows
        // a file, and names it).
        TempDir dir;
        WriteMp3(dir / "l.mp3", "t", "a", "b");
        w.dialogs->files = {Q(dir / "l.mp3")};
        f->BtnAddfileClick();
        f->BtnSaveClick();
        QCOMPARE(no.seen.size(), std::size_t{2});
        QVERIFY2(english ? no.seen[1].yesButton.contains(QStringLiteral("Yes"))
                         : no.seen[1].yesButton.contains(QStringLiteral("是")),
                 qPrintable(no.seen[1].yesButton));
        // Boxes are wide enough for their titles beside the window manager's buttons, also a
        // hint of a few words.
        f->NUndoClick();
        QCOMPARE(no.seen.size(), std::size_t{3});
        for (const SeenBox& box : no.seen)
            if (box.width > 0) // a message box (the preview is a dialog of its own)
                QVERIFY2(box.width >= f->fontMetrics().horizontalAdvance(box.title) + 110,
                         qPrintable(box.title + ": " + QString::number(box.width)));
        f->close();
        platform::UseLanguage(QStringLiteral("zh")); // the other tests speak Chinese
    }

    // Folders list as a file manager does, and a header click sorts the rows the commands use.
    void naturalOrder() {
        Settings settings;
        TempDir dir;
        const char* names[] = {"track-10.mp3", "Track-1.mp3", "track-2.mp3", "track-02b.mp3"};
        const char* titles[] = {"b10", "B9", "a", "b9x"};
        for (int i = 0; i < 4; ++i)
            WriteMp3(dir / names[i], titles[i], "", "");
        Window w;
        TForm1* f = w.form.get();
        w.dialogs->folder = Q(dir.path());
        f->BtnAddfolderClick();
        QCOMPARE(Captions(*f),
                 (QStringList{"Track-1.mp3", "track-2.mp3", "track-02b.mp3", "track-10.mp3"}));
        f->show();
        QTest::mouseClick(f->LV->header()->viewport(), Qt::LeftButton, {},
                          QPoint(f->LV->header()->sectionViewportPosition(1) + 10, 5));
        QCOMPARE(f->RowSubItem(0, 0), QStringLiteral("a"));
        QCOMPARE(f->RowSubItem(1, 0), QStringLiteral("B9"));
        QCOMPARE(f->RowSubItem(2, 0), QStringLiteral("b9x"));
        QCOMPARE(f->RowSubItem(3, 0), QStringLiteral("b10"));
        QCOMPARE(f->RowCaption(0), QStringLiteral("track-2.mp3")); // the path went with its row
    }
};

int main(int argc, char** argv) {
    return form_test::RunWindowTests<TestWindow>(argc, argv);
}

#include "test_window.moc"
