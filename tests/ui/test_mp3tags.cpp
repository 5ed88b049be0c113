// The real window, offscreen, on MP3 files as they are today: an ID3v2 tag at the start, often
// with an ID3v1 trailer too, and Chinese in frames marked Latin-1.

#include "Corpora.h"
#include "FlacFiles.h"
#include "FormTestSupport.h"
#include "Id3v2Files.h"
#include "PlanPreview.h"
#include "TId3v2Tag.h"
#include "TMp3Tag.h"
#include "TextEncoding.h"
#include "Utf.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <taglib/apetag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavpackfile.h>

using namespace form_test;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string kGbkName = "\xB2\xCC\xB4\xBE\xBC\xD1"; // 蔡淳佳 in GBK

std::string V2(const fs::path& path, const char* id) {
    TagLib::MPEG::File file(path.c_str(), false);
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    if (tag == nullptr || tag->frameList(id).isEmpty())
        return "<none>";
    return tag->frameList(id).front()->toString().to8Bit(true);
}

bool V2IsLatin1(const fs::path& path, const char* id) {
    TagLib::MPEG::File file(path.c_str(), false);
    auto* frame = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(
        file.ID3v2Tag()->frameList(id).front());
    return frame->textEncoding() == TagLib::String::Latin1;
}

// The trailer's texts, set through the ID3v1 object.
void SetTrailer(const fs::path& path, const std::string& title, const std::string& artist) {
    TIDmp3 tag;
    tag.ReadFromFile(path);
    tag.SetTitle(title);
    tag.SetArtist(artist);
    tag.SaveToFile(path);
}

void Add(Window& w, const QStringList& files) {
    w.dialogs->files = files;
    w.form->BtnAddfileClick();
}

} // namespace

class TestMp3Tags : public QObject {
    Q_OBJECT

private slots:
    // Both tags: the list and the editor show the ID3v2 texts; a save puts the new texts into
    // both, so players (which read ID3v2 first) show them too.
    void bothTagsShownAndSaved() {
        Settings settings;
        TempDir dir;
        const fs::path path = MakeMp3(
            dir, "both.mp3", 3, true,
            {"title=V2 标题", "artist=V2 artist", "album=V2 album", "track=3/12", "genre=Pop"});
        SetTrailer(path, "V1 title", "V1 artist");
        Window w;
        TForm1* f = w.form.get();
        Add(w, {Q(path)});
        QCOMPARE(f->RowSubItem(0, 0), QStringLiteral("V2 标题"));
        QCOMPARE(f->RowSubItem(0, 1), QStringLiteral("V2 artist"));
        QCOMPARE(f->EdtTrack->text(), QStringLiteral("3/12"));
        QCOMPARE(f->ComboGenreID->currentText(), QStringLiteral("Pop"));
        QCOMPARE(f->LTagKinds->text(), QStringLiteral("ID3v2.3 + ID3v1"));

        f->EdtTitle->setText(QStringLiteral("新的标题，比三十个字节还要长得多的一个标题"));
        BoxAnswerer yes(QMessageBox::Yes);
        f->BtnSaveClick();
        QCOMPARE(yes.seen.size(), std::size_t{1});
        QCOMPARE(V2(path, "TIT2"), "新的标题，比三十个字节还要长得多的一个标题"); // whole
        QCOMPARE(V2(path, "TPE1"), "V2 artist");
        QCOMPARE(V2(path, "TRCK"), "3/12");
        TIDmp3 v1;
        QVERIFY(v1.ReadFromFile(path));
        QCOMPARE(v1.Title.size(), std::size_t{30}); // the trailer takes what it holds
        ProcessResult probe = Run({"ffprobe", "-v", "quiet", "-show_entries", "format_tags=title",
                                   "-of", "default=nw=1:nk=1", path.string()});
        QCOMPARE(QString::fromStdString(probe.output),
                 QStringLiteral("新的标题，比三十个字节还要长得多的一个标题\n"));
        QCOMPARE(f->RowSubItem(0, 0), QStringLiteral("新的标题，比三十个字节还要长得多的一个标题"));
        QCOMPARE(f->RowImage(0), 1);
    }

    // Latin-1 frames holding GBK bytes show as Chinese, unless the settings say Latin-1; the
    // tag's Latin-1 frames are decided together, and Western ones stay as they are.
    void garbledChineseShownRight_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("kinds");
        QTest::newRow("auto") << "" << QStringLiteral("蔡淳佳") << QStringLiteral("ID3v2.3 (GBK)");
        QTest::newRow("latin1") << "Id3v2Latin1=latin1" << QStringLiteral("²Ì´¾¼Ñ")
                                << QStringLiteral("ID3v2.3");
        QTest::newRow("codepage") << "Id3v2Latin1=codepage" << QStringLiteral("蔡淳佳")
                                  << QStringLiteral("ID3v2.3");
    }

    void garbledChineseShownRight() {
        QFETCH(QString, setting);
        QFETCH(QString, artist);
        QFETCH(QString, kinds);
        Settings settings;
        settings.Write("[Form]\n" + setting.toStdString() + "\n");
        TempDir dir;
        const fs::path path = MakeMp3(dir, "gbk.mp3", 3, false, {"title=T"});
        WriteFrames(path, 3, {{"TPE1", kGbkName}, {"TALB", "\xD7\xA8\xBC\xAD"}}); // 专辑
        const fs::path western = MakeMp3(dir, "western.mp3", 3, false, {"title=T"});
        WriteFrames(western, 3, {{"TPE1", "Bj\xF6rk"}, {"TALB", "Beyonc\xE9"}});
        Window w;
        Add(w, {Q(path)});
        QCOMPARE(w.form->RowSubItem(0, 1), artist);
        QCOMPARE(w.form->LTagKinds->text(), kinds);
        // The row's guessed cells say which encoding the guess took; a row's reason (none here)
        // does not hide it.
        QCOMPARE(CellData(w.form.get(), 0, 2, Qt::ToolTipRole).toString(),
                 setting.isEmpty() ? QStringLiteral("文字编码由程序推测：ID3v2.3 (GBK)")
                                   : QString());
        if (setting.contains(QStringLiteral("codepage")))
            return; // the user's choice: every Latin-1 frame through the code page
        Add(w, {Q(western)});
        QCOMPARE(w.form->RowSubItem(1, 1), QStringLiteral("Björk"));
        QCOMPARE(w.form->RowSubItem(1, 3), QStringLiteral("Beyoncé"));
        QCOMPARE(w.form->LTagKinds->text(), QStringLiteral("ID3v2.3"));
    }

    // A WMA whose texts an old program stored as Western readings of Big5 bytes: the window
    // shows them right, in italics, the tooltip and the editor naming the encoding; a Western
    // text stored as Unicode stays as it is, upright.
    void unicodeTextsThatAreBytesShownRight() {
        Settings settings;
        TempDir dir;
        auto western = [](const std::string& utf8) {
            return songtidy::utf::ToUtf8(
                *core::DecodeAs(core::TextEncoding::AsStored, Encoded(utf8, "CP950")));
        };
        const fs::path garbled =
            MakeSong(dir, "a.wma", "wmav2",
                     {"artist=" + western("鄧麗君"), "title=" + western("月亮代表我的心")});
        const fs::path plain = MakeSong(dir, "b.m4a", "alac", {"artist=Björk"});
        Window w;
        Add(w, {Q(garbled), Q(plain)});
        QCOMPARE(w.form->RowSubItem(0, 0), QStringLiteral("月亮代表我的心"));
        QCOMPARE(w.form->RowSubItem(0, 1), QStringLiteral("鄧麗君"));
        QVERIFY(CellData(w.form.get(), 0, 2, Qt::FontRole).value<QFont>().italic());
        QCOMPARE(CellData(w.form.get(), 0, 2, Qt::ToolTipRole).toString(),
                 QStringLiteral("文字编码由程序推测：Big5"));
        QCOMPARE(w.form->RowSubItem(1, 1), QStringLiteral("Björk"));
        QVERIFY(!CellData(w.form.get(), 1, 2, Qt::FontRole).value<QFont>().italic());
        QTest::mouseClick(w.form->LV->viewport(), Qt::LeftButton, {},
                          RowRect(w.form.get(), 0).center());
        QCoreApplication::processEvents();
        QCOMPARE(w.form->EdtArtist->text(), QStringLiteral("鄧麗君"));
        QCOMPARE(w.form->LTagKinds->text(), QStringLiteral("Big5"));
    }

    // Trailer bytes: a named code page reads each text in it, else as Windows-1252; "auto" (the
    // default) decides the trailer's texts together.
    void westernTrailerBytes() {
        for (bool named : {true, false}) {
            Settings settings;
            settings.Write(named ? "[Form]\nCodePage=GB18030\n" : "[Form]\n");
            TempDir dir;
            const fs::path mixed = dir / "w.mp3";
            WriteBytes(mixed, ReadBytes(Fixture("plain.mp3")));
            SetTrailer(mixed, "Caf\xE9", "\xB2\xCC\xB4\xBE\xBC\xD1");
            const fs::path big5 = dir / "b.mp3";
            WriteBytes(big5, ReadBytes(Fixture("plain.mp3")));
            SetTrailer(big5, "\xA4\xEB\xAB\x47\xA5\x4E\xAA\xED\xA7\xDA\xAA\xBA\xA4\xDF",
                       "\xBE\x48\xC4\x52\xA7\x67"); // 月亮代表我的心, 鄧麗君
            Window w;
            Add(w, {Q(mixed)});
            QCOMPARE(w.form->RowSubItem(0, 0), QStringLiteral("Café"));
            QCOMPARE(w.form->RowSubItem(0, 1),
                     named ? QStringLiteral("蔡淳佳") : QStringLiteral("²Ì´¾¼Ñ"));
            QCOMPARE(w.form->LTagKinds->text(), QStringLiteral("ID3v1"));
            if (!named) {
                Add(w, {Q(big5)});
                QCOMPARE(w.form->RowSubItem(1, 0), QStringLiteral("月亮代表我的心"));
                QCOMPARE(w.form->RowSubItem(1, 1), QStringLiteral("鄧麗君"));
                QCOMPARE(w.form->LTagKinds->text(), QStringLiteral("ID3v1 (Big5)"));
            }
        }
    }

    // "修复乱码" on a mixed folder: a garbled ID3v2 frame is rewritten as Unicode, a trailer-only
    // file with GBK texts gets an ID3v2.3 tag with them; the rest is left as it was.
    void repairOnAMixedFolder() {
        Settings settings;
        TempDir dir;
        const fs::path garbled = MakeMp3(dir, "a-garbled.mp3", 3, true, {"title=T"});
        WriteFrames(garbled, 3, {{"TPE1", kGbkName}});
        const fs::path trailerOnly = MakeMp3(dir, "b-trailer.mp3", 0, false);
        WriteBytes(trailerOnly, ReadBytes(Fixture("plain.mp3")));
        SetTrailer(trailerOnly, "\xB8\xE8", kGbkName); // 歌, 蔡淳佳
        const fs::path clean = MakeMp3(dir, "c-clean.mp3", 3, true, {"title=Clean", "artist=A"});
        const fs::path ascii = dir / "d-ascii.mp3";
        WriteBytes(ascii, ReadBytes(Fixture("plain.mp3")));
        SetTrailer(ascii, "Plain", "ASCII");
        WriteWma(dir / "e.wma", u"W", u"W", u"W");
        const Bytes cleanBefore = ReadBytes(clean);
        const Bytes asciiBefore = ReadBytes(ascii);

        Window w;
        TForm1* f = w.form.get();
        w.dialogs->folder = Q(dir.path());
        f->BtnAddfolderClick();
        QCOMPARE(f->RowCount(), 5);
        QTest::mouseClick(f->LV->viewport(), Qt::LeftButton, {}, RowRect(f, 0).center());
        QCoreApplication::processEvents();
        QCOMPARE(f->EdtArtist->text(), QStringLiteral("蔡淳佳")); // the garbled file, shown right
        QCOMPARE(f->LTagKinds->text(), QStringLiteral("ID3v2.3 (GBK) + ID3v1"));
        {
            BoxAnswerer yes(QMessageBox::Yes);
            f->findChild<QAction*>(QStringLiteral("NRepair"))->trigger();
            QCOMPARE(yes.seen.size(), std::size_t{2});
            QCOMPARE(yes.seen[0].text, QStringLiteral("确定要修复 2 个文件的乱码吗？"));
            QCOMPARE(yes.seen[1].text, QStringLiteral("已完成 2 个。"));
        }

        QCOMPARE(V2(garbled, "TPE1"), "蔡淳佳");
        QVERIFY(!V2IsLatin1(garbled, "TPE1"));
        QCOMPARE(f->LTagKinds->text(), QStringLiteral("ID3v2.3 + ID3v1")); // Unicode now
        QCOMPARE(V2(trailerOnly, "TIT2"), "歌");
        QCOMPARE(V2(trailerOnly, "TPE1"), "蔡淳佳");
        TIDmp3 v1;
        QVERIFY(v1.ReadFromFile(trailerOnly) && v1.Artist == kGbkName); // the trailer stays
        QCOMPARE(ReadBytes(clean), cleanBefore);
        QCOMPARE(ReadBytes(ascii), asciiBefore);
        QCOMPARE((QList<int>{f->RowImage(0), f->RowImage(1), f->RowImage(2), f->RowImage(3),
                             f->RowImage(4)}),
                 (QList<int>{1, 1, 0, 0, 0}));

        // No text left to repair: only the trailer the new tag holds is offered, kept unless
        // the batch's option is ticked.
        const Bytes repaired = ReadBytes(trailerOnly);
        {
            BoxAnswerer again(QMessageBox::Yes);
            f->NRepairClick();
            QCOMPARE(again.seen.size(), std::size_t{1});
            QCOMPARE(again.seen[0].text, QStringLiteral("确定要处理 1 个文件的 ID3v1 标签吗？"));
            QCOMPARE(ReadBytes(trailerOnly), repaired);
        }
        // Nothing at all: the command says so and asks nothing.
        for (int i = 0; i < f->RowCount(); ++i)
            SetRowChecked(f, i, i == 2);
        BoxAnswerer none(QMessageBox::Yes);
        f->NRepairClick();
        QCOMPARE(none.seen.size(), std::size_t{1});
        QCOMPARE(none.seen[0].text, QStringLiteral("选中的文件没有需要修复的乱码。"));
    }

    // FLAC comments and an APEv2 item written in GBK: the preview names each key, the repair
    // writes them as UTF-8, and the undo gives both files their old bytes.
    void repairOfFlacAndWavPack() {
        Settings settings;
        TempDir dir;
        const fs::path flac = MakeFlac(dir, "f.flac");
        SetComments(flac, {"ARTIST=" + kGbkName, "TITLE=T"});
        std::vector<std::string> argv = FfmpegTone(0.3);
        argv.insert(argv.end(), {"-c:a", "wavpack", "-map_metadata", "-1", "-fflags", "+bitexact",
                                 (dir / "w.wv").string()});
        QCOMPARE(Run(argv).exitCode, 0);
        // An APEv2 tag of one text item, "Artist" in GBK, with its header and footer.
        const std::string item = std::string("\x06\0\0\0\0\0\0\0Artist\0", 15) + kGbkName;
        auto frame = [&](std::uint8_t top) {
            std::string f = "APETAGEX";
            for (std::uint32_t v : {2000u, static_cast<std::uint32_t>(item.size() + 32), 1u,
                                    top == 0xA0 ? 0xA0000000u : 0x80000000u})
                for (int k = 0; k < 4; ++k)
                    f.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
            return f + std::string(8, '\0');
        };
        Bytes wv = ReadBytes(dir / "w.wv");
        const std::string tag = frame(0xA0) + item + frame(0x80);
        wv.insert(wv.end(), tag.begin(), tag.end());
        WriteBytes(dir / "w.wv", wv);
        const auto before = FolderBytes(dir);

        Window w;
        TForm1* f = w.form.get();
        w.dialogs->folder = Q(dir.path());
        f->BtnAddfolderClick();
        QCOMPARE(f->RowCount(), 2);
        QCOMPARE(f->RowSubItem(0, 1), QStringLiteral("蔡淳佳")); // read through the guess
        BoxAnswerer yes(QMessageBox::Yes);
        QStringList lines;
        yes.whileShown = [&] {
            if (auto* preview = qobject_cast<PlanPreview*>(QApplication::activeModalWidget()))
                for (int i = 0; i < preview->LineCount(); ++i)
                    lines << preview->LineAt(i).file + " | " + preview->LineAt(i).change;
        };
        f->NRepairClick();
        QCOMPARE(lines, (QStringList{QStringLiteral("f.flac | ARTIST：²Ì´¾¼Ñ → 蔡淳佳（GBK）"),
                                     QStringLiteral("w.wv | Artist：²Ì´¾¼Ñ → 蔡淳佳（GBK）")}));
        QCOMPARE(yes.seen.back().text, QStringLiteral("已完成 2 个。"));
        QCOMPARE(MutagenTags(flac).at("ARTIST"), std::string("蔡淳佳"));
        TagLib::WavPack::File peer((dir / "w.wv").c_str(), false);
        QCOMPARE(peer.APETag()->artist().to8Bit(true), std::string("蔡淳佳"));
        f->NUndoClick();
        QCOMPARE(FolderBytes(dir), before);
    }

    // A garbled ID3v1 trailer whose texts the (repaired) ID3v2 tag holds is listed and kept
    // unless the batch's option is ticked; ticked, every such trailer goes, a file with nothing
    // else to repair included, and undo brings them back.
    void repairOffersToDropTrailers() {
        Settings settings;
        TempDir dir;
        auto withTrailer = [&dir](const std::string& name) {
            const fs::path path = MakeMp3(dir, name, 3, false, {"title=T"});
            std::string trailer = "TAG" + std::string(30, '\0') + kGbkName;
            trailer.resize(128, '\0');
            trailer[127] = '\xFF';
            Bytes bytes = ReadBytes(path);
            bytes.insert(bytes.end(), trailer.begin(), trailer.end());
            WriteBytes(path, bytes);
            return path;
        };
        const fs::path garbled = withTrailer("a.mp3"), unicode = withTrailer("b.mp3");
        WriteFrames(garbled, 3, {{"TPE1", kGbkName}});
        WriteFrames(unicode, 3, {}, {{"TPE1", u"蔡淳佳"}});
        for (bool drop : {false, true}) {
            const std::map<std::string, Bytes> before = FolderBytes(dir);
            Window w;
            TForm1* f = w.form.get();
            w.dialogs->folder = Q(dir.path());
            f->BtnAddfolderClick();
            BoxAnswerer yes(QMessageBox::Yes);
            QStringList lines;
            yes.whileShown = [&] {
                auto* preview = qobject_cast<PlanPreview*>(QApplication::activeModalWidget());
                if (preview == nullptr)
                    return;
                for (int i = 0; i < preview->LineCount(); ++i)
                    lines << preview->LineAt(i).file + " | " + preview->LineAt(i).change;
                auto* option = preview->findChild<QCheckBox*>(QStringLiteral("ChkBatchOption"));
                QVERIFY(option != nullptr && !option->isHidden());
                QVERIFY(!option->isChecked());
                option->setChecked(drop);
            };
            f->NRepairClick();
            if (!drop) {
                QVERIFY2(lines.contains(
                             QStringLiteral("a.mp3 | ID3v1 标签：ID3v2 标签已有它的全部文字")),
                         qPrintable(lines.join('\n')));
                QVERIFY2(lines.contains(
                             QStringLiteral("b.mp3 | ID3v1 标签：ID3v2 标签已有它的全部文字")),
                         qPrintable(lines.join('\n')));
                QCOMPARE(V2(garbled, "TPE1"), std::string("蔡淳佳"));
                QCOMPARE(ReadBytes(unicode), before.at("b.mp3"));
                TagLib::MPEG::File kept(garbled.c_str(), false);
                QVERIFY(kept.hasID3v1Tag());
                continue;
            }
            for (const fs::path& path : {garbled, unicode}) {
                TagLib::MPEG::File peer(path.c_str(), false);
                QVERIFY(!peer.hasID3v1Tag());
                QCOMPARE(peer.ID3v2Tag()->artist().to8Bit(true), std::string("蔡淳佳"));
            }
            f->NUndoClick();
            QCOMPARE(FolderBytes(dir), before);
        }
    }

    // A GBK CUE sheet beside a checked song is repaired with it, as its own lines in the
    // preview; a FILE line that names no file is marked; undo gives it its bytes back.
    void repairTakesCueSheetsBesideTheSongs() {
        Settings settings;
        TempDir dir;
        MakeFlac(dir, "album.flac", {"title=T"});
        const std::string utf8 =
            "PERFORMER \"邓丽君\"\nFILE \"album.flac\" WAVE\n"
            "  TRACK 01 AUDIO\n    TITLE \"独上西楼\"\nFILE \"gone.wav\" WAVE\n";
        const std::string gbk = Encoded(utf8, "GBK");
        WriteBytes(dir / "album.cue", Bytes(gbk.begin(), gbk.end()));
        const auto before = FolderBytes(dir);
        Window w;
        TForm1* f = w.form.get();
        w.dialogs->folder = Q(dir.path());
        f->BtnAddfolderClick();
        QCOMPARE(f->RowCount(), 1); // a sheet is no row
        BoxAnswerer yes(QMessageBox::Yes);
        QStringList lines;
        yes.whileShown = [&] {
            if (auto* preview = qobject_cast<PlanPreview*>(QApplication::activeModalWidget()))
                for (int i = 0; i < preview->LineCount(); ++i)
                    lines << preview->LineAt(i).file + " | " + preview->LineAt(i).change + " | " +
                                 preview->LineAt(i).reason;
        };
        f->NRepairClick();
        QVERIFY2(lines.contains(QStringLiteral("album.cue | TITLE：") +
                                QString::fromStdU16String(
                                    songtidy::utf::FromLatin1(Encoded("独上西楼", "GBK"))) +
                                QStringLiteral(" → 独上西楼（GBK） | ")),
                 qPrintable(lines.join('\n')));
        QVERIFY2(lines.contains(QStringLiteral("album.cue | FILE：gone.wav（找不到这个文件） | ")),
                 qPrintable(lines.join('\n')));
        QCOMPARE(yes.seen.back().text, QStringLiteral("已完成 1 个。"));
        const Bytes now = ReadBytes(dir / "album.cue");
        QCOMPARE(std::string(now.begin(), now.end()), utf8);
        f->NUndoClick();
        QCOMPARE(FolderBytes(dir), before);
    }

    // The repair's preview: a line per text with the encoding found; a file can be left out,
    // and a file the guess is unsure of is repaired only in the reading the user ticks.
    void repairPreviewChoices() {
        Settings settings;
        TempDir dir;
        const fs::path sure = MakeMp3(dir, "a.mp3", 3, false, {"title=T"});
        WriteFrames(sure, 3, {{"TPE1", kGbkName}});
        const fs::path leftOut = MakeMp3(dir, "b.mp3", 3, false, {"title=T"});
        WriteFrames(leftOut, 3, {{"TPE1", kGbkName}});
        const std::string phrase =
            FirstEncoded(TextCorpora().traditional, "CP950", [](const std::string& bytes) {
                return core::GuessEncoding({{bytes}, {}, {}}).unsure;
            });
        QVERIFY(!phrase.empty());
        const fs::path unsure = MakeMp3(dir, "c.mp3", 3, false, {"title=T"});
        WriteFrames(unsure, 3, {{"TALB", phrase}});
        const Bytes leftOutBefore = ReadBytes(leftOut);

        Window w;
        TForm1* f = w.form.get();
        w.dialogs->folder = Q(dir.path());
        f->BtnAddfolderClick();
        QCOMPARE(f->RowCount(), 3);
        BoxAnswerer yes(QMessageBox::Yes);
        QStringList lines;
        yes.whileShown = [&] {
            auto* preview = qobject_cast<PlanPreview*>(QApplication::activeModalWidget());
            if (preview == nullptr)
                return; // the summary box
            for (int i = 0; i < preview->LineCount(); ++i) {
                const PlanPreview::Line line = preview->LineAt(i);
                lines << line.file + " | " + line.change;
                if (line.file == QStringLiteral("b.mp3"))
                    preview->SetChecked(i, false); // the whole file is left out
                if (line.file == QStringLiteral("c.mp3") && line.change.contains("Big5"))
                    preview->SetChecked(i, true);
            }
        };
        f->NRepairClick();
        QVERIFY2(lines.contains(QStringLiteral("a.mp3 | TPE1：²Ì´¾¼Ñ → 蔡淳佳（GBK）")),
                 qPrintable(lines.join('\n')));
        QCOMPARE(yes.previews.at(0).counts, QStringLiteral("将改动 2 个文件，1 个不改。"));
        QCOMPARE(yes.seen.back().text, QStringLiteral("已完成 2 个。"));
        QCOMPARE(V2(sure, "TPE1"), "蔡淳佳");
        QCOMPARE(ReadBytes(leftOut), leftOutBefore);
        QCOMPARE(QString::fromStdString(V2(unsure, "TALB")),
                 QString::fromStdU16String(*core::DecodeAs(core::TextEncoding::Big5, phrase)));
    }

    // "修复文件名": GBK and Windows-1252 names get their UTF-8 form through the rename plan,
    // and undo takes them back; UTF-8 names are left alone.
    void repairNames() {
        Settings settings;
        TempDir dir;
        const std::string gbkName = kGbkName + " - \xD4\xC2\xC1\xC1.mp3"; // 蔡淳佳 - 月亮
        WriteBytes(dir / gbkName, ReadBytes(Fixture("plain.mp3")));
        WriteBytes(dir / "Bj\xF6rk.mp3", ReadBytes(Fixture("plain.mp3")));
        WriteBytes(dir / "歌.mp3", ReadBytes(Fixture("plain.mp3")));
        Window w;
        TForm1* f = w.form.get();
        w.dialogs->folder = Q(dir.path());
        f->BtnAddfolderClick();
        QCOMPARE(f->RowCount(), 3);
        {
            BoxAnswerer yes(QMessageBox::Yes);
            f->findChild<QAction*>(QStringLiteral("NRepairNames"))->trigger();
            QCOMPARE(yes.previews.size(), std::size_t{1});
            QCOMPARE(yes.previews[0].lines.size(), std::size_t{2});
            QStringList changes;
            for (const auto& line : yes.previews[0].lines)
                changes << line.change;
            changes.sort();
            QCOMPARE(changes, QStringList({QStringLiteral("Björk.mp3"),
                                           QStringLiteral("蔡淳佳 - 月亮.mp3")}));
        }
        QVERIFY(fs::exists(dir / "蔡淳佳 - 月亮.mp3"));
        QVERIFY(!fs::exists(dir / gbkName));
        QVERIFY(fs::exists(dir / "Björk.mp3"));
        QVERIFY(fs::exists(dir / "歌.mp3"));
        BoxAnswerer yes(QMessageBox::Yes);
        f->NUndoClick();
        QVERIFY(fs::exists(dir / gbkName));
        QVERIFY(fs::exists(dir / "Bj\xF6rk.mp3"));
    }

    // The name repair takes the folders inside the added one, each as a line of the preview;
    // the rows follow their folder to its new name and back with the undo, the editor's path
    // too.
    void repairNamesTakesFoldersInside() {
        Settings settings;
        TempDir dir;
        const std::string album =
            "\xD6\xDC\xBD\xDC\xC2\xD7\xB5\xC4\xD7\xA8\xBC\xAD"; // 周杰伦的专辑
        fs::create_directory(dir / album);
        WriteBytes(dir / album / "01 - 晴天.mp3", ReadBytes(Fixture("plain.mp3")));
        Window w;
        TForm1* f = w.form.get();
        f->NRecursive->setChecked(true);
        w.dialogs->folder = Q(dir.path());
        f->BtnAddfolderClick();
        QCOMPARE(f->RowCount(), 1);
        f->LV->setCurrentIndex(f->LV->model()->index(0, 0));
        {
            BoxAnswerer yes(QMessageBox::Yes);
            f->findChild<QAction*>(QStringLiteral("NRepairNames"))->trigger();
            QCOMPARE(yes.previews.size(), std::size_t{1});
            QCOMPARE(yes.previews[0].lines.size(), std::size_t{1});
            QCOMPARE(yes.previews[0].lines[0].change, QStringLiteral("周杰伦的专辑/"));
        }
        const std::string moved = (dir / "周杰伦的专辑" / "01 - 晴天.mp3").string();
        QVERIFY(fs::exists(moved));
        QCOMPARE(f->RowPath(0).toStdString(), moved);
        QCOMPARE(f->EdtPath->text(), QString::fromStdString(moved));
        BoxAnswerer yes(QMessageBox::Yes);
        f->NUndoClick();
        QCOMPARE(yes.seen.size(), std::size_t{2});
        QCOMPARE(yes.seen[0].text,
                 QStringLiteral("确定要撤销“修复文件名”（0 个文件、1 个文件夹）吗？"));
        QCOMPARE(yes.seen[1].text,
                 QStringLiteral("已撤销“修复文件名”：0 个文件、1 个文件夹已恢复。"));
        const std::string back = (dir / album / "01 - 晴天.mp3").string();
        QVERIFY(fs::exists(back));
        QCOMPARE(f->RowPath(0).toStdString(), back);
        QVERIFY(f->EdtPath->text().contains(QStringLiteral("周杰伦的专辑/01 - 晴天.mp3")));
    }

    // The editor shows its file's cover small, with its size and the count of pictures in the
    // tooltip; a file without one says so, and a picture that is no image says it is damaged.
    void editorShowsTheCover() {
        Settings settings;
        TempDir dir;
        const fs::path image = dir / "front.png";
        QImage drawn(300, 200, QImage::Format_RGB32);
        drawn.fill(Qt::red);
        QVERIFY(drawn.save(QString::fromStdString(image.string())));
        for (const char* name : {"cover.mp3", "bare.mp3", "broken.mp3"})
            WriteBytes(dir / name, ReadBytes(Fixture("plain.mp3")));
        const ProcessResult added =
            Run({"/usr/bin/python3", "-c",
                 "import sys\n"
                 "from mutagen.id3 import ID3, APIC\n"
                 "for name, data in ((sys.argv[1], open(sys.argv[3], 'rb').read()), (sys.argv[2], "
                 "b'not an image')):\n"
                 "    t = ID3(); t.add(APIC(encoding=0, mime='image/png', type=4, desc='back', "
                 "data=b'x'))\n"
                 "    t.add(APIC(encoding=0, mime='image/png', type=3, desc='', data=data))\n"
                 "    t.save(name)\n",
                 (dir / "cover.mp3").string(), (dir / "broken.mp3").string(), image.string()},
                true);
        QVERIFY2(added.exitCode == 0, added.errors.c_str());
        Window w;
        TForm1* f = w.form.get();
        w.dialogs->folder = Q(dir.path());
        f->BtnAddfolderClick();
        QCOMPARE(f->RowCount(), 3);
        auto show = [&](const char* name) {
            for (int row = 0; row < f->RowCount(); ++row)
                if (f->RowPath(row).endsWith(name))
                    f->LV->setCurrentIndex(f->LV->model()->index(row, 0));
            QCoreApplication::processEvents();
        };
        show("cover.mp3");
        QVERIFY(!f->ImgCover->pixmap().isNull());
        QVERIFY(f->ImgCover->pixmap().width() <= f->ImgCover->width());
        QVERIFY2(f->ImgCover->toolTip().startsWith(QStringLiteral("封面：300 × 200 像素，")),
                 qPrintable(f->ImgCover->toolTip()));
        QVERIFY(f->ImgCover->toolTip().endsWith(QStringLiteral("共 2 张图片")));
        show("bare.mp3");
        QVERIFY(f->ImgCover->pixmap().isNull());
        QCOMPARE(f->ImgCover->text(), QStringLiteral("无封面"));
        show("broken.mp3");
        QCOMPARE(f->ImgCover->text(), QStringLiteral("封面损坏"));
    }

    // A file without an ID3v2 tag gets one on save only when the settings ask for it.
    void addId3v2Setting() {
        for (bool add : {false, true}) {
            Settings settings;
            settings.Write(add ? "[Form]\nAddId3v2=1\n" : "[Form]\n");
            TempDir dir;
            const fs::path path = dir / "t.mp3";
            WriteBytes(path, ReadBytes(Fixture("plain.mp3")));
            Window w;
            Add(w, {Q(path)});
            w.form->EdtTitle->setText(QStringLiteral("歌"));
            BoxAnswerer yes(QMessageBox::Yes);
            w.form->BtnSaveClick();
            QCOMPARE(V2(path, "TIT2"), add ? std::string("歌") : std::string("<none>"));
            // The trailer's "歌" went in GB18030, which the guess finds again.
            QCOMPARE(w.form->LTagKinds->text(),
                     add ? QStringLiteral("ID3v2.3 + ID3v1 (GBK)") : QStringLiteral("ID3v1 (GBK)"));
        }
    }

    // A malformed ID3v2 tag: the row says so, and no save touches the file.
    void malformedTagNeverRewritten() {
        Settings settings;
        TempDir dir;
        Bytes bytes = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}; // 256 MB claimed
        const Bytes audio = ReadBytes(Fixture("plain.mp3"));
        bytes.insert(bytes.end(), audio.begin(), audio.end());
        WriteBytes(dir / "bad.mp3", bytes);
        Window w;
        TForm1* f = w.form.get();
        BoxAnswerer yes(QMessageBox::Yes);
        Add(w, {Q(dir / "bad.mp3")});
        QCOMPARE(f->RowImage(0), 2);
        QCOMPARE(f->RowReason(0), QStringLiteral("ID3v2 标签已损坏"));
        f->EdtArtist->setText(QStringLiteral("New"));
        f->ChkArtist->setChecked(true);
        f->BtnBatchClick();
        QCOMPARE(f->RowReason(0), QStringLiteral("ID3v2 标签已损坏"));
        QCOMPARE(ReadBytes(dir / "bad.mp3"), bytes);
    }
};

int main(int argc, char** argv) {
    return form_test::RunWindowTests<TestMp3Tags>(argc, argv);
}

#include "test_mp3tags.moc"
