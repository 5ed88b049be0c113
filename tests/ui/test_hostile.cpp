// The real window, offscreen, on folders as collections have them: FIFOs among the songs, names
// in GBK from old archives, tags with control characters, full disks, long folders.

#include "Application.h"
#include "BatchProgress.h"
#include "FormTestSupport.h"
#include "SongReader.h"
#include "TMp3Tag.h"
#include "TWmaTag.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace form_test;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// "歌" in GBK: a name as an old Windows archive has it, which is no UTF-8.
const std::string kGbkName = "\xB8\xE8.mp3";

QByteArray PathBytes(const fs::path& path) {
    return QByteArray::fromStdString(path.string());
}

void Drop(TForm1* form, const QByteArray& uriList) {
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), uriList);
    QPoint at(100, 100);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form, &drop);
}

// What the list draws for a cell.
QString Drawn(TForm1* f, int row, int column) {
    auto* delegate = static_cast<QStyledItemDelegate*>(f->LV->itemDelegate());
    return delegate->displayText(CellData(f, row, column, Qt::DisplayRole), QLocale());
}

// While it lives, files this process writes cannot grow past `limit` bytes: a full disk.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit rl{limit, saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &rl);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved); }
    rlimit saved{};
};

} // namespace

class TestHostile : public QObject {
    Q_OBJECT

private slots:
    // A FIFO named like a song would block a plain open for ever; the folder is listed
    // without it, and a killed save's temporary file goes on the way.
    void fifoInAFolder() {
        Settings settings;
        TempDir dir;
        WriteMp3(dir / "a.mp3", "A", "x", "y");
        QCOMPARE(::mkfifo((dir / "x.mp3").c_str(), 0644), 0);
        QCOMPARE(::mkfifo((dir / "y.wma").c_str(), 0644), 0);
        WriteBytes(dir / ".a.mp3.songtidy-save-Ab12Cd", {1, 2, 3});
        Window w;
        BoxAnswerer boxes;
        w.dialogs->folder = Q(dir.path());
        w.form->BtnAddfolderClick();
        QCOMPARE(Captions(*w.form), QStringList{"a.mp3"});
        QVERIFY(boxes.seen.empty());
        QVERIFY(!fs::exists(dir / ".a.mp3.songtidy-save-Ab12Cd"));
    }

    // A GBK name is listed, shown in the code page, read, saved and renamed as its own bytes.
    void gbkNameThroughFolderSaveAndRename() {
        Settings settings;
        TempDir dir;
        const fs::path song = dir / kGbkName;
        WriteMp3(song, "T", "A", "B");
        Window w;
        TForm1* f = w.form.get();
        w.dialogs->folder = Q(dir.path());
        f->BtnAddfolderClick();
        QCOMPARE(f->RowCount(), 1);
        QCOMPARE(f->RowPath(0), PathBytes(song));
        QCOMPARE(f->RowCaption(0), QStringLiteral("歌.mp3"));
        QCOMPARE(f->RowSubItem(0, 0), QStringLiteral("T"));

        f->EdtTitle->setText(QStringLiteral("New"));
        {
            BoxAnswerer yes(QMessageBox::Yes);
            f->BtnSaveClick();
            QCOMPARE(yes.seen.size(), std::size_t{1}); // the question only: it went through
        }
        QCOMPARE(f->RowImage(0), 1);
        TIDmp3 tag;
        QVERIFY(tag.ReadFromFile(song));
        QCOMPARE(tag.Title, std::string("New"));
        QCOMPARE(dir.Entries(), std::vector<std::string>{kGbkName}); // no other file written

        {
            BoxAnswerer yes(QMessageBox::Yes);
            f->BtnRenameClick();
        }
        QCOMPARE(dir.Entries(), std::vector<std::string>{"A - New.mp3"}); // written as UTF-8
        QCOMPARE(f->RowPath(0), PathBytes(dir / "A - New.mp3"));
        QCOMPARE(f->RowCaption(0), QStringLiteral("A - New.mp3"));
    }

    // A drop carries the name percent-escaped; the row gets its bytes, not U+FFFD.
    void gbkNameDropped() {
        Settings settings;
        TempDir dir;
        WriteMp3(dir / kGbkName, "T", "A", "B");
        WriteMp3(dir / "\xEF\xBF\xBD\xEF\xBF\xBD.mp3", "decoy", "", ""); // what U+FFFD would be
        Window w;
        BoxAnswerer boxes;
        Drop(w.form.get(),
             "file://" + PathBytes(dir.path()).toPercentEncoding("/") + "/%B8%E8.mp3\r\n");
        QCOMPARE(w.form->RowCount(), 1);
        QCOMPARE(w.form->RowPath(0), PathBytes(dir / kGbkName));
        QCOMPARE(w.form->RowSubItem(0, 0), QStringLiteral("T"));
        QVERIFY(boxes.seen.empty());
    }

    // The open dialog hands names over as text, a GBK name with U+FFFD in it: the row still
    // gets the file's own bytes.
    void gbkNameFromTheDialog() {
        Settings settings;
        TempDir dir;
        WriteMp3(dir / kGbkName, "T", "A", "B");
        Window w;
        BoxAnswerer boxes;
        w.dialogs->files = QStringList{QFile::decodeName(PathBytes(dir / kGbkName))};
        w.form->BtnAddfileClick();
        QVERIFY(boxes.seen.empty());
        QCOMPARE(w.form->RowCount(), 1);
        QCOMPARE(w.form->RowPath(0), PathBytes(dir / kGbkName));
        QCOMPARE(w.form->RowImage(0), 0);
    }

    // A name that is text in no code page shows its stray bytes.
    void nameInNoCodePage() {
        Settings settings;
        TempDir dir;
        WriteMp3(dir / "\x80\xFF.mp3", "T", "A", "B");
        Window w;
        w.dialogs->folder = Q(dir.path());
        w.form->BtnAddfolderClick();
        QCOMPARE(w.form->RowCaption(0), QStringLiteral("\\x80\\xFF.mp3"));
        QCOMPARE(w.form->RowSubItem(0, 0), QStringLiteral("T"));
    }

    // The disk fills during a save: the row gets the cross, keeps what the file holds, and
    // says why.
    void fullDiskSave() {
        Settings settings;
        TempDir dir;
        const fs::path path = dir / "s.mp3";
        WriteBytes(path, ReadBytes(Fixture("plain.mp3"))); // no trailer: the save appends
        const auto before = ReadBytes(path);
        Window w;
        TForm1* f = w.form.get();
        w.dialogs->files = QStringList{Q(path)};
        f->BtnAddfileClick();
        f->EdtTitle->setText(QStringLiteral("Never written"));
        BoxAnswerer yes(QMessageBox::Yes);
        {
            FileSizeLimit full(before.size() + 10);
            f->BtnSaveClick();
        }
        QCOMPARE(yes.seen.size(), std::size_t{2});
        QCOMPARE(yes.seen[1].text, QStringLiteral("已完成 0 个，1 个未完成：\ns.mp3：") +
                                       QString::fromLocal8Bit(std::strerror(EFBIG)));
        QCOMPARE(f->RowImage(0), 2);
        QCOMPARE(f->RowReason(0), QString::fromLocal8Bit(std::strerror(EFBIG)));
        QCOMPARE(f->RowSubItem(0, 0), QString());
        QCOMPARE(ReadBytes(path), before);
    }

    // The files of a batch edit that are gone or turned into something else are named, with
    // their reasons; the others are written.
    void batchEditOverVanishedFiles() {
        Settings settings;
        TempDir dir;
        WriteMp3(dir / "a.mp3", "a", "Old", "");
        WriteWma(dir / "b.wma", u"b", u"Old", u"");
        WriteMp3(dir / "c.mp3", "c", "Old", "");
        Window w;
        TForm1* f = w.form.get();
        w.dialogs->files = QStringList{Q(dir / "a.mp3"), Q(dir / "b.wma"), Q(dir / "c.mp3")};
        f->BtnAddfileClick();
        fs::remove(dir / "b.wma");
        fs::remove(dir / "c.mp3");
        QCOMPARE(::mkfifo((dir / "c.mp3").c_str(), 0644), 0);
        f->EdtArtist->setText(QStringLiteral("New"));
        f->ChkArtist->setChecked(true);
        BoxAnswerer yes(QMessageBox::Yes);
        f->BtnBatchClick();
        QCOMPARE(yes.seen.size(), std::size_t{2});
        // Both are found while planning: nothing is written to either.
        QCOMPARE(
            yes.seen[1].text,
            QStringLiteral(
                "已完成 1 个，2 "
                "个未完成：\nb.wma：文件已不存在\nc.mp3：文件在列出后被其他程序改动，请重新添加"));
        QCOMPARE(f->RowImage(0), 1);
        QCOMPARE(f->RowImage(1), 2);
        QCOMPARE(f->RowImage(2), 2);
        QCOMPARE(f->RowSubItem(1, 1), QStringLiteral("Old"));
        QVERIFY(fs::is_fifo(dir / "c.mp3"));
    }

    // Escapes, line breaks and a right-to-left override in tags: the list shows them as signs,
    // and a rename refuses to put them into a file name.
    void controlCharactersInTags() {
        Settings settings;
        TempDir dir;
        WriteWma(dir / "evil.wma", u"\x1b[31mRED\r\nX\u202e3pm.exe", u"Artist", u"Album");
        WriteWma(dir / "fine.wma", u"Title", u"Artist", u"Album");
        Window w;
        TForm1* f = w.form.get();
        w.dialogs->files = QStringList{Q(dir / "evil.wma"), Q(dir / "fine.wma")};
        f->BtnAddfileClick();
        QCOMPARE(f->RowSubItem(0, 0), QStringLiteral(u"\x1b[31mRED\r\nX\u202e3pm.exe"));
        QCOMPARE(Drawn(f, 0, 1), QStringLiteral(u"<ESC>[31mRED<CR><LF>X<U+202E>3pm.exe"));
        BoxAnswerer yes(QMessageBox::Yes);
        f->BtnRenameClick();
        QCOMPARE(dir.Entries(), (std::vector<std::string>{"Artist - Title.wma", "evil.wma"}));
        QCOMPARE(f->RowImage(0), 2);
        QCOMPARE(f->RowReason(0), QStringLiteral("文件名不能含有控制字符"));
        QCOMPARE(yes.seen.size(), std::size_t{2});
        QVERIFY(yes.seen[1].text.startsWith(QStringLiteral("已完成 1 个，1 个未完成：")));
        QVERIFY(!yes.seen[1].text.contains(QChar(0x1b)));
    }

    // A long add shows its progress and stops when asked; the rows added so far stay. The
    // reading is held before the eleventh file until the add is cancelled.
    void longAddCanBeCancelled() {
        Settings settings;
        TempDir dir;
        for (int i = 0; i < 60; ++i)
            WriteMp3(dir / ("s" + std::to_string(100 + i) + ".mp3"), "t", "a", "b");
        Window w;
        core::SongReader::SetBeforeRead([](std::size_t i, const std::atomic<bool>& cancelled) {
            while (i == 10 && !cancelled)
                std::this_thread::yield();
        });
        BatchProgress::SetTiming(0, 0);
        QTimer cancel;
        int valueAtCancel = -1;
        connect(&cancel, &QTimer::timeout, [&] {
            auto* dialog = w.form->findChild<QProgressDialog*>(QStringLiteral("BatchProgress"));
            if (dialog && dialog->isVisible() && dialog->value() >= 10 && valueAtCancel < 0) {
                valueAtCancel = dialog->value();
                dialog->cancel();
            }
        });
        cancel.start(0);
        w.dialogs->folder = Q(dir.path());
        w.form->BtnAddfolderClick();
        BatchProgress::SetTiming(500, 100);
        core::SongReader::SetBeforeRead({});
        QCOMPARE(valueAtCancel, 10);
        QCOMPARE(w.form->RowCount(), 10);
        QCOMPARE(w.form->RowCaption(0), QStringLiteral("s100.mp3"));
        QVERIFY(w.form->BtnSave->isEnabled());
    }
};

int main(int argc, char** argv) {
    return form_test::RunWindowTests<TestHostile>(argc, argv);
}

#include "test_hostile.moc"
