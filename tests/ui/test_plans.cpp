// Batches as plans in the real window: the preview, its collision choice, undo across a restart,
// and batches a killed program left behind.

#include "Batches.h"
#include "FlacFiles.h"
#include "FormTestSupport.h"
#include "Id3v2Files.h"
#include "Journal.h"
#include "TMp3Tag.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeWidget>
#include <csignal>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

using namespace form_test;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

void Add(Window& w, const QStringList& files) {
    w.dialogs->files = files;
    w.form->BtnAddfileClick();
}

} // namespace

class TestPlans : public QObject {
    Q_OBJECT

private slots:
    // The preview lists what will not happen first, with why; "取消" changes nothing at all.
    void previewThenCancel() {
        Settings settings;
        TempDir dir;
        WriteMp3(dir / "a.mp3", "T", "A", "");
        WriteMp3(dir / "b.mp3", "T", "", "");
        WriteMp3(dir / "c.mp3", "T", "C", "");
        WriteBytes(dir / "C - T.mp3", {'x'});
        Window w;
        Add(w, {Q(dir / "a.mp3"), Q(dir / "b.mp3"), Q(dir / "c.mp3")});
        const auto before = FolderBytes(dir);
        BoxAnswerer no(QMessageBox::No);
        w.form->BtnRenameClick();
        QCOMPARE(no.seen.size(), std::size_t{1});
        QCOMPARE(no.previews[0].counts, QStringLiteral("将改动 1 个文件，2 个不改。"));
        const auto& lines = no.previews[0].lines;
        QCOMPARE(lines.size(), std::size_t{3});
        QCOMPARE(lines[0].file, QStringLiteral("b.mp3"));
        QCOMPARE(lines[0].reason, QStringLiteral("新名字所需的信息为空，跳过"));
        QCOMPARE(lines[1].file, QStringLiteral("c.mp3"));
        QCOMPARE(lines[1].reason, QStringLiteral("已有同名文件"));
        QCOMPARE(lines[2].file, QStringLiteral("a.mp3"));
        QCOMPARE(lines[2].change, QStringLiteral("A - T.mp3"));
        QVERIFY(lines[2].reason.isEmpty());
        QCOMPARE(FolderBytes(dir), before);
        QVERIFY(core::Journal(settings.Journal()).Batches().empty());
    }

    // Numbered names on request, then undo after a restart, by Ctrl+Z: every name goes back.
    void numberedNamesUndoneAfterRestart() {
        Settings settings;
        TempDir dir;
        WriteMp3(dir / "a.mp3", "T", "A", "");
        WriteMp3(dir / "b.mp3", "T", "A", "");
        WriteMp3(dir / "A - U.mp3", "T", "B", ""); // a swap with the next one
        WriteMp3(dir / "B - T.mp3", "U", "A", "");
        const auto before = FolderBytes(dir);
        {
            Window w;
            Add(w,
                {Q(dir / "a.mp3"), Q(dir / "b.mp3"), Q(dir / "A - U.mp3"), Q(dir / "B - T.mp3")});
            BoxAnswerer yes(QMessageBox::Yes);
            yes.numberCollisions = true;
            w.form->BtnRenameClick();
            QCOMPARE(yes.seen.size(), std::size_t{2});
            QCOMPARE(yes.seen[1].text, QStringLiteral("已完成 4 个。"));
            QCOMPARE(dir.Entries(), (std::vector<std::string>{"A - T (2).mp3", "A - T.mp3",
                                                              "A - U.mp3", "B - T.mp3"}));
            QCOMPARE(ReadBytes(dir / "A - U.mp3"), before.at("B - T.mp3"));
            QCOMPARE(ReadBytes(dir / "A - T (2).mp3"), before.at("b.mp3"));
        }
        Window w;
        BoxAnswerer yes(QMessageBox::Yes);
        w.form->show();
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        QTest::keyClick(w.form.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(yes.seen.size(), std::size_t{2});
        QCOMPARE(yes.seen[0].text, QStringLiteral("确定要撤销“文件改名”（4 个文件）吗？"));
        QCOMPARE(yes.seen[1].text, QStringLiteral("已撤销“文件改名”：4 个文件已恢复。"));
        QCOMPARE(FolderBytes(dir), before);
        w.form->NUndoClick();
        QCOMPARE(yes.seen.back().text, QStringLiteral("没有可以撤销的操作。"));
    }

    // A batch edit and the editor's save, undone one after the other: every byte comes back,
    // and the rows show the old texts again.
    void tagEditsUndone() {
        Settings settings;
        TempDir dir;
        const fs::path mp3 = MakeMp3(dir, "a.mp3", 3, true, {"artist=Old", "title=T"});
        WriteWma(dir / "b.wma", u"T", u"Old", u"");
        const auto before = FolderBytes(dir);
        Window w;
        TForm1* f = w.form.get();
        Add(w, {Q(mp3), Q(dir / "b.wma")});
        f->EdtArtist->setText(QStringLiteral("New artist"));
        f->ChkArtist->setChecked(true);
        BoxAnswerer yes(QMessageBox::Yes);
        f->BtnBatchClick();
        QCOMPARE(yes.previews[0].lines[0].change, QStringLiteral("歌手：Old → New artist"));
        const auto batchDone = FolderBytes(dir);
        f->EdtTitle->setText(QStringLiteral("New title"));
        f->BtnSaveClick();
        QCOMPARE(f->RowSubItem(1, 0), QStringLiteral("New title"));
        f->NUndoClick(); // the save: its file grew into a new inode, and back into another
        QCOMPARE(FolderBytes(dir), batchDone);
        QCOMPARE(f->RowSubItem(1, 0), QStringLiteral("T"));
        QCOMPARE(f->RowSubItem(1, 1), QStringLiteral("New artist"));
        f->NUndoClick(); // the batch
        QCOMPARE(FolderBytes(dir), before);
        QCOMPARE(f->RowSubItem(0, 1), QStringLiteral("Old"));
        QCOMPARE(f->RowSubItem(1, 1), QStringLiteral("Old"));
    }

    // An undo that meets a file made read-only since: the file is named with its reason, counted
    // once, and the batch stays (said after the files); made writable, it is undone.
    void undoOfAReadOnlyFile() {
        Settings settings;
        TempDir dir;
        const fs::path a = MakeMp3(dir, "a.mp3", 3, false, {"artist=Old"});
        const fs::path b = MakeMp3(dir, "b.mp3", 3, false, {"artist=Old"});
        const auto before = FolderBytes(dir);
        Window w;
        TForm1* f = w.form.get();
        Add(w, {Q(a), Q(b)});
        f->EdtArtist->setText(QStringLiteral("New artist"));
        f->ChkArtist->setChecked(true);
        BoxAnswerer yes(QMessageBox::Yes);
        f->BtnBatchClick();
        ::chmod(a.c_str(), 0444);
        f->NUndoClick();
        QCOMPARE(yes.seen.back().text,
                 QStringLiteral("已完成 1 个，1 个未完成：\na.mp3：文件是只读的，未撤销\n"
                                "有的文件暂时无法访问或写入，撤销记录已保留，可以稍后再次撤销。"));
        ::chmod(a.c_str(), 0644);
        f->NUndoClick();
        QCOMPARE(FolderBytes(dir), before);
    }

    // FLAC, Ogg Vorbis, Opus and M4A beside MP3 and WMA: listed after them, shown and saved
    // by the editor with the fields their tags hold, edited in a batch, undone byte for byte.
    void otherFormatsInTheWindow_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("codec");
        // Title, album, composer, artist and album artist, as mutagen says.
        QTest::addColumn<QStringList>("keys");
        const QStringList vorbis = {"TITLE", "ALBUM", "COMPOSER", "ARTIST", "ALBUMARTIST"};
        QTest::newRow("FLAC") << "c.flac"
                              << "flac" << vorbis;
        QTest::newRow("Ogg Vorbis") << "c.ogg"
                                    << "libvorbis" << vorbis;
        QTest::newRow("Opus") << "c.opus"
                              << "libopus" << vorbis;
        QTest::newRow("M4A") << "c.m4a"
                             << "aac"
                             << QStringList{"\u00A9NAM", "\u00A9ALB", "\u00A9WRT", "\u00A9ART",
                                            "AART"};
    }
    void otherFormatsInTheWindow() {
        QFETCH(QString, name);
        QFETCH(QString, codec);
        QFETCH(QStringList, keys);
        Settings settings;
        TempDir dir;
        auto tag = [&](int key) {
            return QString::fromStdString(
                MutagenTags(dir / name.toStdString()).at(keys[key].toStdString()));
        };
        MakeMp3(dir, "a.mp3", 3, true, {"artist=Old", "title=T"});
        WriteWma(dir / "b.wma", u"T", u"Old", u"");
        MakeSong(dir, name.toStdString(), codec.toStdString(),
                 {"artist=Old", "title=Its title", "album=A"});
        const auto before = FolderBytes(dir);
        Window w;
        TForm1* f = w.form.get();
        w.dialogs->folder = Q(dir.path());
        f->BtnAddfolderClick();
        QCOMPARE(f->RowCount(), 3);
        QCOMPARE(f->RowCaption(2), name);
        QCOMPARE(f->RowSubItem(2, 0), QStringLiteral("Its title"));
        f->LV->clearSelection();
        SelectRow(f, 2);
        f->LVClick();
        QCOMPARE(f->EdtAlbum->text(), QStringLiteral("A"));
        // The fields the tag holds are open; WMA's own (web addresses, version) shut.
        QVERIFY(f->EdtComposer->isEnabled() && f->EdtCopyright->isEnabled() &&
                f->MLyrics->isEnabled() && f->EdtAlbumArtist->isEnabled() &&
                f->EdtDisc->isEnabled());
        QVERIFY(!f->EdtUrl->isEnabled() && !f->EdtUserURL->isEnabled() &&
                !f->EdtVersion->isEnabled() && !f->EdtEncodedBy->isEnabled());

        f->EdtTitle->setText(QStringLiteral(" 新标题 "));
        f->EdtComposer->setText(QStringLiteral("谷建芬"));
        f->EdtAlbumArtist->setText(QStringLiteral("群星"));
        BoxAnswerer yes(QMessageBox::Yes);
        f->BtnSaveClick();
        QCOMPARE(tag(0), QStringLiteral("新标题"));
        QCOMPARE(tag(1), QStringLiteral("A"));
        QCOMPARE(tag(2), QStringLiteral("谷建芬"));
        QCOMPARE(tag(4), QStringLiteral("群星"));
        QCOMPARE(f->RowSubItem(2, 0), QStringLiteral("新标题"));
        const auto saved = FolderBytes(dir);

        f->EdtArtist->setText(QStringLiteral("New artist"));
        f->ChkArtist->setChecked(true);
        f->BtnBatchClick();
        QCOMPARE(tag(3), QStringLiteral("New artist"));
        QCOMPARE(f->RowSubItem(2, 1), QStringLiteral("New artist"));
        f->NUndoClick(); // the batch
        QCOMPARE(FolderBytes(dir), saved);
        QCOMPARE(f->RowSubItem(2, 1), QStringLiteral("Old"));
        f->NUndoClick(); // the save
        QCOMPARE(FolderBytes(dir), before);
        QCOMPARE(f->RowSubItem(2, 0), QStringLiteral("Its title"));
    }

    // One journal for both faces: the command line undoes the window's rename, the window the
    // command line's.
    void windowAndCommandLineShareTheJournal() {
        Settings settings;
        TempDir dir;
        WriteMp3(dir / "a.mp3", "T", "A", "");
        Window w;
        TForm1* f = w.form.get();
        Add(w, {Q(dir / "a.mp3")});
        {
            BoxAnswerer yes(QMessageBox::Yes);
            f->BtnRenameClick();
        }
        QCOMPARE(dir.Entries(), std::vector<std::string>{"A - T.mp3"});
        const ProcessResult undo = Run({SONGTIDY_CLI, "undo"});
        QVERIFY2(undo.exitCode == 0, undo.output.c_str());
        QCOMPARE(dir.Entries(), std::vector<std::string>{"a.mp3"});

        const ProcessResult rename = Run({SONGTIDY_CLI, "rename", "--rule", "2", dir.path()});
        QVERIFY2(rename.exitCode == 0, rename.output.c_str());
        QCOMPARE(dir.Entries(), std::vector<std::string>{"T - A.mp3"});
        BoxAnswerer yes(QMessageBox::Yes);
        f->NUndoClick();
        QCOMPARE(dir.Entries(), std::vector<std::string>{"a.mp3"});
    }

    // A batch a killed program left: offered at start; undone, or kept and still undoable.
    void interruptedBatchAtStart_data() {
        QTest::addColumn<bool>("undo");
        QTest::newRow("undo it") << true;
        QTest::newRow("keep it") << false;
    }
    void interruptedBatchAtStart() {
        QFETCH(bool, undo);
        Settings settings;
        TempDir dir;
        WriteMp3(dir / "a.mp3", "T", "Old", "");
        WriteMp3(dir / "b.mp3", "T", "Old", "");
        const auto before = FolderBytes(dir);
        // Killed once the first file was saved: the batch has no done mark.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            core::Journal journal(settings.Journal());
            core::SongFiles songs;
            core::EditValues values;
            values[static_cast<std::size_t>(core::EditField::Artist)] = u"New";
            const std::vector<std::string> names = {(dir / "a.mp3").string(),
                                                    (dir / "b.mp3").string()};
            core::RunTagBatch(
                journal, "批量修改", names,
                [&](std::size_t i, core::Reason& error) {
                    return songs.PrepareWrite(names[i], values, error);
                },
                [](std::size_t, bool, const core::Reason&) { ::raise(SIGKILL); });
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        QVERIFY(WIFSIGNALED(status));
        const auto cut = FolderBytes(dir);
        Window w;
        BoxAnswerer answer(undo ? QMessageBox::Yes : QMessageBox::No);
        w.form->CheckJournal();
        QVERIFY(answer.seen.size() >= 1);
        QVERIFY2(
            answer.seen[0].text.startsWith(QStringLiteral("上次的“批量修改”（2 个文件）没有做完")),
            qPrintable(answer.seen[0].text));
        QCOMPARE(FolderBytes(dir), undo ? before : cut);
        core::Journal journal(settings.Journal());
        QVERIFY(journal.Interrupted().empty());
        QCOMPARE(journal.Batches().size(), std::size_t(undo ? 0 : 1));
        if (!undo) {
            QCOMPARE(journal.Undo().restored, std::size_t{1});
            QCOMPARE(FolderBytes(dir), before);
        }
    }

    // A journal that cannot be written stops the batch before its first file.
    void journalThatCannotBeWritten() {
        Settings settings;
        TempDir dir;
        WriteMp3(dir / "a.mp3", "T", "Old", "");
        const auto before = FolderBytes(dir);
        WriteBytes(settings.dir / "state", {'x'}); // a file where the journal's folder goes
        Window w;
        TForm1* f = w.form.get();
        Add(w, {Q(dir / "a.mp3")});
        f->EdtArtist->setText(QStringLiteral("New"));
        f->ChkArtist->setChecked(true);
        BoxAnswerer yes(QMessageBox::Yes);
        f->BtnBatchClick();
        QCOMPARE(yes.seen.size(), std::size_t{2});
        QVERIFY2(yes.seen[1].text.startsWith(QStringLiteral("无法写入撤销记录")),
                 qPrintable(yes.seen[1].text));
        QVERIFY(yes.seen[1].text.endsWith(QStringLiteral("没有改动任何文件。")));
        QCOMPARE(FolderBytes(dir), before);
        QCOMPARE(f->RowImage(0), 0);
    }

    void damagedJournalAtStart() {
        Settings settings;
        fs::create_directories(settings.Journal());
        WriteBytes(settings.Journal() / "00000001.batch", {'S', 'o', 'n', 'g'});
        Window w;
        BoxAnswerer ok;
        w.form->CheckJournal();
        QCOMPARE(ok.seen.size(), std::size_t{1});
        QVERIFY(ok.seen[0].text.startsWith(QStringLiteral("有 1 条撤销记录无法读取")));
        QVERIFY(fs::exists(settings.Journal() / "00000001.damaged"));
        QVERIFY(core::Journal(settings.Journal()).Batches().empty());
    }

    // A file that takes a planned name while the preview is up is never replaced; the row that
    // wanted the name is marked, and can be checked alone for another try.
    void nameTakenWhilePreviewIsUp() {
        Settings settings;
        TempDir dir;
        WriteMp3(dir / "a.mp3", "T", "A", "");
        WriteMp3(dir / "b.mp3", "U", "A", "");
        Window w;
        TForm1* f = w.form.get();
        Add(w, {Q(dir / "a.mp3"), Q(dir / "b.mp3")});
        BoxAnswerer yes(QMessageBox::Yes);
        yes.whileShown = [&] {
            if (yes.previews.size() == 1 && !fs::exists(dir / "A - T.mp3"))
                WriteBytes(dir / "A - T.mp3", {'x'});
        };
        f->BtnRenameClick();
        QCOMPARE(ReadBytes(dir / "A - T.mp3"), Bytes{'x'});
        QVERIFY(fs::exists(dir / "a.mp3"));
        QCOMPARE(f->RowImage(0), 2);
        QCOMPARE(f->RowReason(0), QStringLiteral("已有同名文件"));
        QCOMPARE(f->RowCaption(1), QStringLiteral("A - U.mp3"));
        f->NCheckFailedClick();
        QVERIFY(f->RowChecked(0));
        QVERIFY(!f->RowChecked(1));
    }
};

int main(int argc, char** argv) {
    return RunWindowTests<TestPlans>(argc, argv);
}

#include "test_plans.moc"
