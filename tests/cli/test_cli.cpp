// songtidy-cli driven as a process on real files: MP3 files with GB18030 trailers and ID3v2
// tags made by ffmpeg, a WMA file, a GBK-encoded name; checked on disk and by TagLib.

#include "CodePage.h"
#include "Corpora.h"
#include "FileNames.h"
#include "FlacFiles.h"
#include "Id3v2Files.h"
#include "TMp3Tag.h"
#include "TWmaTag.h"
#include "TestSupport.h"
#include "TextEncoding.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// An MP3 whose only tag is a trailer of GB18030 texts.
void WriteGbMp3(const fs::path& path, const std::u16string& title, const std::u16string& artist,
                const std::u16string& album) {
    Bytes bytes = ReadBytes(Fixture("plain.mp3"));
    const core::CodePage gb;
    Bytes trailer(128, 0);
    std::copy_n("TAG", 3, trailer.begin());
    std::size_t at = 3;
    for (const std::u16string* text : {&title, &artist, &album}) {
        const std::string encoded = gb.Encode(*text).substr(0, 30);
        std::copy(encoded.begin(), encoded.end(), trailer.begin() + static_cast<long>(at));
        at += 30;
    }
    trailer[127] = 255;
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    WriteBytes(path, bytes);
}

std::map<std::string, Bytes> Folder(const fs::path& dir) {
    std::map<std::string, Bytes> out;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file())
            out[entry.path().filename().string()] = ReadBytes(entry.path());
    return out;
}

// A folder of songs and a private journal for each test.
class Cli : public testing::Test {
protected:
    TempDir dir, state;
    void SetUp() override {
        ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", state.path().c_str(), 1);
        ::setenv("XDG_CACHE_HOME", state.path().c_str(), 1);
        WriteGbMp3(dir / "a.mp3", u"忐忑", u"龚琳娜", u"专辑");
        WriteGbMp3(dir / "\xB8\xE8.mp3", u"风儿阵阵吹", u"蔡淳佳", u"老歌"); // "歌" in GBK
        MakeMp3(dir, "c.mp3", 3, true, {"title=Hotel California", "artist=Eagles"});
        CopyFixture("full.wma", dir, "d.wma");
    }
    ProcessResult Tool(std::vector<std::string> args) {
        args.insert(args.begin(), SONGTIDY_CLI);
        return testing_support::Run(args, true);
    }
    std::string D(const std::string& name) const { return (dir / name).string(); }
};

std::vector<QJsonObject> JsonLines(const std::string& output) {
    std::vector<QJsonObject> objects;
    std::size_t start = 0;
    while (start < output.size()) {
        const std::size_t end = output.find('\n', start);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(
            QByteArray::fromStdString(output.substr(start, end - start)), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << output.substr(start, end - start);
        objects.push_back(document.object());
        start = end + 1;
    }
    return objects;
}

} // namespace

// `show` keeps what it read in the user's cache folder; --no-cache neither reads it nor makes
// one, and lists the same.
TEST_F(Cli, ShowUsesTheCacheUnlessToldNot) {
    const fs::path cache = state / "SongTidy" / "songs.sqlite";
    const ProcessResult bare = Tool({"show", "--no-cache", dir.path().string()});
    EXPECT_EQ(bare.exitCode, 0) << bare.errors;
    EXPECT_FALSE(fs::exists(cache));
    const ProcessResult kept = Tool({"show", dir.path().string()});
    EXPECT_EQ(kept.exitCode, 0) << kept.errors;
    EXPECT_TRUE(fs::exists(cache));
    EXPECT_EQ(kept.output, bare.output);
    EXPECT_EQ(Tool({"show", dir.path().string()}).output, bare.output);
}

TEST_F(Cli, ShowListsAFolderAsTheWindowDoes) {
    ASSERT_EQ(::mkfifo(D("fifo.mp3").c_str(), 0644), 0); // left out of a folder's listing
    const ProcessResult result = Tool({"show", "--json", dir.path().string()});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    const std::vector<QJsonObject> songs = JsonLines(result.output);
    ASSERT_EQ(songs.size(), 4u);
    EXPECT_EQ(songs[0]["title"].toString(), QStringLiteral("忐忑"));
    EXPECT_EQ(songs[0]["artist"].toString(), QStringLiteral("龚琳娜"));
    EXPECT_EQ(songs[0]["tags"].toString(), QStringLiteral("ID3v1 (GBK)")); // found by the guess
    EXPECT_EQ(songs[1]["title"].toString(), QStringLiteral("Hotel California"));
    EXPECT_EQ(songs[1]["tags"].toString(), QStringLiteral("ID3v2.3 + ID3v1"));
    // A GBK name: shown in the code page, its bytes given too.
    EXPECT_EQ(songs[2]["path"].toString(), QString::fromStdString(D("歌.mp3")));
    EXPECT_TRUE(songs[2]["path_hex"].toString().endsWith(QStringLiteral("b8e82e6d7033")));
    EXPECT_EQ(songs[2]["artist"].toString(), QStringLiteral("蔡淳佳"));
    EXPECT_EQ(songs[3]["kind"].toString(), QStringLiteral("wma"));

    // Sub-folders only with -r.
    fs::create_directory(dir / "sub");
    WriteGbMp3(dir / "sub" / "x.mp3", u"T", u"A", u"");
    EXPECT_EQ(JsonLines(Tool({"show", "--json", dir.path().string()}).output).size(), 4u);
    const std::vector<QJsonObject> deep = JsonLines(Tool({"show", "--json", "-r", D("")}).output);
    ASSERT_EQ(deep.size(), 5u);
    EXPECT_EQ(deep[4]["path"].toString(), QString::fromStdString(D("sub/x.mp3")));

    // Named one by one: what cannot be read is reported, the others still listed.
    const ProcessResult mixed =
        Tool({"show", D("missing.mp3"), D("fifo.mp3"), D("a.mp3"), state.path().string()});
    EXPECT_EQ(mixed.exitCode, 1);
    EXPECT_NE(mixed.errors.find("missing.mp3: No such file or directory"), std::string::npos)
        << mixed.errors;
    EXPECT_NE(mixed.errors.find("fifo.mp3: not a regular file"), std::string::npos);
    EXPECT_EQ(mixed.output, D("a.mp3") + "\t忐忑\t龚琳娜\t专辑\t\t\t0\t\tID3v1 (GBK)\n");
}

TEST_F(Cli, SetWritesByTheWindowsRulesAndUndoTakesItBack) {
    const auto before = Folder(dir.path());
    const std::string artist = "  一个很长很长的歌手名字一个很长很长的歌手名字  ";
    const ProcessResult result =
        Tool({"set", "--artist", artist, "--year", "2001", D("c.mp3"), D("d.wma"), D("a.mp3")});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    const std::u16string trimmed = u"一个很长很长的歌手名字一个很长很长的歌手名字";
    // ID3v2 holds the whole text (TagLib reads it so), the trailer the first 30 bytes of GB18030.
    TagLib::MPEG::File v2(D("c.mp3").c_str());
    EXPECT_EQ(v2.tag()->artist().to8Bit(true), Utf8(trimmed));
    TIDmp3 v1;
    ASSERT_TRUE(v1.ReadFromFile(dir / "a.mp3"));
    EXPECT_EQ(v1.Artist, core::CodePage().Encode(trimmed.substr(0, 15)));
    EXPECT_EQ(v1.Year, "2001");
    EXPECT_EQ(v1.Title, core::CodePage().Encode(u"忐忑"));
    TIDwma wma;
    ASSERT_TRUE(wma.ReadFromFile(dir / "d.wma"));
    EXPECT_EQ(wma.Author, trimmed);

    const ProcessResult undo = Tool({"undo"});
    EXPECT_EQ(undo.exitCode, 0) << undo.errors;
    EXPECT_EQ(undo.errors, "undone \"batch edit\": 3 files\n"); // English, as all it says
    EXPECT_EQ(Folder(dir.path()), before);
    EXPECT_EQ(Tool({"undo"}).exitCode, 1); // nothing left
}

// A FLAC file is listed after the MP3 and WMA files, set and undone byte for byte; a FLAC file
// named ".mp3" is said to be what it is and left alone.
TEST_F(Cli, OtherFormatsAndMisnamedFiles) {
    MakeFlac(dir, "e.flac", {"title=Flac title", "artist=Old"});
    fs::copy_file(dir / "e.flac", dir / "f.mp3");
    MakeSong(dir, "g.ogg", "libopus", {"title=Opus in .ogg", "artist=Old"});
    MakeSong(dir, "h.m4a", "alac", {"title=ALAC", "artist=Old", "track=3/12"});
    const std::vector<QJsonObject> songs =
        JsonLines(Tool({"show", "--json", dir.path().string()}).output);
    ASSERT_EQ(songs.size(), 8u);
    for (const QJsonObject& song : songs) // the misnamed file is listed, unread
        if (song["path"].toString() == QString::fromStdString(D("f.mp3")))
            EXPECT_FALSE(song.contains(QStringLiteral("tags")));
    EXPECT_EQ(songs[5]["kind"].toString(), QStringLiteral("flac"));
    EXPECT_EQ(songs[5]["title"].toString(), QStringLiteral("Flac title"));
    EXPECT_EQ(songs[5]["tags"].toString(), QStringLiteral("Vorbis comment"));
    EXPECT_EQ(songs[6]["kind"].toString(), QStringLiteral("ogg"));
    EXPECT_EQ(songs[6]["title"].toString(), QStringLiteral("Opus in .ogg"));
    EXPECT_EQ(songs[7]["kind"].toString(), QStringLiteral("m4a"));
    EXPECT_EQ(songs[7]["track"].toString(), QStringLiteral("3/12"));

    const auto before = Folder(dir.path());
    const ProcessResult set =
        Tool({"set", "--artist", " 新歌手 ", D("e.flac"), D("f.mp3"), D("g.ogg"), D("h.m4a")});
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_NE(set.errors.find("f.mp3: really a FLAC file, not MP3 as its name says"),
              std::string::npos)
        << set.errors;
    EXPECT_EQ(MutagenTags(dir / "e.flac").at("ARTIST"), "新歌手");
    EXPECT_EQ(MutagenTags(dir / "g.ogg").at("ARTIST"), "新歌手");
    EXPECT_EQ(MutagenTags(dir / "h.m4a").at("\u00A9ART"), "新歌手");
    EXPECT_EQ(ReadBytes(dir / "f.mp3"), before.at("f.mp3"));
    // A track MP4 cannot hold (its box holds two numbers) is refused; the file keeps its bytes.
    const auto saved = Folder(dir.path());
    const ProcessResult track = Tool({"set", "--track", "3/x", D("h.m4a")});
    EXPECT_EQ(track.exitCode, 1);
    EXPECT_NE(track.errors.find("h.m4a: Track and disc must be numbers, as 3 or 3/12"),
              std::string::npos)
        << track.errors;
    // A text past what its field holds is refused with the field and its limit.
    const ProcessResult comment = Tool({"set", "--comment", std::string(70000, 'c'), D("d.wma")});
    EXPECT_EQ(comment.exitCode, 1);
    EXPECT_NE(comment.errors.find("d.wma: too long for this format: the comment holds at most "
                                  "16382 characters; not saved"),
              std::string::npos)
        << comment.errors;
    EXPECT_EQ(Folder(dir.path()), saved);
    const ProcessResult undo = Tool({"undo"});
    EXPECT_EQ(undo.exitCode, 0) << undo.errors;
    EXPECT_EQ(Folder(dir.path()), before);

    // Renamed by their tags like any song, their extensions kept.
    const ProcessResult rename = Tool({"rename", "--rule", "1", D("g.ogg"), D("h.m4a")});
    EXPECT_EQ(rename.exitCode, 0) << rename.errors;
    EXPECT_TRUE(fs::exists(dir / "Old - Opus in .ogg.ogg"));
    EXPECT_TRUE(fs::exists(dir / "Old - ALAC.m4a"));
    EXPECT_EQ(Tool({"undo"}).exitCode, 0);
    EXPECT_EQ(Folder(dir.path()), before);
}

TEST_F(Cli, RenameDryRunThenRenameThenUndo) {
    WriteGbMp3(dir / "e.mp3", u"忐忑", u"龚琳娜", u""); // wants a.mp3's new name too
    const auto before = Folder(dir.path());
    const ProcessResult plan = Tool({"rename", "--rule", "1", "--dry-run", dir.path().string()});
    EXPECT_EQ(plan.exitCode, 0) << plan.errors;
    EXPECT_EQ(Folder(dir.path()), before); // byte for byte, names included
    EXPECT_NE(plan.output.find("keep\t" + D("a.mp3") +
                               "\tanother file of this batch wants the same name\n"),
              std::string::npos)
        << plan.output;
    EXPECT_NE(plan.output.find("rename\t" + D("歌.mp3") + "\t蔡淳佳 - 风儿阵阵吹.mp3\n"),
              std::string::npos);

    const ProcessResult rename =
        Tool({"rename", "--rule", "1", "--number-collisions", dir.path().string()});
    EXPECT_EQ(rename.exitCode, 0) << rename.errors;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : Folder(dir.path()))
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Eagles - Hotel California.mp3",
                                               "白云朵 - 忐忑 Song.wma", "蔡淳佳 - 风儿阵阵吹.mp3",
                                               "龚琳娜 - 忐忑 (2).mp3", "龚琳娜 - 忐忑.mp3"}));
    EXPECT_EQ(ReadBytes(dir / "蔡淳佳 - 风儿阵阵吹.mp3"), before.at("\xB8\xE8.mp3"));

    const ProcessResult undo = Tool({"undo"});
    EXPECT_EQ(undo.exitCode, 0) << undo.errors;
    EXPECT_NE(undo.errors.find("undone \"rename\""), std::string::npos) << undo.errors;
    EXPECT_EQ(Folder(dir.path()), before); // the GBK name is that very name again
}

TEST_F(Cli, RenameLeavesWhatItCannotDoAndSaysWhy) {
    WriteBytes(dir / "龚琳娜 - 忐忑.mp3", {'x'});
    const ProcessResult result = Tool({"rename", "--rule", "1", D("a.mp3"), D("c.mp3")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.errors.find(D("a.mp3") + ": a file with the new name exists"),
              std::string::npos)
        << result.errors;
    EXPECT_EQ(ReadBytes(dir / "龚琳娜 - 忐忑.mp3"), Bytes{'x'});
    EXPECT_TRUE(fs::exists(dir / "Eagles - Hotel California.mp3"));
}

TEST_F(Cli, RepairGivesCodePageTrailersAUnicodeTag) {
    const ProcessResult result = Tool({"repair", dir.path().string()});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    TagLib::MPEG::File file(D("a.mp3").c_str());
    ASSERT_TRUE(file.hasID3v2Tag());
    EXPECT_EQ(file.tag()->artist().to8Bit(true), "龚琳娜");
    EXPECT_EQ(result.output, D("a.mp3") + "\n" + D("歌.mp3") + "\n"); // as a person reads it

    // A file that cannot be read is named with its reason, as repair-names names it.
    WriteBytes(dir / "cut.flac", Bytes{'f', 'L', 'a', 'C'});
    const ProcessResult unread = Tool({"repair", dir.path().string()});
    EXPECT_EQ(unread.exitCode, 1);
    EXPECT_NE(unread.errors.find("cut.flac: "), std::string::npos) << unread.errors;
}

// The repair's plan: each text old and new with the encoding found; a file the guess is unsure
// of is listed with its candidates and left alone until --from names one.
TEST_F(Cli, RepairDryRunAndTheUsersChoice) {
    const fs::path garbled = MakeMp3(dir, "e.mp3", 3, false, {"title=T"});
    WriteFrames(garbled, 3, {{"TPE1", "\xB2\xCC\xB4\xBE\xBC\xD1"}}); // 蔡淳佳 in GBK
    // A phrase that reads about as well in GBK as in Big5, taken from the corpus.
    const std::string phrase =
        FirstEncoded(TextCorpora().traditional, "CP950", [](const std::string& bytes) {
            return core::GuessEncoding({{bytes}, {}, {}}).unsure;
        });
    ASSERT_FALSE(phrase.empty());
    const fs::path unsure = MakeMp3(dir, "f.mp3", 3, false, {"title=T"});
    WriteFrames(unsure, 3, {{"TALB", phrase}});
    const std::map<std::string, Bytes> before = Folder(dir.path());
    const ProcessResult plan = Tool({"repair", "--dry-run", D("e.mp3"), D("f.mp3")});
    EXPECT_EQ(plan.exitCode, 0) << plan.errors;
    EXPECT_EQ(plan.output.substr(0, plan.output.find("unsure")),
              "repair\t" + D("e.mp3") + "\tTPE1\t²Ì´¾¼Ñ\t蔡淳佳\tGBK\n");
    EXPECT_NE(plan.output.find("unsure\t" + D("f.mp3") + "\t"), std::string::npos) << plan.output;
    EXPECT_EQ(Folder(dir.path()), before); // a plan changes nothing

    const ProcessResult run = Tool({"repair", D("e.mp3"), D("f.mp3")});
    EXPECT_EQ(run.exitCode, 1); // the unsure file was not done
    EXPECT_NE(run.errors.find("f.mp3: encoding unsure"), std::string::npos) << run.errors;
    EXPECT_EQ(ReadBytes(unsure), before.at("f.mp3"));
    TagLib::MPEG::File repaired(garbled.c_str(), false);
    EXPECT_EQ(repaired.ID3v2Tag()->artist().to8Bit(true), "蔡淳佳");

    const ProcessResult chosen = Tool({"repair", "--from", "big5", D("f.mp3")});
    EXPECT_EQ(chosen.exitCode, 0) << chosen.errors;
    TagLib::MPEG::File big5(unsure.c_str(), false);
    EXPECT_EQ(core::FromUtf8(big5.ID3v2Tag()->album().to8Bit(true)),
              *core::DecodeAs(core::TextEncoding::Big5, phrase));
    EXPECT_EQ(Tool({"undo"}).exitCode, 0);
    EXPECT_EQ(ReadBytes(unsure), before.at("f.mp3"));
}

// Texts an old program read as Western bytes and stored as Unicode, in every format that
// stores Unicode, and Western bytes in Vorbis comments and APEv2 items (which must be UTF-8):
// the list shows them right, the repair offers each text old -> new and writes it as the peers
// read it, a Western text stored as Unicode stays, and undo gives every file its bytes back.
TEST_F(Cli, RepairReachesUnicodeTextsThatAreBytesAndWesternBytes) {
    TempDir songs;
    auto western = [](const std::string& utf8, const char* encoding) {
        return core::ToUtf8(*core::DecodeAs(core::TextEncoding::AsStored, Encoded(utf8, encoding)));
    };
    const std::string jay = western("周杰伦", "GBK"), fine = western("叶惠美", "GBK");
    const std::string teresa = western("鄧麗君", "CP950"),
                      moon = western("月亮代表我的心", "CP950");
    MakeMp3(songs, "a.mp3", 3, false, {"artist=" + jay, "album=" + fine});
    MakeFlac(songs, "b.flac", {"artist=" + jay, "album=" + fine});
    MakeSong(songs, "c.m4a", "alac", {"artist=" + jay, "album=" + fine});
    MakeSong(songs, "d.wma", "wmav2", {"artist=" + teresa, "title=" + moon});
    MakeSong(songs, "e.m4a", "alac", {"artist=Björk", "album=Homogénic"});
    SetOggComments(MakeSong(songs, "f.ogg", "libvorbis"), {"ARTIST=Sigur R\xF3s"});
    // ffmpeg writes UTF-8 only: the byte is put in after it.
    const fs::path wv = MakeSong(songs, "g.wv", "wavpack", {"artist=Sigur RXs"});
    Bytes bytes = ReadBytes(wv);
    const std::string marker = "Sigur RXs";
    const auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
    ASSERT_NE(at, bytes.end());
    at[7] = 0xF3;
    WriteBytes(wv, bytes);
    const std::map<std::string, Bytes> before = Folder(songs.path());
    auto in = [&songs](const std::string& name) { return (songs / name).string(); };

    const std::vector<QJsonObject> shown =
        JsonLines(Tool({"show", "--json", "--no-cache", songs.path().string()}).output);
    std::map<std::string, std::string> artists, kinds;
    for (const QJsonObject& row : shown) {
        const std::string name = fs::path(row["path"].toString().toStdString()).filename();
        artists[name] = row["artist"].toString().toStdString();
        kinds[name] = row["tags"].toString().toStdString();
    }
    // Each tag read through the guess says in which encoding; a WMA's, which goes unnamed, too.
    EXPECT_EQ(kinds["a.mp3"], "ID3v2.3 (GBK)");
    EXPECT_EQ(kinds["b.flac"], "Vorbis comment (GBK)");
    EXPECT_EQ(kinds["d.wma"], "Big5");
    EXPECT_EQ(kinds["e.m4a"], "MP4 items"); // a Western text stored as Unicode: no guess
    EXPECT_EQ(kinds["g.wv"], "APEv2 (Windows-1252)");
    const std::map<std::string, std::string> expected = {
        {"a.mp3", "周杰伦"}, {"b.flac", "周杰伦"},   {"c.m4a", "周杰伦"},   {"d.wma", "鄧麗君"},
        {"e.m4a", "Björk"},  {"f.ogg", "Sigur Rós"}, {"g.wv", "Sigur Rós"},
    };
    EXPECT_EQ(artists, expected);

    const ProcessResult plan = Tool({"repair", "--dry-run", songs.path().string()});
    EXPECT_EQ(plan.exitCode, 0) << plan.errors;
    for (const std::string& line :
         {"repair\t" + in("a.mp3") + "\tartist\t" + jay + "\t周杰伦\tGBK\n",
          "repair\t" + in("c.m4a") + "\talbum\t" + fine + "\t叶惠美\tGBK\n",
          "repair\t" + in("d.wma") + "\ttitle\t" + moon + "\t月亮代表我的心\tBig5\n",
          "repair\t" + in("f.ogg") + "\tARTIST\tSigur R\u00F3s\tSigur Rós\tWindows-1252\n"})
        EXPECT_NE(plan.output.find(line), std::string::npos) << line << plan.output;
    EXPECT_EQ(plan.output.find("e.m4a"), std::string::npos) << plan.output;
    EXPECT_EQ(plan.output.find("unsure"), std::string::npos) << plan.output;

    const ProcessResult run = Tool({"repair", songs.path().string()});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(MutagenTags(songs / "a.mp3").at("TPE1"), "周杰伦");
    EXPECT_EQ(MutagenTags(songs / "a.mp3").at("TALB"), "叶惠美");
    EXPECT_EQ(MutagenTags(songs / "b.flac").at("ARTIST"), "周杰伦");
    EXPECT_EQ(MutagenTags(songs / "c.m4a").at("\u00A9ART"), "周杰伦");
    // ffmpeg writes a WMA's author and title twice (the second as a descriptor of that name):
    // every copy is repaired.
    const std::map<std::string, std::string> wma = MutagenTags(songs / "d.wma");
    for (const auto& [key, text] : {std::pair{"AUTHOR", "鄧麗君"}, {"TITLE", "月亮代表我的心"}}) {
        std::string values = wma.at(key);
        for (std::size_t bar; (bar = values.find('|')) != std::string::npos;) {
            EXPECT_EQ(values.substr(0, bar), text);
            values.erase(0, bar + 1);
        }
        EXPECT_EQ(values, text);
    }
    EXPECT_EQ(MutagenTags(songs / "f.ogg").at("ARTIST"), "Sigur Rós");
    EXPECT_EQ(MutagenTags(songs / "g.wv").at("ARTIST"), "Sigur Rós");
    EXPECT_EQ(ReadBytes(songs / "e.m4a"), before.at("e.m4a"));
    EXPECT_EQ(Tool({"repair", "--dry-run", songs.path().string()}).output, "");

    EXPECT_EQ(Tool({"undo"}).exitCode, 0);
    EXPECT_EQ(Folder(songs.path()), before);
}

// A garbled ID3v1 trailer beside an ID3v2 tag that holds (once repaired) every text it has is
// listed and kept for old players, unless --drop-id3v1 removes it; one that holds a text the
// tag lacks is never offered. Undo brings the trailers back.
TEST_F(Cli, RepairKeepsOrDropsTrailersTheTagHolds) {
    TempDir songs;
    const core::CodePage gb;
    auto bytes = [&gb](const std::u16string& text) { return gb.Encode(text); };
    const fs::path both = songs / "both.mp3", unicode = songs / "unicode.mp3",
                   other = songs / "other.mp3";
    // The trailer cuts the title at 30 bytes; the tag holds it whole.
    const std::u16string title = u"月亮代表我的心（现场版）一九八三年香港";
    for (const fs::path& path : {both, unicode, other})
        WriteGbMp3(path, title, u"邓丽君", u"老歌");
    WriteFrames(both, 3,
                {{"TIT2", bytes(title)}, {"TPE1", bytes(u"邓丽君")}, {"TALB", bytes(u"老歌")}});
    WriteFrames(unicode, 3, {}, {{"TIT2", title}, {"TPE1", u"邓丽君"}, {"TALB", u"老歌"}});
    WriteFrames(other, 3, {}, {{"TIT2", title}, {"TPE1", u"蔡淳佳"}, {"TALB", u"老歌"}});
    const std::map<std::string, Bytes> before = Folder(songs.path());

    const std::string kept = Tool({"repair", "--dry-run", songs.path().string()}).output;
    EXPECT_NE(kept.find("repair\t" + both.string() + "\tTIT2\t"), std::string::npos) << kept;
    EXPECT_NE(kept.find("id3v1\t" + both.string() + "\tkeep\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("id3v1\t" + unicode.string() + "\tkeep\n"), std::string::npos) << kept;
    EXPECT_EQ(kept.find(other.string()), std::string::npos) << kept;
    const std::string dropped =
        Tool({"repair", "--dry-run", "--drop-id3v1", songs.path().string()}).output;
    EXPECT_NE(dropped.find("id3v1\t" + unicode.string() + "\tremove\n"), std::string::npos)
        << dropped;
    EXPECT_EQ(Folder(songs.path()), before);

    const ProcessResult run = Tool({"repair", "--drop-id3v1", songs.path().string()});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    for (const fs::path& path : {both, unicode}) {
        TagLib::MPEG::File file(path.c_str(), false);
        EXPECT_FALSE(file.hasID3v1Tag()) << path;
        EXPECT_EQ(core::FromUtf8(file.ID3v2Tag()->title().to8Bit(true)), title) << path;
        EXPECT_EQ(file.ID3v2Tag()->artist().to8Bit(true), "邓丽君") << path;
    }
    const Bytes& old = before.at("unicode.mp3");
    EXPECT_EQ(ReadBytes(unicode), Bytes(old.begin(), old.end() - 128)); // only the trailer went
    EXPECT_EQ(ReadBytes(other), before.at("other.mp3"));
    EXPECT_EQ(Tool({"undo"}).exitCode, 0);
    EXPECT_EQ(Folder(songs.path()), before);
}

// A GBK CUE sheet beside its album image is repaired with the songs of its folder: each text
// old -> new, a FILE line that names no file marked; the settings' CueBom starts it with a
// byte-order mark; a sheet whose audio still has a GBK name waits for the name repair; undo
// gives the sheet its bytes back.
TEST_F(Cli, RepairWritesCueSheetsAsUtf8) {
    TempDir album, named;
    MakeFlac(album, "album.flac", {"title=T"});
    const std::string utf8 = "PERFORMER \"邓丽君\"\nTITLE \"淡淡幽情\"\nFILE \"album.flac\" WAVE\n"
                             "  TRACK 01 AUDIO\n    TITLE \"独上西楼\"\nFILE \"gone.wav\" WAVE\n";
    const std::string gbk = Encoded(utf8, "GBK");
    WriteBytes(album / "album.cue", Bytes(gbk.begin(), gbk.end()));
    const ProcessResult plan = Tool({"repair", "--dry-run", album.path().string()});
    EXPECT_EQ(plan.exitCode, 0) << plan.errors;
    const std::string sheet = (album / "album.cue").string();
    for (const std::string& line :
         {"repair\t" + sheet + "\tPERFORMER\t" +
              core::ToUtf8(songtidy::utf::FromLatin1(Encoded("邓丽君", "GBK"))) + "\t邓丽君\tGBK\n",
          "repair\t" + sheet + "\tTITLE\t" +
              core::ToUtf8(songtidy::utf::FromLatin1(Encoded("独上西楼", "GBK"))) +
              "\t独上西楼\tGBK\n",
          "cue-missing\t" + sheet + "\tgone.wav\n"})
        EXPECT_NE(plan.output.find(line), std::string::npos) << line << plan.output;

    std::ofstream(state / "SongTidy.ini") << "[Form]\nCueBom=1\n";
    const ProcessResult run = Tool({"repair", album.path().string()});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    const Bytes repaired = ReadBytes(album / "album.cue");
    EXPECT_EQ(std::string(repaired.begin(), repaired.end()), "\xEF\xBB\xBF" + utf8);
    EXPECT_EQ(Tool({"undo"}).exitCode, 0);
    EXPECT_EQ(ReadBytes(album / "album.cue"), Bytes(gbk.begin(), gbk.end()));

    // The image's own name is GBK: the sheet as UTF-8 would lose it.
    const std::string image = Encoded("淡淡幽情", "GBK") + ".wav";
    WriteBytes(named / image, Bytes{'R', 'I', 'F', 'F'});
    const std::string held = Encoded("FILE \"淡淡幽情.wav\" WAVE\nTITLE \"淡淡幽情\"\n", "GBK");
    WriteBytes(named / "a.cue", Bytes(held.begin(), held.end()));
    const ProcessResult wait = Tool({"repair", (named / "a.cue").string()});
    EXPECT_EQ(wait.exitCode, 1);
    EXPECT_NE(wait.errors.find("a.cue: its FILE line names a file whose name is in the old "
                               "encoding; repair the names first"),
              std::string::npos)
        << wait.errors;
    EXPECT_EQ(ReadBytes(named / "a.cue"), Bytes(held.begin(), held.end()));
}

// set --dry-run prints the fields that would change; repair-names renames GBK names to UTF-8
// through the rename plan, and undo takes it back.
// `set` reaches every field the editor shows, in the formats that hold it; a file that holds
// none of those given is named, not passed over as "already as asked".
TEST_F(Cli, SetReachesEveryFieldItsFormatHolds) {
    MakeFlac(dir, "e.flac", {"title=Flac", "composer=Old"});
    MakeSong(dir, "h.m4a", "alac", {"title=ALAC"});
    fs::copy_file(SONGTIDY_FIXTURES "/plain.mp3", dir / "t.mp3"); // its trailer holds no composer
    const auto before = Folder(dir.path());
    const std::vector<std::string> args = {"--composer", "作曲家",   "--disc",
                                           "2",          "--lyrics", "歌词"};
    std::vector<std::string> plan = {"set", "--dry-run"};
    plan.insert(plan.end(), args.begin(), args.end());
    plan.insert(plan.end(), {D("e.flac"), D("t.mp3")});
    EXPECT_EQ(Tool(plan).output,
              "keep\t" + D("t.mp3") + "\tthis kind of file holds none of the fields given\n" +
                  "set\t" + D("e.flac") + "\tcomposer\tOld\t作曲家\n" + "set\t" + D("e.flac") +
                  "\tlyrics\t\t歌词\n" + "set\t" + D("e.flac") + "\tdisc\t\t2\n");

    std::vector<std::string> set = {"set"};
    set.insert(set.end(), args.begin(), args.end());
    set.insert(set.end(), {D("e.flac"), D("h.m4a"), D("t.mp3")});
    const ProcessResult done = Tool(set);
    EXPECT_EQ(done.exitCode, 1);
    EXPECT_NE(done.errors.find("t.mp3: this kind of file holds none of the fields given"),
              std::string::npos)
        << done.errors;
    const auto flac = MutagenTags(dir / "e.flac");
    EXPECT_EQ(flac.at("COMPOSER"), "作曲家");
    EXPECT_EQ(flac.at("DISCNUMBER"), "2");
    EXPECT_EQ(flac.at("LYRICS"), "歌词");
    const auto m4a = MutagenTags(dir / "h.m4a");
    EXPECT_EQ(m4a.at("\u00A9WRT"), "作曲家");
    EXPECT_EQ(m4a.at("\u00A9LYR"), "歌词");
    EXPECT_EQ(ReadBytes(dir / "t.mp3"), before.at("t.mp3"));
    const std::vector<QJsonObject> shown = JsonLines(Tool({"show", "--json", D("h.m4a")}).output);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["composer"].toString(), QStringLiteral("作曲家"));
    EXPECT_EQ(shown[0]["disc"].toString(), QStringLiteral("2"));
    EXPECT_EQ(Tool({"undo"}).exitCode, 0);
    EXPECT_EQ(Folder(dir.path()), before);
}

TEST_F(Cli, SetDryRunAndNameRepair) {
    const std::map<std::string, Bytes> before = Folder(dir.path());
    const ProcessResult plan =
        Tool({"set", "--dry-run", "--album", "专辑", D("a.mp3"), D("c.mp3")});
    EXPECT_EQ(plan.exitCode, 0) << plan.errors;
    EXPECT_EQ(plan.output, "keep\t" + D("a.mp3") + "\talready as asked\nset\t" + D("c.mp3") +
                               "\talbum\t\t专辑\n");
    EXPECT_EQ(Folder(dir.path()), before);

    const ProcessResult names = Tool({"repair-names", "--dry-run", dir.path().string()});
    EXPECT_EQ(names.exitCode, 0) << names.errors;
    EXPECT_EQ(names.output, "rename\t" + D("歌.mp3") + "\t歌.mp3\n");
    const ProcessResult renamed = Tool({"repair-names", dir.path().string()});
    EXPECT_EQ(renamed.exitCode, 0) << renamed.errors;
    EXPECT_TRUE(fs::exists(dir / "歌.mp3"));
    EXPECT_FALSE(fs::exists(dir / "\xB8\xE8.mp3"));
    EXPECT_EQ(Tool({"undo"}).exitCode, 0);
    EXPECT_EQ(Folder(dir.path()), before);
}

// repair-names renames the folders inside the one named (never it, nor one above) with their
// files, each folder on a line of its own, deepest first; a folder whose repaired name another
// folder has stays as it is. Its undo gives back every name, also after a later batch on the
// files under their new paths was undone in between.
TEST_F(Cli, RepairNamesRenamesFoldersInsideTheOneNamed) {
    const std::string album = "\xD6\xDC\xBD\xDC\xC2\xD7\xB5\xC4\xD7\xA8\xBC\xAD"; // 周杰伦的专辑
    const std::string disc = "\xD2\xB6\xBB\xDD\xC3\xC0";                          // 叶惠美
    const std::string song = "02 - \xD2\xD4\xB8\xB8\xD6\xAE\xC3\xFB.mp3";         // 以父之名
    const std::string taken = "\xCF\xC2\xD4\xD8\xB5\xC4\xB8\xE8\xC7\xFA";         // 下载的歌曲
    const std::string named = "\xD2\xD4\xC7\xB0\xB5\xC4\xD2\xF4\xC0\xD6";         // 以前的音乐
    const fs::path lib = dir / named; // the folder named keeps its name
    fs::create_directories(lib / album / disc);
    fs::create_directories(lib / taken);
    fs::create_directories(lib / "下载的歌曲");
    for (const fs::path& path : {lib / album / disc / "01 - 晴天.mp3", lib / album / disc / song,
                                 lib / taken / "03.mp3", lib / "下载的歌曲" / "04.mp3"})
        fs::copy_file(SONGTIDY_FIXTURES "/plain.mp3", path);
    const std::map<std::string, Bytes> before = TreeBytes(dir.path());

    const ProcessResult plan = Tool({"repair-names", "--dry-run", "-r", lib.string()});
    EXPECT_EQ(plan.exitCode, 0) << plan.errors;
    const std::string shown = D("以前的音乐");
    EXPECT_EQ(plan.output, "keep\t" + shown + "/下载的歌曲/\ta file with the new name exists\n" +
                               "rename\t" + shown + "/周杰伦的专辑/叶惠美/02 - 以父之名.mp3\t" +
                               "02 - 以父之名.mp3\n" + "rename\t" + shown +
                               "/周杰伦的专辑/叶惠美/\t叶惠美/\n" + "rename\t" + shown +
                               "/周杰伦的专辑/\t周杰伦的专辑/\n");
    EXPECT_NE(plan.errors.find("1 of 1 files and 2 of 3 folders would be renamed"),
              std::string::npos)
        << plan.errors;

    EXPECT_EQ(Tool({"repair-names", "-r", lib.string()}).exitCode, 1); // the folder kept
    const fs::path repaired = lib / "周杰伦的专辑" / "叶惠美";
    EXPECT_EQ(ReadBytes(repaired / "02 - 以父之名.mp3"),
              before.at(named + "/" + album + "/" + disc + "/" + song));
    EXPECT_TRUE(fs::exists(repaired / "01 - 晴天.mp3"));
    EXPECT_TRUE(fs::exists(lib / taken / "03.mp3"));
    EXPECT_EQ(Tool({"set", "--album", "叶惠美", "-r", (lib / "周杰伦的专辑").string()}).exitCode,
              0);
    EXPECT_EQ(Tool({"undo"}).exitCode, 0);
    const ProcessResult undo = Tool({"undo"});
    EXPECT_EQ(undo.exitCode, 0) << undo.errors;
    EXPECT_NE(undo.errors.find("undone \"repair of file names\": 1 files and 2 folders"),
              std::string::npos)
        << undo.errors;
    EXPECT_EQ(TreeBytes(dir.path()), before);
}

// Pictures as mutagen puts them into each format (`script` FRONT BACK SONG...): in the ID3v2
// tag of MP3, WAV and AIFF a front cover stated as "image/jpg" and a back cover; FLAC a back
// block, then a front one; Ogg and Opus a front picture in METADATA_BLOCK_PICTURE; M4A a covr
// image; WMA a WM/Picture; WavPack "Cover Art (Front)".
constexpr const char* kAddPictures = R"(
import sys, base64, struct, mutagen
from mutagen.id3 import APIC
from mutagen.flac import Picture
from mutagen.mp4 import MP4Cover
from mutagen.asf import ASFByteArrayAttribute
from mutagen.apev2 import APEValue, BINARY
front, back = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
def pic(t, m, d, data):
    p = Picture(); p.type = t; p.mime = m; p.desc = d; p.data = data
    return p
for name in sys.argv[3:]:
    f = mutagen.File(name)
    ext = name.rsplit('.', 1)[1]
    if ext in ('mp3', 'wav', 'aiff'):
        if f.tags is None: f.add_tags()
        f.tags.add(APIC(encoding=3, mime='image/jpg', type=3, desc='封面', data=front))
        f.tags.add(APIC(encoding=3, mime='image/png', type=4, desc='back', data=back))
    elif ext == 'flac':
        f.add_picture(pic(4, 'image/png', 'back', back))
        f.add_picture(pic(3, 'image/jpeg', '封面', front))
    elif ext in ('ogg', 'opus'):
        f['METADATA_BLOCK_PICTURE'] = [base64.b64encode(pic(3, 'image/jpeg', '封面', front).write()).decode()]
    elif ext == 'm4a':
        f['covr'] = [MP4Cover(front, MP4Cover.FORMAT_JPEG)]
    elif ext == 'wma':
        value = bytes([3]) + struct.pack('<I', len(front)) + 'image/jpeg\0'.encode('utf-16-le') + '封面\0'.encode('utf-16-le') + front
        f['WM/Picture'] = [ASFByteArrayAttribute(value)]
    elif ext == 'wv':
        if f.tags is None: f.add_tags()
        f.tags['Cover Art (Front)'] = APEValue(b'cover.jpg\0' + front, BINARY)
    f.save()
)";

// `cover show` names each picture of every format with its type, the MIME type its bytes show
// ("image/jpg" said as "image/jpeg"), its size in bytes and pixels, and its description;
// `cover extract` writes an album's shared cover once, never over another file, and neither
// touches a song.
// An image ffmpeg draws: one colour, `size` ("320x240"), its kind by the name's extension.
Bytes DrawnImage(const fs::path& path, const std::string& size, const std::string& colour) {
    const ProcessResult made =
        testing_support::Run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                              "color=c=" + colour + ":s=" + size, "-frames:v", "1", path.string()});
    if (made.exitCode != 0)
        throw std::runtime_error("ffmpeg: " + made.output);
    return ReadBytes(path);
}

// A song of each format with kAddPictures' pictures in it, in `songs`.
void SongsWithPictures(const TempDir& songs, const fs::path& front, const fs::path& back) {
    const std::pair<const char*, const char*> kinds[] = {
        {"mp3", "libmp3lame"}, {"flac", "flac"},     {"ogg", "libvorbis"},
        {"opus", "libopus"},   {"m4a", "aac"},       {"wma", "wmav2"},
        {"wv", "wavpack"},     {"wav", "pcm_s16le"}, {"aiff", "pcm_s16be"}};
    std::vector<std::string> add = {"/usr/bin/python3", "-c", kAddPictures, front.string(),
                                    back.string()};
    for (const auto& [ext, codec] : kinds)
        add.push_back(MakeSong(songs, std::string("s.") + ext, codec).string());
    const ProcessResult added = testing_support::Run(add, true);
    if (added.exitCode != 0)
        throw std::runtime_error("mutagen: " + added.errors);
}

TEST_F(Cli, CoversShownAndExtractedInEveryFormat) {
    const Bytes front = DrawnImage(dir / "front.jpg", "320x240", "red");
    const Bytes back = DrawnImage(dir / "back.png", "64x48", "blue");
    const TempDir songDir;
    const fs::path songs = songDir.path();
    SongsWithPictures(songDir, dir / "front.jpg", dir / "back.png");
    const auto before = FolderBytes(songs);

    const std::string frontLine = "\"type\":\"front\",\"type_code\":3,\"mime\":\"image/jpeg\",";
    auto picture = [&](const std::string& type, const std::string& stated, std::size_t bytes,
                       const std::string& size, const std::string& description) {
        return type + "\"stated_mime\":\"" + stated + "\",\"bytes\":" + std::to_string(bytes) +
               size + ",\"damaged\":false,\"description\":\"" + description + "\"}";
    };
    const std::string jpeg = ",\"width\":320,\"height\":240", png = ",\"width\":64,\"height\":48";
    const std::string backLine = "\"type\":\"back\",\"type_code\":4,\"mime\":\"image/png\",";
    // mutagen writes the back cover's frame first.
    const std::string id3 = "[{" + picture(backLine, "image/png", back.size(), png, "back") + ",{" +
                            picture(frontLine, "image/jpg", front.size(), jpeg, "封面") + "]";
    const std::map<std::string, std::string> expected = {
        {"aiff", id3},
        {"flac", "[{" + picture(backLine, "image/png", back.size(), png, "back") + ",{" +
                     picture(frontLine, "image/jpeg", front.size(), jpeg, "封面") + "]"},
        {"m4a", "[{" + picture(frontLine, "image/jpeg", front.size(), jpeg, "") + "]"},
        {"mp3", id3},
        {"ogg", "[{" + picture(frontLine, "image/jpeg", front.size(), jpeg, "封面") + "]"},
        {"opus", "[{" + picture(frontLine, "image/jpeg", front.size(), jpeg, "封面") + "]"},
        {"wav", id3},
        {"wma", "[{" + picture(frontLine, "image/jpeg", front.size(), jpeg, "封面") + "]"},
        {"wv", "[{" + picture(frontLine, "", front.size(), jpeg, "cover.jpg") + "]"}};
    const ProcessResult shown = Tool({"cover", "show", "--json", songs.string()});
    EXPECT_EQ(shown.exitCode, 0) << shown.errors;
    std::map<std::string, std::string> got;
    for (const QJsonObject& line : JsonLines(shown.output)) {
        const std::string path = line["path"].toString().toStdString();
        const std::string ext = path.substr(path.rfind('.') + 1);
        const std::size_t at = shown.output.find("\"path\":\"" + path + "\"");
        const std::size_t list = shown.output.find("\"pictures\":", at) + 11;
        got[ext] = shown.output.substr(list, shown.output.find('\n', list) - list - 1);
    }
    EXPECT_EQ(got, expected);

    // Every song's cover is the one image: written once, then found there.
    const fs::path out = dir / "out";
    fs::create_directory(out);
    const ProcessResult extracted =
        Tool({"cover", "extract", "--to", out.string(), songs.string()});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.errors;
    EXPECT_EQ(std::count(extracted.output.begin(), extracted.output.end(), '\n'), 9)
        << extracted.output;
    EXPECT_EQ(extracted.output.find("extracted\t"), 0u) << extracted.output;
    EXPECT_EQ(extracted.output.find("extracted\t", 1), std::string::npos) << extracted.output;
    EXPECT_EQ(FolderBytes(out), (std::map<std::string, Bytes>{{"cover.jpg", front}}));
    // A name another image has is never written over.
    WriteBytes(out / "cover.jpg", back);
    EXPECT_EQ(Tool({"cover", "extract", "--to", out.string(), (songs / "s.m4a").string()}).output,
              "extracted\t" + (songs / "s.m4a").string() + "\t" + (out / "cover (2).jpg").string() +
                  "\n");
    EXPECT_EQ(FolderBytes(out),
              (std::map<std::string, Bytes>{{"cover.jpg", back}, {"cover (2).jpg", front}}));
    EXPECT_EQ(FolderBytes(songs), before);
}

// What mutagen reads of each song's pictures: "type mime bytes" each, by file name, for a
// picture batch checked by another program than ours.
std::map<std::string, std::string> MutagenPictures(const fs::path& folder) {
    const ProcessResult r = testing_support::Run({"/usr/bin/python3", "-c", R"(
import sys, os, base64, mutagen
from mutagen.flac import Picture
for name in sorted(os.listdir(sys.argv[1])):
    f = mutagen.File(os.path.join(sys.argv[1], name))
    if f is None: continue
    t = f.tags; out = []
    ext = name.rsplit('.', 1)[1]
    if t is None and ext != 'flac':
        out = []
    elif ext == 'flac':
        out = [(p.type, p.mime, len(p.data)) for p in f.pictures]
    elif ext in ('ogg', 'opus'):
        ps = [Picture(base64.b64decode(v)) for v in t.get('METADATA_BLOCK_PICTURE', [])]
        out = [(p.type, p.mime, len(p.data)) for p in ps]
    elif ext == 'm4a':
        out = [(3, 'covr', len(c)) for c in t.get('covr', [])]
    elif ext == 'wv':
        out = [(k, len(t[k].value)) for k in t.keys() if k.lower().startswith('cover art')]
    elif ext == 'wma':
        out = [len(v.value) for v in t.get('WM/Picture', [])]
    else:
        out = [(int(x.type), x.mime, len(x.data)) for x in t.getall('APIC')]
    print(name + '\t' + repr(out))
)",
                                                  folder.string()},
                                                 true);
    if (r.exitCode != 0)
        throw std::runtime_error("mutagen: " + r.errors);
    return KeyedLines(r.output);
}

// The audio of each song as ffmpeg decodes it, pictures left out.
std::map<std::string, std::string> AudioOfSongs(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(folder))
        out[entry.path().filename().string()] =
            testing_support::Run({"ffmpeg", "-v", "error", "-i", entry.path().string(), "-map",
                                  "0:a", "-f", "md5", "-"})
                .output;
    return out;
}

// Cover batches in every format that writes pictures: a new front cover goes first and the
// back cover stays; --keep-front leaves the front alone; removing takes every picture; another
// program reads each as written, the audio never changes, a format whose pictures are not
// written (WMA) is named and left, and each batch is undone byte for byte.
TEST_F(Cli, CoverBatchesInEveryFormatAreUndone) {
    DrawnImage(dir / "front.jpg", "320x240", "red");
    DrawnImage(dir / "back.png", "64x48", "blue");
    const Bytes scan = DrawnImage(dir / "scan.png", "600x600", "green");
    const TempDir songDir;
    const fs::path songs = songDir.path();
    SongsWithPictures(songDir, dir / "front.jpg", dir / "back.png");
    const auto before = FolderBytes(songs);
    const auto audio = AudioOfSongs(songs);
    const auto pictures = MutagenPictures(songs);

    const ProcessResult plan =
        Tool({"cover", "set", "--dry-run", "--image", (dir / "scan.png").string(), songs.string()});
    EXPECT_EQ(plan.exitCode, 0) << plan.errors;
    EXPECT_NE(plan.output.find("keep\t" + (songs / "s.wma").string() +
                               "\tthis program does not write this kind of file's pictures yet\n"),
              std::string::npos)
        << plan.output;
    EXPECT_EQ(FolderBytes(songs), before);

    const ProcessResult set =
        Tool({"cover", "set", "--image", (dir / "scan.png").string(), songs.string()});
    EXPECT_EQ(set.exitCode, 1); // the WMA file named
    const std::string s = std::to_string(scan.size());
    const std::string id3 = "[(3, 'image/png', " + s + "), (4, 'image/png', " +
                            std::to_string(ReadBytes(dir / "back.png").size()) + ")]";
    const std::map<std::string, std::string> scanned = {
        {"s.aiff", id3},
        {"s.flac", id3},
        {"s.m4a", "[(3, 'covr', " + s + ")]"},
        {"s.mp3", id3},
        {"s.ogg", "[(3, 'image/png', " + s + ")]"},
        {"s.opus", "[(3, 'image/png', " + s + ")]"},
        {"s.wav", id3},
        {"s.wma", pictures.at("s.wma")},
        {"s.wv", "[('Cover Art (Front)', " + std::to_string(scan.size() + 10) + ")]"}};
    EXPECT_EQ(MutagenPictures(songs), scanned);
    EXPECT_EQ(AudioOfSongs(songs), audio);
    // The same image again changes nothing; a smaller one never takes a larger one's place.
    EXPECT_EQ(
        Tool({"cover", "set", "--image", (dir / "scan.png").string(), (songs / "s.flac").string()})
            .output,
        "");
    const ProcessResult smaller = Tool({"cover", "set", "--never-smaller", "--image",
                                        (dir / "front.jpg").string(), (songs / "s.mp3").string()});
    EXPECT_NE(smaller.errors.find("its cover has more pixels; kept"), std::string::npos)
        << smaller.errors;

    EXPECT_EQ(Tool({"cover", "remove", "--keep-front", songs.string()}).exitCode, 0);
    std::map<std::string, std::string> fronts = scanned;
    for (const char* name : {"s.aiff", "s.flac", "s.mp3", "s.wav"})
        fronts[name] = "[(3, 'image/png', " + s + ")]";
    EXPECT_EQ(MutagenPictures(songs), fronts);
    EXPECT_EQ(Tool({"cover", "remove", songs.string()}).exitCode, 1);
    std::map<std::string, std::string> none;
    for (const auto& [name, list] : scanned)
        none[name] = name == "s.wma" ? list : "[]";
    EXPECT_EQ(MutagenPictures(songs), none);
    EXPECT_EQ(AudioOfSongs(songs), audio);

    for (int batch = 0; batch < 3; ++batch)
        EXPECT_EQ(Tool({"undo"}).exitCode, 0) << batch;
    EXPECT_EQ(FolderBytes(songs), before);
}

// `cover set --from-folder`: each song takes the image of its own folder, by the names' order
// of preference whatever their case; the plan names the image chosen, and a song whose folder
// has none is named and left.
TEST_F(Cli, CoverFromEachSongsFolder) {
    const fs::path albums = dir / "albums", a = albums / "A", b = albums / "B";
    fs::create_directories(a);
    fs::create_directories(b);
    const Bytes folderImage = DrawnImage(a / "Folder.PNG", "100x100", "red");
    DrawnImage(a / "front.jpg", "200x200", "blue"); // "folder" is preferred to "front"
    MakeFlac(dir, "albums/A/a.flac", {"title=A"});
    fs::copy_file(SONGTIDY_FIXTURES "/plain.mp3", a / "b.mp3");
    fs::copy_file(SONGTIDY_FIXTURES "/plain.mp3", b / "c.mp3");
    const std::string image = (a / "Folder.PNG").string();
    const ProcessResult plan =
        Tool({"cover", "set", "--from-folder", "--dry-run", "-r", albums.string()});
    EXPECT_EQ(plan.output,
              "keep\t" + (b / "c.mp3").string() +
                  "\tits folder has no cover image (cover.jpg, folder.jpg, front.png...)\n" +
                  "cover\t" + (a / "b.mp3").string() + "\t0\t0\t1\t" +
                  std::to_string(folderImage.size()) + "\t" + image + "\n" + "cover\t" +
                  (a / "a.flac").string() + "\t0\t0\t1\t" + std::to_string(folderImage.size()) +
                  "\t" + image + "\n");
    EXPECT_EQ(Tool({"cover", "set", "--from-folder", "-r", albums.string()}).exitCode, 1);
    const std::string png = "[(3, 'image/png', " + std::to_string(folderImage.size()) + ")]";
    EXPECT_EQ(MutagenPictures(a).at("a.flac"), png);
    EXPECT_EQ(MutagenPictures(a).at("b.mp3"), png);
    EXPECT_EQ(MutagenPictures(b).at("c.mp3"), "[]");
}

// Standard output that nobody reads (`| head -1`) or a full disk: the batch still runs to its
// end and is marked done (undo takes it back), and the program says so and exits 1 instead of
// dying by SIGPIPE or claiming success.
TEST_F(Cli, OutputThatCannotBeWrittenEndsCleanly) {
    // The tool with its standard output on `fd`; its exit status, -signal when killed.
    auto runTo = [](std::vector<std::string> args, int fd, std::string& errors) {
        args.insert(args.begin(), SONGTIDY_CLI);
        int err[2];
        if (::pipe(err) != 0)
            return -1000;
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(fd, 1);
            ::dup2(err[1], 2);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(err[1]);
        char buffer[4096];
        for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
            errors.append(buffer, static_cast<std::size_t>(n));
        ::close(err[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    };
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ::close(out[0]); // the reader is gone before the first line
    std::string errors;
    EXPECT_EQ(runTo({"set", "--title", "Piped", D("a.mp3"), D("c.mp3")}, out[1], errors), 1);
    ::close(out[1]);
    EXPECT_NE(errors.find("cannot write to standard output"), std::string::npos) << errors;
    TIDmp3 v1;
    ASSERT_TRUE(v1.ReadFromFile(dir / "a.mp3"));
    EXPECT_EQ(v1.Title, "Piped"); // the batch went on
    const ProcessResult undo = Tool({"undo"});
    EXPECT_EQ(undo.exitCode, 0) << undo.errors; // and was finished and marked
    EXPECT_NE(undo.errors.find(": 2 files"), std::string::npos) << undo.errors;

    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    errors.clear();
    EXPECT_EQ(runTo({"show", dir.path().string()}, full, errors), 1);
    ::close(full);
    EXPECT_NE(errors.find("No space left on device"), std::string::npos) << errors;
}

TEST_F(Cli, UsageErrorsGiveTheCommandsHelp) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"rename", "--bogus", "x"}, "Usage: rename"},
        {{"rename", "x"}, "--rule is required"},
        {{"rename", "--rule", "5", "x"}, "not in range"},
        {{"set", "x"}, "give at least one field"},
        {{"set", "--artist"}, "Usage: set"},
        {{"show"}, "PATH is required"},
        {{}, "A subcommand is required"},
        {{"--code-page", "NO-SUCH-PAGE", "show", "x"}, "unknown code page"},
        {{"set", "--artist", "\xB8\xE8", "x"}, "not UTF-8"},
        {{"repair", "--from", "klingon", "x"}, "--from"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = Tool(c.args);
        EXPECT_EQ(result.exitCode, 2) << c.says;
        EXPECT_NE(result.errors.find(c.says), std::string::npos) << result.errors;
        EXPECT_TRUE(result.output.empty());
    }
    const ProcessResult help = Tool({"show", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("--json"), std::string::npos);
    EXPECT_EQ(Tool({"--version"}).output, "1.2.2.90\n");
}
