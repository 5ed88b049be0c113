// The real window, offscreen: the tag editor, the batch rename and the batch tag edit, on real
// files read back through the tag units.

#include "Application.h"
#include "AsfBuilder.h"
#include "BatchProgress.h"
#include "CodePage.h"
#include "FormTestSupport.h"
#include "Journal.h"
#include "TMp3Tag.h"
#include "TWmaTag.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

using namespace form_test;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Reads the file afresh from disk, so a check sees what was really written and not what the window
// remembers.
TIDmp3 Mp3Tag(const fs::path& path) {
    TIDmp3 tag;
    tag.ReadFromFile(path);
    return tag;
}

TIDwma WmaTag(const fs::path& path) {
    TIDwma tag;
    tag.ReadFromFile(path);
    return tag;
}

QString S(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

} // namespace

// Each test that opens a window makes its Settings first and the Window after it, so the form is
// destroyed before the environment is put back. Files are checked by reading them again, the
// window by its rows and edit fields. A BoxAnswerer has to be alive before a call that opens a
// modal box, or that call would wait for ever.
class TestCommands : public QObject {
    Q_OBJECT

private:
    // `count` MP3 files "<prefix><i>.mp3" titled "title <i>", added to the window.
    static QStringList AddSongs(Window& w, const TempDir& dir, const std::string& prefix,
                                int count) {
        // The number in the file name is also in the title, so "title 2" in the editor means the
        // file "<prefix>2.mp3" whatever row it is on. Artist and album are the same in every file.
        QStringList files;
        for (int i = 0; i < count; ++i) {
            const fs::path p = dir / (prefix + std::to_string(i) + ".mp3");
            WriteMp3(p, "title " + std::to_string(i), "a", "b");
            files << Q(p);
        }
        Add(w, files);
        return files;
    }

    // A real click on a row's check box.
    static void ClickCheckBox(TForm1* f, int row) {
        // The style is asked where it draws the box, so the click lands on it under any theme.
        // Without HasCheckIndicator the style would lay out the cell as one that has no check box.
        QStyleOptionViewItem option;
        option.initFrom(f->LV);
        option.rect = f->LV->visualRect(f->LV->model()->index(row, 0));
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box =
            f->LV->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, f->LV);
        QTest::mouseClick(f->LV->viewport(), Qt::LeftButton, {}, box.center());
        QCoreApplication::processEvents();
    }

    // Opens the journal folder anew, so it counts the batches that reached the disk. The folder
    // lies in this test's own settings, so a test starts from none.
    static std::size_t JournalBatches(const Settings& settings) {
        return core::Journal(settings.Journal()).Batches().size();
    }

    // A real click on a row, then the window's queued look at the row clicked.
    static void ClickRow(TForm1* f, int row, Qt::KeyboardModifiers keys = {}) {
        // The centre of the whole row is far from the check box at its left, so this click moves
        // the selection and leaves the tick alone.
        const QRect rect = RowRect(f, row);
        QTest::mouseClick(f->LV->viewport(), Qt::LeftButton, keys, rect.center());
        QCoreApplication::processEvents();
    }

    // Puts the paths where the fake open dialog finds them and calls the button's handler, so
    // files come in by the same way as a user's choice.
    static void Add(Window& w, const QStringList& files) {
        w.dialogs->files = files;
        w.form->BtnAddfileClick();
    }

    // In the checks below 0 is a row for which nothing was written, 1 a row whose file was
    // changed, and 2 a row that could not be done.
    static QList<int> Images(TForm1* f) {
        QList<int> images;
        for (int i = 0; i < f->RowCount(); ++i)
            images << f->RowImage(i);
        return images;
    }

private slots:
    // Choosing rows without a click each: the menu's four ways and their shortcut, and Space on
    // the selected rows (ticks them all unless all are ticked, then unticks them).
    void tickingRows() {
        // Declared first so that it is destroyed last: the form may still use its settings folder
        // while it closes.
        Settings settings;
        TempDir dir;
        QStringList files;
        for (int i = 0; i < 5; ++i) {
            const fs::path p = dir / ("t" + std::to_string(i) + ".mp3");
            WriteMp3(p, "t", "a", "b");
            files << Q(p);
        }
        Window w;
        Add(w, files);
        TForm1* f = w.form.get();
        f->show();
        // One character for each row in list order, x for ticked and - for not, so a failed
        // comparison shows the whole list at once.
        auto ticks = [f] {
            QString out;
            for (int i = 0; i < f->RowCount(); ++i)
                out += f->RowChecked(i) ? 'x' : '-';
            return out;
        };
        auto trigger = [f](const char* name) {
            f->findChild<QAction*>(QString::fromLatin1(name))->trigger();
        };
        // Added rows come ticked, so the test first clears them all to start from a known state.
        trigger("NCheckNone");
        QCOMPARE(ticks(), QStringLiteral("-----"));
        f->LV->clearSelection();
        SelectRow(f, 1);
        SelectRow(f, 3);
        trigger("NCheckSelected");
        QCOMPARE(ticks(), QStringLiteral("-x-x-"));
        // Only the ticks turn over; rows 1 and 3 stay selected, which the two presses of Space
        // below depend on.
        trigger("NCheckInvert");
        QCOMPARE(ticks(), QStringLiteral("x-x-x"));
        f->LV->setFocus();
        QTest::keyClick(f->LV, Qt::Key_Space); // some selected unticked: all ticked
        QCOMPARE(ticks(), QStringLiteral("xxxxx"));
        // Space looks at the selected rows alone: 1 and 3 are both ticked now, so only they lose
        // their ticks, while rows 0, 2 and 4 keep theirs.
        QTest::keyClick(f->LV, Qt::Key_Space); // all selected ticked: unticked
        QCOMPARE(ticks(), QStringLiteral("x-x-x"));
        // Qt matches a shortcut only in the active window, so the test waits for activation before
        // it sends the keys.
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f));
        QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(ticks(), QStringLiteral("xxxxx"));
    }

    // The filter box narrows the list to the rows whose name, title, artist or album hold the
    // text (letter case and full-width forms aside); the count, the ticks of "全部勾选" and a
    // batch edit go to the rows shown only.
    void filterNarrowsWhatCommandsSee() {
        Settings settings;
        TempDir dir;
        WriteMp3(dir / "a.mp3", "Hello", "Band", "x");
        WriteMp3(dir / "b.mp3", "Other", "Singer", "y");
        WriteMp3(dir / "c.mp3", "World", "band two", "z");
        WriteMp3(dir / "d band.mp3", "Name", "Nobody", "w");
        Window w;
        TForm1* f = w.form.get();
        Add(w, {Q(dir / "a.mp3"), Q(dir / "b.mp3"), Q(dir / "c.mp3"), Q(dir / "d band.mp3")});
        // With every tick gone before the filter is set, any tick seen later must come from the
        // command that ran under the filter.
        f->findChild<QAction*>(QStringLiteral("NCheckNone"))->trigger();
        // Three rows match, each by another way: a.mp3 by the artist "Band", c.mp3 by "band two"
        // in small letters, and "d band.mp3" by its file name alone. b.mp3 holds the text nowhere.
        f->EdtFilter->setText(QStringLiteral("ＢＡＮＤ")); // full-width capitals, as typed
        QCOMPARE(Captions(*f), (QStringList{"a.mp3", "c.mp3", "d band.mp3"}));
        f->findChild<QAction*>(QStringLiteral("NCheckAll"))->trigger();
        // The row number counts the rows shown, so 2 is "d band.mp3" here, although it was the
        // fourth file added.
        SetRowChecked(f, 2, false);
        // The count text may come a little after the tick, so the check is tried again until it
        // fits or times out.
        QTRY_COMPARE(f->StatusBar->CountText(), QStringLiteral("3 首，已勾选 2 首"));
        f->EdtAlbum->setText(QStringLiteral("Filtered"));
        f->ChkAlbum->setChecked(true);
        {
            BoxAnswerer yes(QMessageBox::Yes);
            f->BtnBatchClick();
        }
        QCOMPARE(Mp3Tag(dir / "a.mp3").Album, std::string("Filtered"));
        QCOMPARE(Mp3Tag(dir / "c.mp3").Album, std::string("Filtered"));
        QCOMPARE(Mp3Tag(dir / "b.mp3").Album, std::string("y"));      // hidden, and unticked
        QCOMPARE(Mp3Tag(dir / "d band.mp3").Album, std::string("w")); // shown, unticked
        f->EdtFilter->clear();
        QCOMPARE(f->RowCount(), 4);
        // The hidden row comes back as it was left: b.mp3 was not ticked by the command that ran
        // under the filter, so the two ticks are still a.mp3 and c.mp3.
        QTRY_COMPARE(f->StatusBar->CountText(), QStringLiteral("4 首，已勾选 2 首"));
    }

    // "添加文件夹" takes sub-folders when the menu's choice (the setting Recursive) says so, and
    // the choice is remembered.
    void addFolderWithSubFolders() {
        Settings settings;
        TempDir dir;
        // Two levels of folders, so a search that went down only one level would miss deep.mp3 and
        // fail the count of 3.
        fs::create_directories(dir / "sub" / "deeper");
        WriteMp3(dir / "top.mp3", "t", "a", "b");
        WriteMp3(dir / "sub" / "inner.mp3", "t", "a", "b");
        WriteMp3(dir / "sub" / "deeper" / "deep.mp3", "t", "a", "b");
        fs::create_directory_symlink(dir.path(), dir / "sub" / "loop"); // never followed
        // The passes depend on each other. The first window must start with the choice off, as the
        // settings are new; it closes with the choice on, and the second window must find it so.
        for (bool recursive : {false, true}) {
            Window w;
            TForm1* f = w.form.get();
            QCOMPARE(f->NRecursive->isChecked(), recursive);
            // Switched on and then off again in the first pass, so the folder is added after a
            // real change of the choice and not just with its starting value.
            f->NRecursive->setChecked(true);
            if (!recursive)
                f->NRecursive->setChecked(false);
            w.dialogs->folder = Q(dir.path());
            f->BtnAddfolderClick();
            // Without sub-folders only top.mp3 is found. With them there are three files, and a
            // followed link would have added the same files again.
            QCOMPARE(f->RowCount(), recursive ? 3 : 1);
            if (recursive)
                QCOMPARE(f->RowPath(2), QByteArray::fromStdString((dir / "sub/deeper/deep.mp3")));
            // Left on in both passes. Closing the window is what stores the choice, so this has to
            // come before close().
            f->NRecursive->setChecked(true);
            f->close(); // remembered for the next window
        }
    }

    // SongTidy [FILE|FOLDER]... (and a drop): files as the open dialog adds them, folders as
    // "添加文件夹" does; anything else is left out.
    void filesAndFoldersNamedOnTheCommandLine() {
        Settings settings;
        TempDir dir;
        fs::create_directory(dir / "album");
        WriteMp3(dir / "album" / "1.mp3", "t", "a", "b");
        WriteMp3(dir / "album" / "2.mp3", "t", "a", "b");
        WriteMp3(dir / "single.mp3", "t", "a", "b");
        WriteBytes(dir / "notes.txt", {'n'});
        Window w;
        TForm1* f = w.form.get();
        // The folder gives two rows and single.mp3 one, while notes.txt gives none, so the three
        // paths make three rows in the order they were named.
        f->AddPaths({QByteArray::fromStdString((dir / "album").string()),
                     QByteArray::fromStdString((dir / "single.mp3").string()),
                     QByteArray::fromStdString((dir / "notes.txt").string())});
        QCOMPARE(f->RowCount(), 3);
        QCOMPARE(f->RowPath(0), QByteArray::fromStdString((dir / "album/1.mp3").string()));
        QCOMPARE(f->RowPath(2), QByteArray::fromStdString((dir / "single.mp3").string()));
    }

    // Click one row, shift-click a third, then click a row inside that selection: the editor
    // shows the row clicked last, and its save writes that row's file, no other.
    void editorFollowsTheRowClickedLast() {
        Settings settings;
        TempDir dir;
        Window w;
        AddSongs(w, dir, "e", 5);
        TForm1* f = w.form.get();
        f->show();
        // The first click sets the anchor, so the shift-click selects rows 0 to 2. The plain click
        // on row 1 then falls inside a selection of three and must reduce it to that one row.
        ClickRow(f, 0);
        ClickRow(f, 2, Qt::ShiftModifier);
        ClickRow(f, 1);
        QCOMPARE(SelectedCount(f), 1);
        QCOMPARE(f->EdtTitle->text(), QStringLiteral("title 1"));
        f->EdtTitle->setText(QStringLiteral("typed"));
        BoxAnswerer yes(QMessageBox::Yes);
        f->BtnSaveClick();
        // Both files are read again: the clicked row's file has the new title, and row 0, where
        // the selection began, still has its old one.
        QCOMPARE(Mp3Tag(dir / "e1.mp3").Title, std::string("typed"));
        QCOMPARE(Mp3Tag(dir / "e0.mp3").Title, std::string("title 0"));
    }

    // However the selection changes, the editor is bound to one row, shows that row's file and
    // saves into that file only. Each way ends with the row of "artist k" in the editor.
    void editorIsBoundToItsRow_data() {
        // The number is that of the artist, not of a row, because a sort or a rename can move the
        // file. Where the way does not change rows, as with the check box, the sort and the
        // renames, it is still 1, the row clicked at the start.
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("artist");
        for (const auto& [way, artist] :
             std::vector<std::pair<const char*, int>>{{"click", 3},
                                                      {"shift-click", 2},
                                                      {"ctrl-click", 3},
                                                      {"ctrl+a then click", 2},
                                                      {"arrow keys", 2},
                                                      {"check box", 1},
                                                      {"right click", 3},
                                                      {"sort", 1},
                                                      {"rename", 1},
                                                      {"rename then undo", 1}})
            QTest::newRow(way) << QString::fromLatin1(way) << artist;
    }
    void editorIsBoundToItsRow() {
        QFETCH(QString, way);
        QFETCH(int, artist);
        Settings settings;
        TempDir dir;
        QStringList files;
        for (int i = 0; i < 5; ++i) {
            const fs::path p = dir / ("s" + std::to_string(i) + ".mp3");
            WriteMp3(p, "title " + std::to_string(i), "artist " + std::to_string(i), "b");
            files << Q(p);
        }
        Window w;
        Add(w, files);
        TForm1* f = w.form.get();
        f->show();
        // The ways that go to row 2 start from row 0, the others from row 1, so that the way
        // itself has to bring the editor to the expected file.
        ClickRow(f,
                 way == "ctrl+a then click" || way == "arrow keys" || way == "shift-click" ? 0 : 1);
        // Alive from here to the end, so it also answers the rename's preview and summary; its
        // list may hold boxes before the save is asked about.
        BoxAnswerer yes(QMessageBox::Yes);
        if (way == "click") {
            ClickRow(f, 3);
        } else if (way == "shift-click") {
            ClickRow(f, 2, Qt::ShiftModifier);
        } else if (way == "ctrl-click") {
            ClickRow(f, 3, Qt::ControlModifier);
        } else if (way == "ctrl+a then click") {
            // With all five rows selected, the click on row 2 has to drop the other four and move
            // the editor as well.
            QTest::keyClick(f->LV, Qt::Key_A, Qt::ControlModifier);
            QCoreApplication::processEvents();
            ClickRow(f, 2);
            QCOMPARE(SelectedCount(f), 1);
        } else if (way == "arrow keys") {
            // Two steps down from row 0 reach row 2 with no mouse event at all, so the editor has
            // to follow the current row and not only clicks.
            QTest::keyClick(f->LV, Qt::Key_Down);
            QTest::keyClick(f->LV, Qt::Key_Down);
            QCoreApplication::processEvents();
        } else if (way == "check box") {
            // The click unticks row 3, which shows that it hit the box, yet the editor must stay
            // with the file of row 1.
            ClickCheckBox(f, 3);
            QVERIFY(!f->RowChecked(3));
        } else if (way == "right click") {
            const QRect rect = RowRect(f, 3);
            QTest::mouseClick(f->LV->viewport(), Qt::RightButton, {}, rect.center());
            QCoreApplication::processEvents();
            // A menu that is still up would take the clicks and keys that follow, so it is closed
            // first.
            if (QWidget* menu = QApplication::activePopupWidget())
                menu->close();
        } else if (way == "sort") {
            // Descending order puts s3.mp3 on row 1 and s1.mp3 on row 3. The check after it makes
            // sure the rows really moved, or an editor bound to a row number would pass too.
            f->LV->sortByColumn(0, Qt::DescendingOrder);
            QCoreApplication::processEvents();
            QVERIFY(f->RowPath(1) != QByteArray::fromStdString((dir / "s1.mp3").string()));
        } else if (way.startsWith("rename")) {
            // The file the editor shows now has another name, so its path has to follow the rename
            // for the save below to find it.
            f->BtnRenameClick();
            QVERIFY(!fs::exists(dir / "s1.mp3"));
            if (way == "rename then undo") {
                // The undo gives the file its old name back, and the editor's path has to go back
                // with it.
                f->NUndoClick();
                QVERIFY(fs::exists(dir / "s1.mp3"));
            }
        }
        // The editor shows the row's file; typed, saved, only that file changes.
        const QString path = f->EdtPath->text();
        // The path shown must name a file that is there now; after a rename a stale path would
        // fail here, before anything is saved.
        QVERIFY2(fs::exists(path.toStdString()), qPrintable(path));
        // The artist tells which file this is: the test never edits it, and it stays with the file
        // through sorting and renaming.
        QCOMPARE(QString::fromStdString(Mp3Tag(path.toStdString()).Artist),
                 QStringLiteral("artist %1").arg(artist));
        f->EdtTitle->setText(QStringLiteral("typed"));
        // Boxes from the rename may already be in the list, so the save's question is the one at
        // this index and not the first.
        const std::size_t asked = yes.seen.size();
        f->BtnSaveClick();
        QVERIFY(yes.seen.size() > asked);
        QVERIFY2(yes.seen[asked].text.contains(QFileInfo(path).fileName()),
                 qPrintable(yes.seen[asked].text));
        // Goes over all files in the folder, whatever their names are now. "artist 3".substr(7) is
        // "3", so a file that was not bound must still hold "title 3"; a save into the wrong file
        // shows up as a changed title.
        for (const std::string& name : dir.Entries()) {
            const TIDmp3 tag = Mp3Tag(dir / name);
            const bool bound = tag.Artist == "artist " + std::to_string(artist);
            QCOMPARE(QString::fromStdString(tag.Title),
                     bound ? QStringLiteral("typed")
                           : QString::fromStdString("title " + tag.Artist.substr(7)));
        }
    }

    // Moving to another row with typed texts not saved asks first: "保存" saves them through the
    // journal, "放弃" drops them, "取消" stays on the row with the texts as typed.
    void unsavedEditsAskBeforeMoving_data() {
        // The buttons travel as plain ints through the test's data table and are cast back when
        // the answerer is made.
        QTest::addColumn<int>("answer");
        QTest::newRow("save") << int(QMessageBox::Save);
        QTest::newRow("discard") << int(QMessageBox::Discard);
        QTest::newRow("cancel") << int(QMessageBox::Cancel);
    }
    void unsavedEditsAskBeforeMoving() {
        QFETCH(int, answer);
        Settings settings;
        TempDir dir;
        Window w;
        AddSongs(w, dir, "u", 3);
        TForm1* f = w.form.get();
        f->show();
        ClickRow(f, 0);
        f->EdtAlbum->setText(QStringLiteral("typed album"));
        BoxAnswerer box(static_cast<QMessageBox::StandardButton>(answer));
        // The click itself opens the question, as the typed album differs from the file. The
        // answerer must therefore exist before it.
        ClickRow(f, 2);
        QCOMPARE(box.seen.size(), std::size_t{1});
        QCOMPARE(box.seen[0].text, QStringLiteral("“u0.mp3”的修改还没有保存。"));
        // Only the save answer may reach the file; the other two must leave "b", the album
        // AddSongs wrote.
        const bool saved = answer == QMessageBox::Save;
        QCOMPARE(Mp3Tag(dir / "u0.mp3").Album, std::string(saved ? "typed album" : "b"));
        // After a cancel the list's current row goes back to 0 too, so the list and the editor
        // agree on the row being edited.
        if (answer == QMessageBox::Cancel) {
            QCOMPARE(f->EdtTitle->text(), QStringLiteral("title 0"));
            QCOMPARE(f->EdtAlbum->text(), QStringLiteral("typed album"));
            QCOMPARE(f->LV->currentIndex().row(), 0);
        } else {
            QCOMPARE(f->EdtTitle->text(), QStringLiteral("title 2"));
            QCOMPARE(f->EdtAlbum->text(), QStringLiteral("b"));
            ClickRow(f, 0); // nothing typed now: no question
            QCOMPARE(box.seen.size(), std::size_t{1});
        }
        // The save on leaving a row goes through the journal like any other, so it can be undone;
        // the other answers leave no batch there.
        QCOMPARE(JournalBatches(settings), saved ? std::size_t{1} : std::size_t{0});
    }

    // Ticking rows for a batch edit leaves the editor and what was typed in it alone.
    void tickingKeepsTheTypedTexts() {
        Settings settings;
        TempDir dir;
        Window w;
        AddSongs(w, dir, "k", 3);
        TForm1* f = w.form.get();
        f->show();
        ClickRow(f, 0);
        f->EdtAlbum->setText(QStringLiteral("typed album"));
        // The row has to be ticked beforehand, or the check after the click could not show that
        // the click changed anything.
        QVERIFY(f->RowChecked(2));
        ClickCheckBox(f, 2);
        QVERIFY(!f->RowChecked(2)); // the tick went through
        QCOMPARE(f->EdtAlbum->text(), QStringLiteral("typed album"));
        QCOMPARE(f->EdtTitle->text(), QStringLiteral("title 0"));
    }

    // With several rows selected, the editor takes the first in list order, however they came to
    // be selected: 5 and then 3 gives row 3. With none selected it keeps the row it had.
    void clickShowsTheFirstSelectedRow() {
        Settings settings;
        TempDir dir;
        QStringList files;
        for (int i = 0; i < 6; ++i) {
            fs::path p = dir / ("f" + std::to_string(i) + ".mp3");
            WriteMp3(p, "title " + std::to_string(i), "a", "b");
            files << Q(p);
        }
        Window w;
        Add(w, files);
        TForm1* f = w.form.get();
        w.form->show();
        // A real click on row 1.
        ClickRow(f, 1);
        QCOMPARE(f->CurrentIndex(), 1);
        QCOMPARE(f->EdtTitle->text(), QStringLiteral("title 1"));
        QCOMPARE(f->EdtPath->text(), files[1]);

        // From here the selection is set by code and the click handler called directly, which
        // leaves out the mouse and tests only how the handler picks its row.
        f->LV->clearSelection();
        SelectRow(f, 5);
        SelectRow(f, 3);
        f->LVClick();
        QCOMPARE(f->CurrentIndex(), 3);
        QCOMPARE(f->EdtTitle->text(), QStringLiteral("title 3"));

        // An empty selection is no reason to clear the editor: row 3 and its title stay.
        f->LV->clearSelection();
        f->LVClick();
        QCOMPARE(f->CurrentIndex(), 3);
        QCOMPARE(f->EdtTitle->text(), QStringLiteral("title 3"));
    }

    // The editor keeps its file when the row clicked cannot be read. The bad row gets the cross
    // and the reason, and the label under the editor names the file, but no box opens.
    void clickOnABrokenFileChangesNothing() {
        Settings settings;
        TempDir dir;
        WriteMp3(dir / "a.mp3", "A", "x", "y");
        WriteWma(dir / "b.wma", u"B", u"x", u"y");
        Window w;
        // The editor shows the file added last, so with b.wma first it starts on a.mp3 and the
        // click on row 0 is a real move.
        Add(w, {Q(dir / "b.wma"), Q(dir / "a.mp3")});
        TForm1* f = w.form.get();
        // Broken only after the list has read it, so the failure comes at the click and not when
        // the file is added.
        WriteBrokenWma(dir / "b.wma");
        SelectRow(f, 0);
        BoxAnswerer boxes;
        f->show();
        ClickRow(f, 0);
        QVERIFY(boxes.seen.empty()); // a click moves; it asks for nothing, so no box
        QCOMPARE(f->LTagKinds->text(), QStringLiteral("b.wma：文件读取出错：文件不完整或已损坏"));
        QCOMPARE(f->CurrentIndex(), 1);
        QCOMPARE(f->EdtTitle->text(), QStringLiteral("A"));
        QCOMPARE(f->RowImage(0), 2);
        QCOMPARE(f->RowReason(0), QStringLiteral("文件读取出错：文件不完整或已损坏"));
    }

    // Saves an MP3 whose texts are longer than the tag's fixed fields and checks both sides: the
    // bytes in the file, and the row and editor, which must show the shortened texts and not the
    // ones typed.
    void saveMp3() {
        Settings settings;
        TempDir dir;
        fs::path path = dir / "s.mp3";
        WriteBytes(path, ReadBytes(Fixture("plain.mp3"))); // no trailer yet
        Window w;
        Add(w, {Q(path)});
        TForm1* f = w.form.get();
        f->EdtTitle->setText(QStringLiteral("  Two blanks each side  "));
        f->EdtArtist->setText(QStringLiteral("忐忑忐忑忐忑忐忑忐忑忐忑忐忑忐忑")); // 32 bytes
        f->EdtAlbum->setText(QString(40, u'a'));
        // The year field holds four bytes, so the fifth digit is dropped and "2010" is stored.
        f->EdtYear->setText(QStringLiteral("20101"));
        f->EdtTrack->setText(QStringLiteral("  12"));
        // Typed in small letters, it still finds the entry "Jazz", number 8, and the editor shows
        // the list's own spelling after the save.
        f->ComboGenreID->setCurrentText(QStringLiteral("jazz"));
        BoxAnswerer yes(QMessageBox::Yes);
        QTest::mouseClick(f->BtnSave, Qt::LeftButton);
        // One box only: the question. A save that goes through is shown by the row's mark and adds
        // no summary.
        QCOMPARE(yes.seen.size(), std::size_t{1});
        QCOMPARE(yes.seen[0].title, QStringLiteral("系统询问"));
        QCOMPARE(yes.seen[0].text, QStringLiteral("保存对“s.mp3”的修改吗？")); // names the file
        QCOMPARE(yes.seen[0].icon, QMessageBox::Question);

        TIDmp3 tag = Mp3Tag(path);
        QVERIFY(tag.HasTag);
        QCOMPARE(tag.Title, std::string("Two blanks each side"));
        // Sixteen characters of two bytes make 32 bytes for a field of 30. The cut falls after the
        // fifteenth character, so no half character is left at the end.
        QCOMPARE(tag.Artist.size(), std::size_t{30}); // 15 whole characters, no half one
        QCOMPARE(tag.Artist.substr(0, 2), std::string("\xEC\xFE"));
        QCOMPARE(tag.Album, std::string(30, 'a'));
        QCOMPARE(tag.Year, std::string("2010"));
        QCOMPARE(int(tag.Track), 12);
        QCOMPARE(int(tag.GenreID), 8);
        // The row and the editor show what the file now holds.
        QCOMPARE(f->RowSubItem(0, 0), QStringLiteral("Two blanks each side"));
        QCOMPARE(f->RowSubItem(0, 1), QStringLiteral("忐忑忐忑忐忑忐忑忐忑忐忑忐忑忐"));
        // Column 0 of the sub-items is the title, 1 the artist and 3 the album, here cut from 40
        // letters to the 30 that fit.
        QCOMPARE(f->RowSubItem(0, 3), QString(30, u'a'));
        QCOMPARE(f->EdtAlbum->text(), QString(30, u'a'));
        QCOMPARE(f->EdtYear->text(), QStringLiteral("2010"));
        QCOMPARE(f->ComboGenreID->currentText(), QStringLiteral("Jazz"));
        QCOMPARE(f->EdtSearch->text(), QStringLiteral("s.mp3"));
        QCOMPARE(f->RowImage(0), 1);
    }

    // The track is one byte: "$1A" is read as hexadecimal 26, while 300 and -5 do not fit and
    // become 0. The genre is looked up by name without regard to letter case, from 0 for "Blues"
    // to 147 for "Synthpop"; an empty or unknown name becomes 255.
    void mp3TrackAndGenre_data() {
        QTest::addColumn<QString>("track");
        QTest::addColumn<QString>("genre");
        QTest::addColumn<int>("storedTrack");
        QTest::addColumn<int>("storedGenre");
        QTest::newRow("defaults") << "0"
                                  << "" << 0 << 255;
        QTest::newRow("hex, last genre") << "$1A"
                                         << "Synthpop" << 26 << 147;
        QTest::newRow("too big, unknown") << "300"
                                          << "Chinese Pop" << 0 << 255;
        // The editor trims its texts as the batch edit does.
        QTest::newRow("trailing blank, first genre") << "12 "
                                                     << "Blues" << 12 << 0;
        QTest::newRow("negative") << "-5"
                                  << "BLUES" << 0 << 0;
    }

    void mp3TrackAndGenre() {
        QFETCH(QString, track);
        QFETCH(QString, genre);
        QFETCH(int, storedTrack);
        QFETCH(int, storedGenre);
        Settings settings;
        TempDir dir;
        // Starts from genre 17 and track 3, values no row expects, so a field the save failed to
        // write cannot pass by chance.
        WriteMp3(dir / "g.mp3", "t", "a", "b", 17, 3);
        Window w;
        Add(w, {Q(dir / "g.mp3")});
        w.form->EdtTrack->setText(track);
        w.form->ComboGenreID->setCurrentText(genre);
        BoxAnswerer yes(QMessageBox::Yes);
        w.form->BtnSaveClick();
        TIDmp3 tag = Mp3Tag(dir / "g.mp3");
        QCOMPARE(int(tag.Track), storedTrack);
        QCOMPARE(int(tag.GenreID), storedGenre);
    }

    // Saves without touching anything. Genres 0 and 147 are the ends of the named list and 200
    // lies outside it; a save that always looked the shown name up again would turn 200 into 255.
    void untouchedGenreEntryRoundTrips() {
        Settings settings;
        TempDir dir;
        for (int genre : {0, 147, 200}) {
            // The same file is written anew for each genre and opened in a new window, so nothing
            // carries over from the pass before.
            WriteMp3(dir / "r.mp3", "t", "a", "b", static_cast<std::uint8_t>(genre));
            Window w;
            Add(w, {Q(dir / "r.mp3")});
            BoxAnswerer yes(QMessageBox::Yes);
            w.form->BtnSaveClick();
            // A field the save does not change keeps its byte, one the list has no name for too.
            QCOMPARE(int(Mp3Tag(dir / "r.mp3").GenreID), genre);
        }
    }

    // Fills the fields of a WMA file, answers No and then Yes. After No the file, the row's texts
    // and its mark are as before; after Yes each text is in its own field of the tag.
    void saveWmaAndNoAnswer() {
        Settings settings;
        TempDir dir;
        fs::path path = dir / "w.wma";
        WriteWma(path, u"Old", u"Old artist", u"Old album");
        Window w;
        Add(w, {Q(path)});
        TForm1* f = w.form.get();
        f->EdtTitle->setText(QStringLiteral("  新标题  "));
        f->EdtCopyright->setText(QStringLiteral("(c) 2026"));
        f->MLyrics->setPlainText(QStringLiteral("line one\nline two"));
        // A WMA tag keeps the genre as text, so a name outside the list is stored as typed, where
        // an MP3 tag would get 255.
        f->ComboGenreID->setCurrentText(QStringLiteral("Chinese Pop"));
        // The track number is text here as well, so the leading zero must survive.
        f->EdtTrack->setText(QStringLiteral("07"));
        f->EdtComposer->setText(QStringLiteral("谷建芬"));
        // Every other control too, each with a text of its own: each goes to its own field.
        f->EdtArtist->setText(QStringLiteral("歌手"));
        f->EdtYear->setText(QStringLiteral("2026"));
        f->EdtComment->setText(QStringLiteral("备注"));
        f->EdtUrl->setText(QStringLiteral("http://a.example/"));
        f->EdtUserURL->setText(QStringLiteral("http://u.example/"));
        f->EdtEncodedBy->setText(QStringLiteral("LAME"));
        f->EdtAlbumArtist->setText(QStringLiteral("群星"));
        f->EdtDisc->setText(QStringLiteral("1/2"));
        // The whole file is kept and compared byte by byte, which would also catch a rewrite that
        // left the texts the same.
        const Bytes before = ReadBytes(path);
        {
            BoxAnswerer no(QMessageBox::No);
            f->BtnSaveClick();
            QCOMPARE(no.seen.size(), std::size_t{1});
        }
        QCOMPARE(ReadBytes(path), before);
        QCOMPARE(f->RowImage(0), 0);
        QCOMPARE(f->RowSubItem(0, 0), QStringLiteral("Old"));

        // The texts typed before the first question are still in the editor after No, so this save
        // writes them without typing them again.
        BoxAnswerer yes(QMessageBox::Yes);
        f->BtnSaveClick();
        TIDwma tag = WmaTag(path);
        // Blanks at both ends go, as in the batch edit and for every kind of file.
        QCOMPARE(S(tag.Title), QStringLiteral("新标题"));
        QCOMPARE(S(tag.Copyright), QStringLiteral("(c) 2026"));
        QCOMPARE(S(tag.Lyrics), QStringLiteral("line one\nline two"));
        QCOMPARE(S(tag.Genre), QStringLiteral("Chinese Pop"));
        QCOMPARE(S(tag.TrackNumber), QStringLiteral("07"));
        // The album was not typed over, so it must come through the save with its old text.
        QCOMPARE(S(tag.Album), QStringLiteral("Old album"));
        QCOMPARE(S(tag.Composer), QStringLiteral("谷建芬")); // in its own field, "WM/Composer"
        QCOMPARE(S(tag.Author), QStringLiteral("歌手"));
        QCOMPARE(S(tag.Year), QStringLiteral("2026"));
        QCOMPARE(S(tag.Description), QStringLiteral("备注"));
        QCOMPARE(S(tag.URL), QStringLiteral("http://a.example/"));
        QCOMPARE(S(tag.UserWebURL), QStringLiteral("http://u.example/"));
        QCOMPARE(S(tag.EncodedBy), QStringLiteral("LAME"));
        QCOMPARE(S(tag.AlbumArtist), QStringLiteral("群星"));
        QCOMPARE(S(tag.PartOfSet), QStringLiteral("1/2"));
        QCOMPARE(f->RowSubItem(0, 0), QStringLiteral("新标题")); // as the file holds it
        QCOMPARE(f->RowImage(0), 1);
        // The web address of the user's is called so; the composer has its own label.
        QCOMPARE(f->findChild<QLabel*>(QStringLiteral("Label2"))->text(),
                 QStringLiteral("用户网址:"));
        QCOMPARE(f->findChild<QLabel*>(QStringLiteral("LComposer"))->text(),
                 QStringLiteral("作曲家:"));
        // A click on the row being edited keeps what was typed (it used to read the file again).
        SelectRow(f, 0);
        // Cleared but not saved. If the click read the file again, the composer saved above would
        // be back in the field.
        f->EdtComposer->clear();
        f->LVClick();
        QCOMPARE(f->EdtComposer->text(), QString());
    }

    // Show A, batch-edit B (the shared object then holds B), save A: A keeps its own track.
    void saveKeepsTheFilesOwnTrack() {
        Settings settings;
        TempDir dir;
        fs::path a = dir / "a.wma";
        fs::path b = dir / "b.wma";
        // The two files differ in one number, 4 against 9, so a track carried over from the other
        // file would be seen at once.
        WriteBytes(
            a, asf::WithObjects(ReadBytes(Fixture("plain.wma")),
                                {asf::ExtendedContent({asf::DwordDescriptor(u"WM/Track", 4)})}));
        WriteBytes(
            b, asf::WithObjects(ReadBytes(Fixture("plain.wma")),
                                {asf::ExtendedContent({asf::DwordDescriptor(u"WM/Track", 9)})}));
        Window w;
        TForm1* f = w.form.get();
        Add(w, {Q(b), Q(a)}); // the editor shows a
        // With row 1, the file in the editor, unticked, the batch edit writes only b.wma.
        SetRowChecked(f, 1, false);
        f->ChkAlbum->setChecked(true);
        {
            BoxAnswerer yes(QMessageBox::Yes);
            f->BtnBatchClick(); // reads b into the shared object
        }
        BoxAnswerer yes(QMessageBox::Yes);
        f->BtnSaveClick(); // saves a
        // The editor's save changed nothing about this number, so each file must still have the
        // one it was built with.
        QCOMPARE(S(WmaTag(a).Track), QStringLiteral("4"));
        QCOMPARE(S(WmaTag(b).Track), QStringLiteral("9"));
    }

    // The file goes bad between listing and saving. The typed title must not appear in the row,
    // since the file never took it.
    void saveErrorLeavesTheRow() {
        Settings settings;
        TempDir dir;
        WriteWma(dir / "x.wma", u"T", u"A", u"B");
        Window w;
        Add(w, {Q(dir / "x.wma")});
        WriteBrokenWma(dir / "x.wma");
        // Taken after the damage, so the last check shows that a failed save leaves even a broken
        // file exactly as it found it.
        const Bytes broken = ReadBytes(dir / "x.wma");
        w.form->EdtTitle->setText(QStringLiteral("new"));
        BoxAnswerer boxes(QMessageBox::Yes);
        QTest::mouseClick(w.form->BtnSave, Qt::LeftButton);
        // The save did not go through: the row keeps its texts, gets the cross and the reason,
        // and one box says so.
        QCOMPARE(boxes.seen.size(), std::size_t{2});
        QCOMPARE(
            boxes.seen[1].text,
            QStringLiteral("已完成 0 个，1 个未完成：\nx.wma：文件读取出错：文件不完整或已损坏"));
        QCOMPARE(w.form->RowSubItem(0, 0), QStringLiteral("T"));
        QCOMPARE(w.form->RowImage(0), 2);
        QCOMPARE(w.form->RowReason(0), QStringLiteral("文件读取出错：文件不完整或已损坏"));
        QCOMPARE(ReadBytes(dir / "x.wma"), broken);
    }

    // Rows: caption|title|artist|album|checked, separated by ";".
    void rename_data() {
        // The captions and marks are listed in row order after the rename. The marks also give the
        // number the summary must name, since a 1 stands for each file renamed.
        QTest::addColumn<int>("rule");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QList<int>>("images");
        // Both rows would become "A - T.mp3". Neither is given the name, so the result does not
        // depend on which row comes first.
        QTest::newRow("rule 1, two rows want one name: both stay")
            << 1 << "a.mp3|T|A||1;b.mp3|T|A||1" << QStringList{"a.mp3", "b.mp3"}
            << QList<int>{2, 2};
        QTest::newRow("rule 2") << 2 << "a.mp3|忐忑|白云朵||1" << QStringList{"忐忑 - 白云朵.mp3"}
                                << QList<int>{1};
        // Counting starts at 0 and takes in rows that are not ticked: c.wma is on row 2, so it
        // gets "(2)" though it is the only file renamed.
        QTest::newRow("rule 3 numbers by row index")
            << 3 << "a.mp3|T|A||0;b.mp3|U|A||0;c.wma|V|A||1"
            << QStringList{"a.mp3", "b.mp3", "A - (2)V.wma"} << QList<int>{0, 0, 1};
        // " - T.mp3" would name nothing: an empty album skips rule 4 as an empty artist does.
        QTest::newRow("rule 4, empty album or artist skipped")
            << 4 << "a.mp3|T|A||1;b.mp3|U||Album|1;c.mp3|V|A|Album|1"
            << QStringList{"a.mp3", "b.mp3", "Album - V.mp3"} << QList<int>{2, 2, 1};
        // The name already fits the rule, so the row keeps mark 0 and the summary counts 0 files
        // done.
        QTest::newRow("already named")
            << 1 << "A - T.mp3|T|A||1" << QStringList{"A - T.mp3"} << QList<int>{0};
        // Names that differ only in letter case are still different, so this is a real rename and
        // not one already done.
        QTest::newRow("letter case only")
            << 1 << "a - t.mp3|T|A||1" << QStringList{"A - T.mp3"} << QList<int>{1};
        // The extension is carried over with its letter case and cut to three letters: ".MP3"
        // stays, ".flacx" becomes ".fla", and a name without a dot gets none.
        QTest::newRow("extensions")
            << 1 << "a.MP3|T|A||1;noext|U|A||1;c.flacx|V|A||1"
            << QStringList{"A - T.MP3", "A - U", "A - V.fla"} << QList<int>{1, 1, 1};
        // The title holds a "/", which would make part of the new name a folder. The row is
        // refused and the file stays where it is.
        QTest::newRow("a folder separator in the name")
            << 1 << "a.mp3|Live/Studio|AC||1" << QStringList{"a.mp3"} << QList<int>{2};
    }

    // Builds the files from the row's texts, runs the rename by real clicks on the rule and the
    // button, then compares the list, the folder and the editor with each other.
    void rename() {
        QFETCH(int, rule);
        QFETCH(QString, rows);
        QFETCH(QStringList, captions);
        QFETCH(QList<int>, images);
        Settings settings;
        TempDir dir;
        fs::create_directory(dir / "Live"); // the separator must not reach into it
        Window w;
        TForm1* f = w.form.get();
        QStringList files;
        const QStringList rowSpecs = rows.split(u';');
        // WriteMp3 stores bytes as they are, so the Chinese names are put into the code page
        // first; the WMA texts stay UTF-16.
        const core::CodePage gb;
        for (const QString& row : rowSpecs) {
            QStringList parts = row.split(u'|');
            fs::path p = dir / parts[0].toStdString();
            // Names come from the tags: a name without ".mp3" is read as WMA.
            if (parts[0].endsWith(QStringLiteral(".mp3"), Qt::CaseInsensitive))
                WriteMp3(p, gb.Encode(parts[1].toStdU16String()),
                         gb.Encode(parts[2].toStdU16String()),
                         gb.Encode(parts[3].toStdU16String()));
            else
                WriteWma(p, parts[1].toStdU16String(), parts[2].toStdU16String(),
                         parts[3].toStdU16String());
            files << Q(p);
        }
        Add(w, files);
        for (int i = 0; i < rowSpecs.size(); ++i) {
            QStringList parts = rowSpecs[i].split(u'|');
            // Ticked by index after all files are listed, so the rows must be in the order in
            // which they were written in the data.
            SetRowChecked(f, i, parts[4] == "1");
        }
        // In the order of the rules, so rule 4 is the button named RadioButton1.
        QRadioButton* buttons[] = {f->R1, f->R2, f->R3, f->RadioButton1};
        QTest::mouseClick(buttons[rule - 1], Qt::LeftButton);
        QCOMPARE(f->RenameRule(), rule);
        // Kept for the last check, which needs the path shown before the rename.
        const QString pathBefore = f->EdtPath->text();
        BoxAnswerer yes(QMessageBox::Yes);
        QTest::mouseClick(f->BtnRename, Qt::LeftButton);
        QCOMPARE(yes.seen.size(), std::size_t{2}); // the preview, then the summary
        QCOMPARE(yes.seen[0].text, QStringLiteral("确定要按指定规则更改选中的文件名吗？"));
        QCOMPARE(yes.seen[0].yesButton, QStringLiteral("开始"));
        // The expected marks give the count: {2, 2, 1} means one file renamed, so the summary must
        // begin with 1.
        const int renamed = static_cast<int>(images.count(1));
        QVERIFY2(yes.seen[1].text.startsWith(QStringLiteral("已完成 %1 个").arg(renamed)),
                 qPrintable(yes.seen[1].text));
        QCOMPARE(Captions(*f), captions);
        QCOMPARE(Images(f), images);
        // Every row's caption names a file that is there, and no file was lost or moved.
        for (const QString& caption : captions)
            QVERIFY2(fs::exists(dir / caption.toStdString()), qPrintable(caption));
        // One entry more than there are rows, for the folder "Live". A file overwritten by another
        // one's new name would make the number too small.
        QCOMPARE(dir.Entries().size(), std::size_t(rowSpecs.size() + 1));
        QVERIFY(fs::is_empty(dir / "Live"));
        // The editor follows its file to its new name (its save would fail on the old one).
        QVERIFY2(fs::exists(f->EdtPath->text().toStdString()), qPrintable(f->EdtPath->text()));
        // The path shown stays the same exactly when the old file is still there. For a renamed
        // file both sides are false, for one that was refused both are true.
        QCOMPARE(f->EdtPath->text() == pathBefore, fs::exists(pathBefore.toStdString()));
    }

    void renameAnsweredNo() {
        Settings settings;
        TempDir dir;
        WriteMp3(dir / "a.mp3", "T", "A", "");
        Window w;
        Add(w, {Q(dir / "a.mp3")});
        // The answer is not Yes, so the answerer rejects the preview and the plan is never
        // started.
        BoxAnswerer no(QMessageBox::No);
        w.form->BtnRenameClick();
        QCOMPARE(w.form->RowCaption(0), QStringLiteral("a.mp3"));
        QVERIFY(fs::exists(dir / "a.mp3"));
    }

    // With no field ticked there is nothing to write, so the command only tells the user to tick
    // one. The button is disabled then, but the handler checks for itself as well.
    void batchNeedsATickedBox() {
        Settings settings;
        Window w;
        BoxAnswerer boxes;
        QTest::mouseClick(w.form->BtnBatch, Qt::LeftButton); // disabled: nothing happens
        w.form->BtnBatchClick();
        // A single box proves that the click on the disabled button opened none; the one seen
        // comes from the direct call.
        QCOMPARE(boxes.seen.size(), std::size_t{1});
        QCOMPARE(boxes.seen[0].title, QStringLiteral("系统提示"));
        QCOMPARE(boxes.seen[0].text, QStringLiteral("请先勾选需要批量修改的信息！"));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Information);
    }

    // The question names the ticked fields in the order artist, album, year, comment.
    void batchQuestionWords_data() {
        QTest::addColumn<QList<bool>>("ticked"); // artist, album, year, comment
        QTest::addColumn<QString>("words");
        // The words follow a fixed order and take in only ticked fields: artist and year give two
        // words, with nothing in place of the album between them.
        QTest::newRow("artist and year")
            << QList<bool>{true, false, true, false} << QStringLiteral("［歌手］［年份］");
        QTest::newRow("comment") << QList<bool>{false, false, false, true}
                                 << QStringLiteral("［说明］");
        QTest::newRow("all") << QList<bool>{true, true, true, true}
                             << QStringLiteral("［歌手］［专辑］［年份］［说明］");
        QTest::newRow("album") << QList<bool>{false, true, false, false}
                               << QStringLiteral("［专辑］");
    }

    // No files are added, so this checks the question alone: it comes even with an empty list, and
    // No ends the command there.
    void batchQuestionWords() {
        QFETCH(QList<bool>, ticked);
        QFETCH(QString, words);
        Settings settings;
        Window w;
        TForm1* f = w.form.get();
        f->ChkArtist->setChecked(ticked[0]);
        f->ChkAlbum->setChecked(ticked[1]);
        f->ChkYear->setChecked(ticked[2]);
        f->ChkComment->setChecked(ticked[3]);
        BoxAnswerer no(QMessageBox::No);
        f->BtnBatchClick();
        QCOMPARE(no.seen.size(), std::size_t{1});
        // The carriage return belongs to the text and stands between the field names and the rest,
        // so it has to be matched as well.
        QCOMPARE(no.seen[0].text, QStringLiteral("确定要用当前歌曲的") + words +
                                      QStringLiteral("\r信息批量修改选中文件的相关信息吗？"));
    }

    // Five files, each for one case: an MP3 with a tag, one without, a WMA, one with a name no
    // format claims, and one left unticked. The three ticked fields are written to the first
    // three, and everything else must stay.
    void batchEdit() {
        Settings settings;
        TempDir dir;
        fs::path tagged = dir / "tagged.mp3";
        fs::path bare = dir / "bare.mp3";
        fs::path wma = dir / "song.wma";
        fs::path odd = dir / "odd.mp3x";
        fs::path skipped = dir / "skipped.mp3";
        // Genre 5 and track 3 are not among the chosen fields, so the batch edit must carry them
        // over unchanged.
        WriteMp3(tagged, "Keep title", "Old", "Old", 5, 3);
        WriteBytes(bare, ReadBytes(Fixture("plain.mp3")));
        WriteWma(wma, u"Wma title", u"Old", u"Old");
        // The content is a sound MP3 with a tag; it is the extension ".mp3x" alone that keeps it
        // from being read or written.
        WriteMp3(odd, "Odd", "Old", "Old");
        WriteMp3(skipped, "Skip", "Old", "Old");
        Window w;
        TForm1* f = w.form.get();
        {
            BoxAnswerer unread; // ".mp3x" is no format's name: its row is listed as unread
            Add(w, {Q(tagged), Q(bare), Q(wma), Q(odd), Q(skipped)});
            QCOMPARE(unread.seen.size(), std::size_t{1});
        }
        // Row 4 is skipped.mp3. It is not part of the batch, so the summary counts it neither as
        // done nor as not done.
        SetRowChecked(f, 4, false);
        const Bytes oddBefore = ReadBytes(odd);
        const Bytes skippedBefore = ReadBytes(skipped);
        f->EdtArtist->setText(QStringLiteral("  New artist  "));
        // A ticked field with an empty text means clear it in every file, not leave it alone, as
        // the album checks below show.
        f->EdtAlbum->setText(QString());
        f->EdtYear->setText(QStringLiteral("1999"));
        f->ChkArtist->setChecked(true);
        f->ChkAlbum->setChecked(true);
        f->ChkYear->setChecked(true);
        BoxAnswerer yes(QMessageBox::Yes);
        QTest::mouseClick(f->BtnBatch, Qt::LeftButton);
        QCOMPARE(yes.seen.size(), std::size_t{2});
        QCOMPARE(yes.seen[0].text, QStringLiteral("确定要用当前歌曲的［歌手］［专辑］［年份］\r"
                                                  "信息批量修改选中文件的相关信息吗？"));
        // The tagged, bare and WMA files make the three done; odd.mp3x is the one left, listed by
        // name with its reason. One failure is enough to make the box a warning.
        QCOMPARE(yes.seen[1].text,
                 QStringLiteral("已完成 3 个，1 个未完成：\nodd.mp3x：不是本程序能读的歌曲文件"));
        QCOMPARE(yes.seen[1].icon, QMessageBox::Warning);

        TIDmp3 t = Mp3Tag(tagged);
        QCOMPARE(t.Artist, std::string("New artist"));
        QCOMPARE(t.Album, std::string());
        QCOMPARE(t.Year, std::string("1999"));
        QCOMPARE(t.Title, std::string("Keep title"));
        QCOMPARE(int(t.GenreID), 5);
        QCOMPARE(int(t.Track), 3);
        TIDmp3 b = Mp3Tag(bare); // a new trailer with only the chosen fields
        QVERIFY(b.HasTag);
        QCOMPARE(b.Artist, std::string("New artist"));
        QCOMPARE(b.Title, std::string());
        // The new tag must say "no genre" with 255. A 0 here would be a real genre, the first in
        // the list.
        QCOMPARE(int(b.GenreID), 255);
        TIDwma m = WmaTag(wma);
        QCOMPARE(S(m.Author), QStringLiteral("New artist")); // both ends trimmed here
        QCOMPARE(S(m.Album), QString());
        QCOMPARE(S(m.Title), QStringLiteral("Wma title"));
        QCOMPARE(ReadBytes(odd), oddBefore); // no format claims ".mp3x"
        // The unticked file is compared as a whole, so any write to it would show, even one that
        // left its tag the same.
        QCOMPARE(ReadBytes(skipped), skippedBefore);
        // The marks in file order: three written, the unread one with the cross, and the unticked
        // one as it was when listed.
        QCOMPARE(Images(f), (QList<int>{1, 1, 1, 2, 0}));
        QCOMPARE(f->RowReason(3), QStringLiteral("不是本程序能读的歌曲文件"));
        QCOMPARE(f->RowSubItem(0, 1), QStringLiteral("New artist")); // as the file holds it
        QCOMPARE(f->RowSubItem(2, 3), QString());
        QCOMPARE(f->RowSubItem(3, 3), QString()); // never read, never written
        QCOMPARE(f->RowSubItem(0, 0), QStringLiteral("Keep title"));
        QCOMPARE(f->RowSubItem(4, 1), QStringLiteral("Old"));
    }

    // An error in the middle: that row is marked with its reason, the others are written.
    void batchGoesOnPastAnError() {
        Settings settings;
        TempDir dir;
        WriteMp3(dir / "1.mp3", "a", "Old", "");
        WriteWma(dir / "2.wma", u"b", u"Old", u"");
        WriteMp3(dir / "3.mp3", "c", "Old", "");
        Window w;
        TForm1* f = w.form.get();
        // Damaged before it is added, so the list never had its texts; that is why the row's
        // artist is still empty at the end.
        WriteBrokenWma(dir / "2.wma"); // listed with its reason, and written like the others
        {
            // Answers the box that comes up when a file cannot be read on adding. It goes away
            // here, so the second answerer sees only the boxes of the batch edit.
            BoxAnswerer ok;
            Add(w, {Q(dir / "1.mp3"), Q(dir / "2.wma"), Q(dir / "3.mp3")});
        }
        f->EdtArtist->setText(QStringLiteral("New"));
        // Only the artist is ticked, so the rest of each tag is left as it is.
        f->ChkArtist->setChecked(true);
        BoxAnswerer boxes(QMessageBox::Yes);
        QTest::mouseClick(f->BtnBatch, Qt::LeftButton);
        QCOMPARE(boxes.seen.size(), std::size_t{2});
        QCOMPARE(
            boxes.seen[1].text,
            QStringLiteral("已完成 2 个，1 个未完成：\n2.wma：文件读取出错：文件不完整或已损坏"));
        QCOMPARE(Mp3Tag(dir / "1.mp3").Artist, std::string("New"));
        QCOMPARE(Mp3Tag(dir / "3.mp3").Artist, std::string("New"));
        // The row after the failed one has mark 1, so the batch did not stop at the error in the
        // middle.
        QCOMPARE(Images(f), (QList<int>{1, 2, 1}));
        QCOMPARE(f->RowReason(1), QStringLiteral("文件读取出错：文件不完整或已损坏"));
        QCOMPARE(f->RowSubItem(1, 1), QString());
        QCOMPARE(f->RowSubItem(2, 1), QStringLiteral("New"));
    }

    void progressShowsAfterHalfASecondAndKeepsEventsMoving() {
        QWidget parent;
        parent.show();
        // Stands alone without a main window: a plain widget is the parent, and the test plays the
        // part of the loop that calls Step for each file.
        BatchProgress progress(&parent, QStringLiteral("x"), 10);
        progress.Step(1);
        QVERIFY(!progress.Shown());
        bool ran = false;
        // A timer of 0 ms fires as soon as events are handled. Sleeping handles none, so only the
        // second Step can let it run.
        QTimer::singleShot(0, [&] { ran = true; });
        // 600 ms is past the half second, so the next step must show the window; the first step
        // came at once and must not.
        QThread::msleep(600);
        progress.Step(2);
        QVERIFY(progress.Shown());
        QVERIFY(ran); // the window's events ran inside the step
    }
};

// The exit code is what the test run returns: 0 when every test passed.
int main(int argc, char** argv) {
    return form_test::RunWindowTests<TestCommands>(argc, argv);
}

#include "test_commands.moc"
