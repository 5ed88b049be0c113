// Writing an MP3's two tags as the window and the command line do: through one open file where
// the ID3v2 tag fits its room, by a new file where it grows; either way both tags hold the new
// texts (read back by TagLib) and the audio keeps every byte.

#include "FlacFiles.h"
#include "Id3v2Files.h"
#include "Journal.h"
#include "SongCache.h"
#include "SongFiles.h"
#include "SongReader.h"
#include "SongSaves.h"
#include "TestSupport.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;
namespace fs = std::filesystem;
using songtidy::tags::Field;
using songtidy::tags::Index;

namespace {

// An ID3v2.3 tag of two Latin-1 frames and no padding: any longer text makes it grow.
Bytes TightTag() {
    const std::string frames =
        std::string("TIT2\0\0\0\x04\0\0\0Old", 14) + std::string("TPE1\0\0\0\x04\0\0\0Old", 14);
    Bytes out{'I', 'D', '3', 3, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(frames.size())};
    out.insert(out.end(), frames.begin(), frames.end());
    return out;
}

std::uint64_t Inode(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

TEST(SongFiles, WritesBothTagsInPlaceOrThroughANewFile) {
    TempDir dir;
    const Bytes audio = ReadBytes(Fixture("plain.mp3"));
    Bytes trailer(128, 0);
    std::copy_n("TAG", 3, trailer.begin());
    trailer[127] = 255;
    struct Case {
        std::string name;
        Bytes tag;
        bool inPlace;
    };
    const Case cases[] = {
        {"tag with room", {}, true}, // made by ffmpeg and TagLib below
        {"tag without room", TightTag(), false},
        {"no ID3v2 tag", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = dir / "w.mp3";
        if (c.name == "tag with room") {
            path = MakeMp3(dir, "w.mp3", 3, true, {"title=Old", "artist=Old"});
            WriteFrames(path, 3, {}, {}, std::string(3000, '\x5A')); // TagLib leaves room
        } else {
            Bytes file = c.tag;
            file.insert(file.end(), audio.begin(), audio.end());
            file.insert(file.end(), trailer.begin(), trailer.end());
            WriteBytes(path, file);
        }
        const Bytes before = ReadBytes(path);
        const std::uint64_t inode = Inode(path);
        core::SongFiles songs;
        core::EditValues values;
        values[static_cast<std::size_t>(core::EditField::Artist)] = u"新的歌手 New Artist";
        values[static_cast<std::size_t>(core::EditField::Title)] = u"Title";
        core::Reason error;
        ASSERT_TRUE(SaveTexts(songs, path.string(), values, error)) << error;
        EXPECT_EQ(Inode(path) == inode, c.inPlace);

        const Bytes after = ReadBytes(path);
        // The trailer: GB18030 bytes, cut to the field's 30.
        const std::string v1Artist(after.end() - 128 + 33, after.end() - 128 + 63);
        EXPECT_EQ(v1Artist.substr(0, 19), "\xD0\xC2\xB5\xC4\xB8\xE8\xCA\xD6 New Artist");
        TagLib::MPEG::File peer(path.c_str(), false);
        if (c.tag.empty() && c.name == "no ID3v2 tag") {
            EXPECT_FALSE(peer.hasID3v2Tag());
            EXPECT_EQ(Bytes(after.begin(), after.end() - 128), audio);
            continue;
        }
        ASSERT_TRUE(peer.hasID3v2Tag());
        EXPECT_EQ(peer.ID3v2Tag()->artist().to8Bit(true), "新的歌手 New Artist");
        EXPECT_EQ(peer.ID3v2Tag()->title().to8Bit(true), "Title");
        // The audio between the tags is the old one.
        const std::uint64_t oldTag = 10 + before[9] + (before[8] << 7) + (before[7] << 14);
        const std::uint64_t newTag = 10 + after[9] + (after[8] << 7) + (after[7] << 14);
        EXPECT_EQ(Bytes(after.begin() + static_cast<std::ptrdiff_t>(newTag), after.end() - 128),
                  Bytes(before.begin() + static_cast<std::ptrdiff_t>(oldTag), before.end() - 128));
        fs::remove(path);
    }
}

// A file its owner made read-only (0444) is never saved, by root either, and keeps its bytes
// and its mode; the reason says why.
// A list read on a thread of its own: every file in the order given, a file that cannot be read
// with its reason; cancelled, it stops before the next file and hands over what it read.
TEST(SongFiles, ReaderThreadReadsInOrderAndStopsWhenCancelled) {
    TempDir dir;
    const std::vector<std::string> paths = {MakeMp3(dir, "a.mp3", 3, true, {"title=A"}).string(),
                                            (dir / "gone.mp3").string(),
                                            MakeMp3(dir, "c.mp3", 3, true, {"title=C"}).string()};
    std::vector<core::SongReader::Result> all;
    {
        core::SongReader reader({}, paths);
        while (!reader.Finished())
            for (auto& result : reader.Take(std::chrono::milliseconds(10)))
                all.push_back(std::move(result));
    }
    ASSERT_EQ(all.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(all[i].index, i);
    EXPECT_EQ(all[0].song->texts.Of(songtidy::tags::Field::Title), u"A");
    EXPECT_FALSE(all[1].song);
    EXPECT_EQ(all[1].error.error, ENOENT);
    EXPECT_EQ(all[2].song->texts.Of(songtidy::tags::Field::Title), u"C");

    // Held before the second file until cancelled: only the first comes.
    core::SongReader::SetBeforeRead([](std::size_t i, const std::atomic<bool>& cancelled) {
        while (i == 1 && !cancelled)
            std::this_thread::yield();
    });
    std::vector<core::SongReader::Result> some;
    {
        core::SongReader reader({}, paths);
        while (some.empty())
            for (auto& result : reader.Take(std::chrono::milliseconds(10)))
                some.push_back(std::move(result));
        reader.Cancel();
        while (!reader.Finished())
            for (auto& result : reader.Take(std::chrono::milliseconds(10)))
                some.push_back(std::move(result));
    }
    core::SongReader::SetBeforeRead({});
    ASSERT_EQ(some.size(), 1u);
    EXPECT_EQ(some[0].index, 0u);
}

// The cache of what a listing read: an unchanged file is answered from it (here shown by an
// entry put in by hand, which no read of the file would give), a changed one is read again, a
// file changed just now is not kept, and a damaged cache or one of another layout is made
// again without a word.
TEST(SongFiles, CacheAnswersOnlyForTheUnchangedFile) {
    TempDir dir;
    const std::string path = MakeMp3(dir, "a.mp3", 3, true, {"title=Real"}).string();
    const fs::path file = dir / "cache" / "songs.sqlite";
    core::SongFiles files;
    core::Reason error;
    auto stated = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st;
    };
    {
        core::SongCache cache(file, {});
        ASSERT_TRUE(cache.Usable());
        core::SongCache::SetSettleSeconds(3600); // the file was made within the hour
        EXPECT_EQ(cache.Read(files, path, error)->texts.Of(songtidy::tags::Field::Title), u"Real");
        cache.Write();
        EXPECT_FALSE(cache.Find(path, stated())); // changed too lately: not kept
        core::SongCache::SetSettleSeconds(0);
        EXPECT_EQ(cache.Read(files, path, error)->texts.Of(songtidy::tags::Field::Title), u"Real");
        cache.Write();
        ASSERT_TRUE(cache.Find(path, stated()));
        core::SongInfo kept = *cache.Find(path, stated())->song;
        kept.texts.Of(songtidy::tags::Field::Title) = u"From the cache";
        cache.Put(path, stated(), {kept, {}});
        cache.Write();
        EXPECT_EQ(cache.Read(files, path, error)->texts.Of(songtidy::tags::Field::Title),
                  u"From the cache");
        // Read with other settings, the file is read again.
        core::SongOptions gbk;
        gbk.codePage = "GBK";
        core::SongCache other(file, gbk);
        EXPECT_FALSE(other.Find(path, stated()));
    }
    {
        core::SongCache cache(file, {}); // kept across runs
        EXPECT_EQ(cache.Read(files, path, error)->texts.Of(songtidy::tags::Field::Title),
                  u"From the cache");
        // Another program's save of the same size: its times differ, the file is read again.
        MakeMp3(dir, "a.mp3", 3, true, {"title=Reap"});
        EXPECT_EQ(cache.Read(files, path, error)->texts.Of(songtidy::tags::Field::Title), u"Reap");
    }
    // Another layout, then damage: made again, and reading goes on as without a cache.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    {
        core::SongCache cache(file, {});
        EXPECT_TRUE(cache.Usable());
        EXPECT_FALSE(cache.Find(path, stated()));
    }
    fs::remove(file.string() + "-wal");
    fs::remove(file.string() + "-shm");
    WriteBytes(file, Bytes(3000, 0x5A));
    {
        core::SongCache cache(file, {});
        EXPECT_TRUE(cache.Usable());
        EXPECT_EQ(cache.Read(files, path, error)->texts.Of(songtidy::tags::Field::Title), u"Reap");
    }
    core::SongCache::SetSettleSeconds(2);
}

TEST(SongFiles, ReadOnlyFilesAreNotSaved) {
    TempDir dir;
    const fs::path mp3 = MakeMp3(dir, "r.mp3", 3, true, {"title=Old"});
    const fs::path wma = CopyFixture("full.wma", dir, "r.wma");
    for (const fs::path& path : {mp3, wma}) {
        SCOPED_TRACE(path.filename().string());
        fs::permissions(path,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        const Bytes before = ReadBytes(path);
        core::SongFiles songs;
        core::EditValues values;
        values[static_cast<std::size_t>(core::EditField::Title)] = u"New";
        core::Reason error;
        EXPECT_FALSE(SaveTexts(songs, path.string(), values, error));
        EXPECT_EQ(error.why, core::Why::ReadOnly);
        EXPECT_EQ(ReadBytes(path), before);
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"r.mp3", "r.wma"}));
}

// A file with an ID3v2 tag and no trailer keeps having none (unless AddId3v1 asks for one); a
// file with no tag at all gets its trailer as before.
TEST(SongFiles, NoTrailerAddedToAnId3v2OnlyFile) {
    TempDir dir;
    struct Case {
        const char* name;
        int version;
        bool addId3v1;
        bool trailer;
    };
    const Case cases[] = {{"v2 only", 3, false, false},
                          {"v2 only, AddId3v1=1", 3, true, true},
                          {"no tag", 0, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = MakeMp3(dir, "t.mp3", c.version, false, {"title=Old"});
        core::SongOptions options;
        options.addId3v1 = c.addId3v1;
        core::SongFiles songs(options);
        core::EditValues values;
        values[static_cast<std::size_t>(core::EditField::Title)] = u"New";
        core::Reason error;
        ASSERT_TRUE(SaveTexts(songs, path.string(), values, error)) << error;
        const Bytes after = ReadBytes(path);
        EXPECT_EQ(std::string(after.end() - 128, after.end() - 125) == "TAG", c.trailer);
        fs::remove(path);
    }
}

namespace {
int reached[2], release[2]; // pipes between the test and the saves it stops at fault points
} // namespace

// Two saves of ours on one file never interleave: a save paused after writing its new file (it
// replaces the file: the tag grows) holds the file; a second save waits for it, then finds the
// file replaced and is refused. Every save that says it went through has its change in the file.
TEST(SongFiles, TwoSavesNeverInterleaveOnOneFile) {
    TempDir dir;
    const fs::path path = dir / "t.mp3";
    Bytes file = TightTag();
    const Bytes audio = ReadBytes(Fixture("plain.mp3"));
    file.insert(file.end(), audio.begin(), audio.end());
    WriteBytes(path, file);
    ASSERT_EQ(::pipe(reached), 0);
    ASSERT_EQ(::pipe(release), 0);
    auto save = [&](core::EditField field, const std::u16string& text, core::Reason& error) {
        core::SongFiles songs;
        core::EditValues values;
        values[static_cast<std::size_t>(field)] = text;
        return SaveTexts(songs, path.string(), values, error);
    };
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        songtidy::io::SetFaultHook([](std::string_view point) {
            char c = 'a';
            if (point == "replace: new file written" && ::write(reached[1], &c, 1) == 1)
                (void)::read(release[0], &c, 1); // paused until the test lets it go on
        });
        core::Reason error;
        ::_exit(save(core::EditField::Title, u"A title long enough to grow the tag", error) ? 0
                                                                                            : 1);
    }
    char c = 0;
    ASSERT_EQ(::read(reached[0], &c, 1), 1); // the first save holds the file
    songtidy::io::SetFaultHook([](std::string_view point) {
        char c = 'b';
        if (point == "save: locking")
            (void)::write(release[1], &c, 1); // the second save is about to wait: let it go on
    });
    core::Reason error;
    const bool second = save(core::EditField::Artist, u"Second", error);
    songtidy::io::SetFaultHook(nullptr);
    c = 'c';
    ASSERT_EQ(::write(release[1], &c, 1), 1); // the first save goes on, whatever happened
    int status = 0;
    ::waitpid(first, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(second);
    EXPECT_EQ(error.why, core::Why::ChangedWhileSaved);
    TagLib::MPEG::File peer(path.c_str(), false);
    ASSERT_TRUE(peer.hasID3v2Tag());
    EXPECT_EQ(peer.ID3v2Tag()->title().to8Bit(true), "A title long enough to grow the tag");
    EXPECT_EQ(peer.ID3v2Tag()->artist().to8Bit(true), second ? "Second" : "Old");
    for (int fd : {reached[0], reached[1], release[0], release[1]})
        ::close(fd);
}

// Vorbis comments an old program wrote in GBK are shown as Chinese, marked as a guess, and keep
// their bytes when another field is saved; the saved field is UTF-8.
TEST(SongFiles, FlacCommentsInACodePageAreShownAndKept) {
    TempDir dir;
    const fs::path path = MakeFlac(dir, "f.flac");
    SetComments(path, {"ARTIST=\xB2\xCC\xB4\xBE\xBC\xD1", "TITLE=\xD4\xC2\xC1\xC1",
                       "TRACKNUMBER=3/12", "GENRE=Pop"});
    core::SongFiles songs;
    core::Reason error;
    const std::optional<core::SongInfo> info = songs.Read(path.string(), error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->format, songtidy::tags::Format::Flac);
    EXPECT_EQ(info->texts.Of(songtidy::tags::Field::Artist), u"蔡淳佳");
    EXPECT_EQ(info->texts.Of(songtidy::tags::Field::Title), u"月亮");
    EXPECT_EQ(info->texts.Of(songtidy::tags::Field::Track), u"3/12");
    EXPECT_EQ(info->texts.Of(songtidy::tags::Field::Genre), u"Pop");
    EXPECT_EQ(info->tagKinds, "Vorbis comment (GBK)");
    EXPECT_TRUE(info->guessed);

    // The editor sends every field as shown; only the album differs.
    core::EditValues values;
    for (std::size_t f = 0; f < core::kEditFields; ++f)
        values[f] = info->texts.Of(songtidy::tags::FieldAt(f));
    values[songtidy::tags::Index(songtidy::tags::Field::Album)] = u"  新专辑 ";
    ASSERT_TRUE(SaveTexts(songs, path.string(), values, error)) << error;
    const std::map<std::string, std::string> tags = MutagenTags(path);
    EXPECT_EQ(tags.at("ALBUM"), "新专辑");
    EXPECT_EQ(tags.at("TRACKNUMBER"), "3/12");
    for (const FlacBlock& b : FlacBlocks(path))
        if (b.type == 4)
            EXPECT_EQ(b.data,
                      VorbisComment({"ARTIST=\xB2\xCC\xB4\xBE\xBC\xD1", "TITLE=\xD4\xC2\xC1\xC1",
                                     "TRACKNUMBER=3/12", "GENRE=Pop", "ALBUM=新专辑"}));
}

// A file whose first bytes are another format's than its name says is reported as what it is,
// and never written: no ID3v2 tag or trailer goes into a FLAC named ".mp3", no comment into an
// ASF file named ".flac". A name no format claims is read by its signature.
TEST(SongFiles, MisnamedFilesAreReportedAsWhatTheyAre) {
    using songtidy::tags::Format;
    TempDir dir;
    const fs::path flacBytes = MakeFlac(dir, "model.flac", {"title=T"});
    const fs::path opusBytes = MakeSong(dir, "model.opus", "libopus", {"title=T"});
    const fs::path vorbisBytes = MakeSong(dir, "model.ogg", "libvorbis", {"title=T"});
    const fs::path m4aBytes = MakeSong(dir, "model.m4a", "aac", {"title=T"});
    struct Case {
        std::string name;
        fs::path model;
        Format actual;
        bool read;
    };
    const Case cases[] = {
        {"flac.mp3", flacBytes, Format::Flac, false},
        {"wma.flac", Fixture("full.wma"), Format::Wma, false},
        {"mp3.flac", Fixture("plain.mp3"), Format::Unknown, false},
        {"flac.wma", flacBytes, Format::Flac, false},
        {"flac.song", flacBytes, Format::Unknown, true},
        {"wma.noext", Fixture("full.wma"), Format::Unknown, true},
        // Opus in a file named ".ogg" is common and is an Ogg stream all the same.
        {"opus.ogg", opusBytes, Format::Unknown, true},
        {"vorbis.opus", vorbisBytes, Format::Unknown, true},
        {"opus.mp3", opusBytes, Format::Opus, false},
        {"vorbis.m4a", vorbisBytes, Format::Ogg, false},
        {"m4a.ogg", m4aBytes, Format::Mp4, false},
        {"m4a.noext", m4aBytes, Format::Unknown, true},
    };
    core::SongFiles songs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.name;
        fs::copy_file(c.model, path);
        const Bytes before = ReadBytes(path);
        core::Reason error;
        EXPECT_EQ(songs.Read(path.string(), error).has_value(), c.read);
        core::EditValues values;
        values[songtidy::tags::Index(songtidy::tags::Field::Title)] = u"New";
        EXPECT_EQ(SaveTexts(songs, path.string(), values, error), c.read);
        if (c.read)
            continue;
        EXPECT_EQ(error.why, c.actual == songtidy::tags::Format::Unknown ? core::Why::NotItsFormat
                                                                         : core::Why::OtherFormat);
        EXPECT_EQ(error.actual, c.actual);
        EXPECT_EQ(error.format, songtidy::tags::FormatOfName(c.name));
        EXPECT_EQ(ReadBytes(path), before);
    }
}

// The repair writes every FLAC comment that is not UTF-8 again as UTF-8 in the guessed encoding,
// a comment of no field's too; UTF-8 comments keep their bytes; a repaired file needs none.
TEST(SongFiles, FlacRepairWritesCommentsAsUtf8) {
    TempDir dir;
    const fs::path path = MakeFlac(dir, "r.flac");
    SetComments(path, {"ARTIST=\xB2\xCC\xB4\xBE\xBC\xD1", "TITLE=\xD4\xC2\xC1\xC1", "GENRE=流行",
                       "LYRICIST=\xB2\xCC\xB4\xBE\xBC\xD1"});
    core::SongFiles songs;
    const std::optional<core::SongRepair> repair = songs.RepairOf(path.string());
    ASSERT_TRUE(repair);
    EXPECT_EQ(repair->encoding, core::TextEncoding::Gbk);
    ASSERT_EQ(repair->lines.size(), 3u);
    EXPECT_EQ(repair->lines[0].frame, "ARTIST");
    EXPECT_EQ(repair->lines[0].to, u"蔡淳佳");
    EXPECT_EQ(repair->lines[2].frame, "LYRICIST");
    core::Reason error;
    // The repair is of the file as it was planned from: written since, it is refused as it is.
    {
        const fs::path stale = dir / "stale.flac";
        fs::copy_file(path, stale);
        const std::optional<core::SongRepair> planned = songs.RepairOf(stale.string());
        ASSERT_TRUE(planned);
        std::ofstream(stale, std::ios::app | std::ios::binary) << '\0';
        const Bytes bytes = ReadBytes(stale);
        EXPECT_FALSE(songs.PrepareRepair(stale.string(), *planned, error));
        EXPECT_EQ(error.why, core::Why::ChangedSinceListed);
        EXPECT_EQ(ReadBytes(stale), bytes);
    }
    ASSERT_TRUE(SaveRepair(songs, path.string(), *repair, error)) << error;
    const std::map<std::string, std::string> tags = MutagenTags(path);
    EXPECT_EQ(tags.at("ARTIST"), "蔡淳佳");
    EXPECT_EQ(tags.at("TITLE"), "月亮");
    EXPECT_EQ(tags.at("LYRICIST"), "蔡淳佳");
    EXPECT_EQ(tags.at("GENRE"), "流行");
    EXPECT_FALSE(songs.RepairOf(path.string()));
}

// An Ogg Vorbis comment written in GBK by an old program: shown through the guess, repaired as
// UTF-8 through the same path as FLAC's, the stream read back by mutagen.
TEST(SongFiles, OggCommentsInACodePageAreRepaired) {
    TempDir dir;
    const fs::path path = MakeSong(dir, "r.ogg", "libvorbis", {"title=T"});
    SetOggComments(path, {"ARTIST=\xB2\xCC\xB4\xBE\xBC\xD1", "TITLE=\xD4\xC2\xC1\xC1"});
    core::SongFiles songs;
    core::Reason error;
    const std::optional<core::SongInfo> info = songs.Read(path.string(), error);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Text(songtidy::tags::Field::Artist), u"蔡淳佳");
    const std::optional<core::SongRepair> repair = songs.RepairOf(path.string());
    ASSERT_TRUE(repair);
    EXPECT_EQ(repair->encoding, core::TextEncoding::Gbk);
    ASSERT_TRUE(SaveRepair(songs, path.string(), *repair, error)) << error;
    const std::map<std::string, std::string> tags = MutagenTags(path);
    EXPECT_EQ(tags.at("ARTIST"), "蔡淳佳");
    EXPECT_EQ(tags.at("TITLE"), "月亮");
    EXPECT_FALSE(songs.RepairOf(path.string()));
}

// Album artist and disc number in every format that holds them, under the key each format's
// players read, read back by mutagen and by the program; the other texts keep theirs.
TEST(SongFiles, AlbumArtistAndDiscInEveryFormat) {
    TempDir dir;
    struct Case {
        fs::path path;
        std::string albumArtist, disc; // mutagen's keys, upper-cased
    };
    const Case cases[] = {
        {MakeMp3(dir, "a.mp3", 3, true, {"title=T"}), "TPE2", "TPOS"},
        {CopyFixture("full.wma", dir, "b.wma"), "WM/ALBUMARTIST", "WM/PARTOFSET"},
        {MakeFlac(dir, "c.flac", {"title=T"}), "ALBUMARTIST", "DISCNUMBER"},
        {MakeSong(dir, "d.ogg", "libvorbis", {"title=T"}), "ALBUMARTIST", "DISCNUMBER"},
        {MakeSong(dir, "e.opus", "libopus", {"title=T"}), "ALBUMARTIST", "DISCNUMBER"},
        {MakeSong(dir, "f.m4a", "alac", {"title=T"}), "AART", "DISK"},
        {MakeSong(dir, "g.wv", "wavpack", {"title=T"}), "ALBUM ARTIST", "DISC"},
        {MakeSong(dir, "h.wav", "pcm_s16le", {"title=T"}), "TPE2", "TPOS"},
        {MakeSong(dir, "i.aiff", "pcm_s16be", {"title=T"}), "TPE2", "TPOS"},
    };
    core::SongFiles songs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        core::Reason error;
        const std::optional<core::SongInfo> before = songs.Read(c.path.string(), error);
        ASSERT_TRUE(before);
        EXPECT_TRUE(before->holds[Index(Field::AlbumArtist)] && before->holds[Index(Field::Disc)]);
        core::EditValues values;
        values[Index(Field::AlbumArtist)] = u"群星";
        values[Index(Field::Disc)] = u"1/2";
        ASSERT_TRUE(SaveTexts(songs, c.path.string(), values, error)) << error;
        const std::map<std::string, std::string> tags = MutagenTags(c.path);
        EXPECT_EQ(tags.at(c.albumArtist), "群星");
        EXPECT_EQ(tags.at(c.disc), "1/2");
        const std::optional<core::SongInfo> after = songs.Read(c.path.string(), error);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->Text(Field::AlbumArtist), u"群星");
        EXPECT_EQ(after->Text(Field::Disc), u"1/2");
        EXPECT_EQ(after->texts.Of(songtidy::tags::Field::Title),
                  before->texts.Of(songtidy::tags::Field::Title));
    }
    // An MP3 with the trailer alone has no room for them: the editor keeps their controls shut.
    core::Reason error;
    const std::optional<core::SongInfo> v1 =
        songs.Read(MakeMp3(dir, "v1.mp3", 0, true, {"title=T"}).string(), error);
    ASSERT_TRUE(v1);
    EXPECT_FALSE(v1->holds[Index(Field::AlbumArtist)] || v1->holds[Index(Field::Disc)]);
}

// An MP3's ID3v2 tag (and a WAV's) holds every field: the lyrics, the web links and the others
// go into the frames players read them from, read back by mutagen and by the program. A web
// address past Latin-1 is refused by name, the file untouched.
TEST(SongFiles, Id3v2HoldsEveryField) {
    TempDir dir;
    const std::pair<Field, std::pair<std::string, std::u16string>> fields[] = {
        {Field::Composer, {"TCOM", u"周杰伦"}},
        {Field::Copyright, {"TCOP", u"© 2003 阿尔发"}},
        {Field::Url, {"WOAR", u"http://example.com/jay"}},
        {Field::EncodedBy, {"TENC", u"某人"}},
        {Field::Lyrics, {"USLT", u"窗外的麻雀\n在电线杆上多嘴"}},
        {Field::UserUrl, {"WXXX", u"http://example.com/me"}},
        {Field::Version, {"TSSE", u"LAME 3.100"}},
    };
    core::SongFiles songs;
    for (const fs::path& path : {MakeMp3(dir, "a.mp3", 3, true, {"title=T"}),
                                 MakeSong(dir, "b.wav", "pcm_s16le", {"title=T"})}) {
        SCOPED_TRACE(path.filename().string());
        core::Reason error;
        core::EditValues values;
        for (const auto& [field, frame] : fields)
            values[Index(field)] = frame.second;
        ASSERT_TRUE(SaveTexts(songs, path.string(), values, error)) << error;
        const std::map<std::string, std::string> tags = MutagenTags(path);
        const std::optional<core::SongInfo> after = songs.Read(path.string(), error);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->texts.Of(songtidy::tags::Field::Title), u"T");
        for (const auto& [field, frame] : fields) {
            EXPECT_TRUE(after->holds[Index(field)]);
            EXPECT_EQ(after->Text(field), frame.second);
            // mutagen keys a frame by its ID and what tells frames of that ID apart.
            const auto key = tags.lower_bound(frame.first);
            ASSERT_TRUE(key != tags.end() && key->first.rfind(frame.first, 0) == 0) << frame.first;
            const std::string text = Utf8(frame.second); // one line of mutagen's listing each
            EXPECT_EQ(key->second, text.substr(0, text.find('\n'))) << frame.first;
        }
        const Bytes before = ReadBytes(path);
        values = {};
        values[Index(Field::Url)] = u"http://例子.com";
        EXPECT_FALSE(SaveTexts(songs, path.string(), values, error));
        EXPECT_EQ(error.why, core::Why::NotLatin1);
        EXPECT_EQ(ReadBytes(path), before);
    }
}

namespace {

std::uint32_t BigEndian(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
           std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

void PutBigEndian(Bytes& b, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

std::size_t Find(const Bytes& b, std::string_view what, std::size_t from = 0) {
    const auto it = std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(),
                                what.begin(), what.end());
    if (it == b.end())
        throw std::runtime_error("no " + std::string(what));
    return static_cast<std::size_t>(it - b.begin());
}

// The n-th Ogg page's offset.
std::size_t OggPage(const Bytes& b, int n) {
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) {
        std::size_t body = 0;
        for (int k = 0; k < b[at + 26]; ++k)
            body += b[at + 27 + k];
        at += 27 + b[at + 26] + body;
    }
    return at;
}

// What ffmpeg decodes of a file, or what it says where it cannot: a damaged file's audio is
// compared as it decodes, errors included.
std::string Decoded(const fs::path& path) {
    const ProcessResult r = Run({"ffmpeg", "-hide_banner", "-v", "error", "-i", path.string(),
                                 "-map", "0:a", "-f", "md5", "-"},
                                true);
    return r.output + "|" + std::to_string(r.exitCode);
}

} // namespace

// Damaged files of every format TagLib saves: each is refused with every byte kept, or saved
// with the very audio it had, never saved with its audio lost.
TEST(SongFiles, DamagedFilesAreRefusedOrKeepTheirAudio) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* codec;
        std::function<void(Bytes&)> damage;
        bool refused; // else saved with its audio
    };
    const Case cases[] = {
        // The box holding the items says its size is "to the end of the file": TagLib's save
        // would lay the new items and a free box over the media data.
        {"ilst of size 0, moov first.m4a", "aac",
         [](Bytes& b) { PutBigEndian(b, Find(b, "ilst") - 4, 0); }, true},
        {"ilst of size 0, moov last.m4a", "aac",
         [](Bytes& b) { PutBigEndian(b, Find(b, "ilst") - 4, 0); }, true},
        // 20,000 boxes inside each other at the end of the last box.
        {"nested boxes.m4a", "aac",
         [](Bytes& b) {
             const std::size_t moov = Find(b, "moov") - 4;
             if (moov + BigEndian(b, moov) != b.size())
                 throw std::runtime_error("moov is not last");
             constexpr std::uint32_t kDepth = 20000;
             for (std::uint32_t i = 0; i < kDepth; ++i) {
                 b.insert(b.end(), {0, 0, 0, 0, 'u', 'd', 't', 'a'});
                 PutBigEndian(b, b.size() - 8, 8 * (kDepth - i));
             }
             PutBigEndian(b, moov, BigEndian(b, moov) + 8 * kDepth);
         },
         true},
        // A chunk-offset table that claims 4 billion entries: TagLib's save rewrites each.
        {"stco count past its box.m4a", "aac",
         [](Bytes& b) { PutBigEndian(b, Find(b, "stco") + 8, 0xFFFFFFFF); }, true},
        {"bad crc.ogg", "libvorbis", [](Bytes& b) { b[OggPage(b, 3) + 22] ^= 0xFF; }, false},
        {"bad crc.opus", "libopus", [](Bytes& b) { b[OggPage(b, 2) + 22] ^= 0xFF; }, false},
        {"lacing all 255.ogg", "libvorbis",
         [](Bytes& b) {
             const std::size_t page = OggPage(b, 3);
             std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(page + 27), b[page + 26], 255);
         },
         false},
        {"lacing all 255.opus", "libopus",
         [](Bytes& b) {
             const std::size_t page = OggPage(b, 2);
             std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(page + 27), b[page + 26], 255);
         },
         false},
        {"cut in half.flac", "flac", [](Bytes& b) { b.resize(b.size() / 2); }, false},
        {"cut in half.wv", "wavpack", [](Bytes& b) { b.resize(b.size() / 2); }, false},
        // The audio chunk claims more than the file holds: TagLib's save of such a file cuts
        // the container short before the audio.
        {"cut in half.wav", "pcm_s16le", [](Bytes& b) { b.resize(b.size() / 2); }, true},
        {"cut in half.aiff", "pcm_s16be", [](Bytes& b) { b.resize(b.size() / 2); }, true},
        // A chunk whose name is no name: TagLib reads no further, and a tag saved after it
        // would never be read again.
        {"chunk without a name.aiff", "pcm_s16be",
         [](Bytes& b) {
             std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(Find(b, "COMM")), 4, 0);
         },
         true},
        // Bytes after the container's end: a tag saved there would be read by no one.
        {"bytes after its end.wav", "pcm_s16le", [](Bytes& b) { b.insert(b.end(), 300, 0x55); },
         true},
        // A chunk before the audio that runs past the file.
        {"chunk past the end.wav", "pcm_s16le",
         [](Bytes& b) { PutBigEndian(b, Find(b, "LIST") + 4, 0xFFFFFF7F); }, true},
        // An ID3v2 tag that claims more than its chunk holds: TagLib saves the new tag where its
        // own reading does not find the texts again.
        {"tag past its chunk.aiff", "pcm_s16be",
         [](Bytes& b) {
             using namespace std::string_literals;
             std::string chunk = "ID3 \0\0\0\x21"s + "ID3\x04\0\0\0\0\x2a\x17"s + // 5,399 bytes
                                 "TIT2\0\0\0\x03\xd9\0\0\x03T"s;
             chunk.resize(8 + 33 + 1, '\0'); // and the pad byte of an odd chunk
             b.insert(b.end(), chunk.begin(), chunk.end());
             PutBigEndian(b, 4, BigEndian(b, 4) + static_cast<std::uint32_t>(chunk.size()));
         },
         true},
        // A frame whose flags say it is encrypted: TagLib cannot read it, and its save would
        // write the frame back as plain text.
        {"encrypted title frame.mp3", "libmp3lame",
         [](Bytes& b) { b[Find(b, "TIT2") + 9] |= 0x04; }, true},
    };
    core::SongFiles songs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.name;
        std::vector<std::string> argv = FfmpegTone(2);
        argv.insert(argv.end(), {"-c:a", c.codec, "-fflags", "+bitexact", "-metadata", "artist=Old",
                                 "-metadata", "title=Song"});
        if (std::string(c.name).find("moov first") != std::string::npos)
            argv.insert(argv.end(), {"-movflags", "+faststart"});
        if (std::string(c.codec) == "libopus")
            argv.insert(argv.end(), {"-ar", "48000"});
        argv.insert(argv.end(), {"-y", path.string()});
        ASSERT_EQ(testing_support::Run(argv).exitCode, 0);
        Bytes bytes = ReadBytes(path);
        c.damage(bytes);
        WriteBytes(path, bytes);
        const std::string audio = Decoded(path);
        core::EditValues values;
        values[Index(Field::Artist)] = u"新歌手";
        core::Reason error;
        const bool saved = SaveTexts(songs, path.string(), values, error);
        EXPECT_EQ(saved, !c.refused) << error;
        if (!saved)
            EXPECT_EQ(ReadBytes(path), bytes);
        EXPECT_EQ(Decoded(path), audio);
        if (saved) {
            const std::optional<core::SongInfo> info = songs.Read(path.string(), error);
            ASSERT_TRUE(info);
            EXPECT_EQ(info->texts.Of(songtidy::tags::Field::Artist), u"新歌手");
        }
    }
}

// A WAV file's texts are an ID3v2 chunk, with the RIFF INFO list Windows programs wrote read
// where the ID3v2 tag lacks a field. The repair gives a GBK INFO text to the ID3v2 tag as
// Unicode and keeps the list's bytes; a later edit of that field takes its old item out of the
// list (Latin-1 cannot hold it) and keeps the others; the audio is never touched.
TEST(SongFiles, WavInfoListIsReadRepairedAndKept) {
    TempDir dir;
    const fs::path path = MakeSong(dir, "w.wav", "pcm_s16le",
                                   {"title=Info Title", "artist=\xB2\xCC\xB4\xBE\xBC\xD1"});
    const std::string audio = Decoded(path);
    // An item of the INFO list, as its bytes; "none" without one.
    auto infoItem = [&](std::string_view id) -> std::string {
        const Bytes b = ReadBytes(path);
        const auto at = std::search(b.begin(), b.end(), id.begin(), id.end());
        if (at == b.end())
            return "none";
        const std::size_t size = static_cast<std::size_t>(at[4] | at[5] << 8);
        return std::string(at + 8, at + 8 + static_cast<std::ptrdiff_t>(size));
    };
    const std::string gbk = std::string("\xB2\xCC\xB4\xBE\xBC\xD1") + '\0';
    ASSERT_EQ(infoItem("IART"), gbk);
    core::SongFiles songs;
    core::Reason error;
    const std::optional<core::SongInfo> info = songs.Read(path.string(), error);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Text(Field::Title), u"Info Title");
    EXPECT_EQ(info->Text(Field::Artist), u"蔡淳佳");
    EXPECT_EQ(info->tagKinds, "RIFF INFO (GBK)");

    const std::optional<core::SongRepair> repair = songs.RepairOf(path.string());
    ASSERT_TRUE(repair);
    ASSERT_TRUE(SaveRepair(songs, path.string(), *repair, error)) << error;
    EXPECT_EQ(MutagenTags(path).at("TPE1"), "蔡淳佳");
    EXPECT_EQ(infoItem("IART"), gbk); // kept for the players that read the list
    EXPECT_FALSE(songs.RepairOf(path.string()));

    core::EditValues values;
    values[Index(Field::Artist)] = u"新歌手";
    ASSERT_TRUE(SaveTexts(songs, path.string(), values, error)) << error;
    EXPECT_EQ(MutagenTags(path).at("TPE1"), "新歌手");
    EXPECT_EQ(infoItem("IART"), "none");
    EXPECT_EQ(infoItem("INAM"), std::string("Info Title") + '\0');
    EXPECT_EQ(Decoded(path), audio);
    const std::optional<core::SongInfo> after = songs.Read(path.string(), error);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->Text(Field::Artist), u"新歌手");
    EXPECT_EQ(after->Text(Field::Title), u"Info Title");
}

// A text past what its field holds in the file's format is refused before anything is written,
// naming the field and the limit: a WMA text's 16-bit length, a FLAC comment block's 24 bits.
TEST(SongFiles, TextTooLongForItsFieldNamesTheFieldAndItsLimit) {
    TempDir dir;
    struct Case {
        fs::path path;
        Field field;
        std::u16string text;
        std::size_t limit;
        bool bytes;
    };
    const Case cases[] = {
        {CopyFixture("full.wma", dir, "a.wma"), Field::Comment, std::u16string(70000, u'c'), 16382,
         false},
        {MakeFlac(dir, "b.flac", {"title=T"}), Field::Lyrics, std::u16string(6u << 20, u'歌'),
         0xFFFFFF - 20, true},
    };
    core::SongFiles songs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const Bytes before = ReadBytes(c.path);
        core::EditValues values;
        values[Index(c.field)] = c.text;
        core::Reason error;
        EXPECT_FALSE(SaveTexts(songs, c.path.string(), values, error));
        ASSERT_EQ(error.why, core::Why::TooLong);
        EXPECT_EQ(error.field, c.field);
        EXPECT_EQ(error.bytes, c.bytes);
        if (c.bytes) // what the block leaves beside the other comments
            EXPECT_LE(error.limit, c.limit);
        else
            EXPECT_EQ(error.limit, c.limit);
        EXPECT_EQ(ReadBytes(c.path), before);
    }
}

namespace {
// flock as a network share without locks answers it.
int NoFlock(int, int) {
    errno = ENOLCK;
    return -1;
}
} // namespace

// Where song files cannot be locked, saves lock a file named after the song in the journal's
// folder, which another program of ours then waits for; with no such folder a save is refused,
// never made unlocked.
TEST(SongFiles, SavesWhereFlockFailsLockInTheJournalsFolder) {
    TempDir dir, state;
    const fs::path song = MakeFlac(dir, "a.flac", {"artist=Old"});
    songtidy::io::SetSongFlock(NoFlock);
    core::SongFiles songs;
    core::EditValues values;
    values[Index(Field::Artist)] = u"New";
    core::Reason error;

    songtidy::io::SetSharedLockFolder({});
    EXPECT_FALSE(SaveTexts(songs, song.string(), values, error));
    EXPECT_EQ(error.error, ENOLCK);

    const core::Journal journal(state.path()); // sets its folder for the locks
    std::optional<core::SongSave> save = songs.PrepareWrite(song.string(), values, error);
    ASSERT_TRUE(save);
    struct stat st {};
    ASSERT_EQ(::stat(song.c_str(), &st), 0);
    const fs::path lockFile =
        state / "locks" / (std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino));
    {
        // Another program's lock on the same file waits: the file is held.
        songtidy::io::FileHandle other(::open(lockFile.c_str(), O_RDWR));
        ASSERT_TRUE(other.valid());
        EXPECT_NE(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(errno, EWOULDBLOCK);
    }
    ASSERT_TRUE(core::SongFiles::CarryOut(*save, error));
    save.reset();
    EXPECT_FALSE(fs::exists(lockFile)); // let go, and gone
    EXPECT_EQ(songs.Read(song.string(), error)->texts.Of(songtidy::tags::Field::Artist), u"New");
    songtidy::io::SetSongFlock(::flock);
}

// A batch edit's plan is what is written: its changes, to the file as the plan saw it. A file
// another program changed between the plan and the save is refused and keeps its bytes; a
// field past the row's own is planned from the file itself.
TEST(SongFiles, AnEditWritesItsPlanToTheFileItPlannedFor) {
    TempDir dir;
    const fs::path kept = MakeFlac(dir, "kept.flac", {"title=A", "composer=Old"});
    const fs::path changed = MakeFlac(dir, "changed.flac", {"title=B", "composer=Old"});
    core::SongFiles songs;
    core::SongList list;
    std::vector<core::SongList::Id> order;
    for (const fs::path& path : {kept, changed}) {
        const core::SongList::Id id = list.Add(path.string());
        core::Reason why;
        const std::optional<core::SongInfo> info = songs.Read(path.string(), why);
        ASSERT_TRUE(info) << why;
        list[id].texts = info->texts;
        list[id].file = info->file;
        order.push_back(id);
    }
    core::EditValues values;
    values[songtidy::tags::Index(songtidy::tags::Field::Composer)] = u"New";
    const core::EditPlan plan =
        core::PlanEdits(list, order, values, [&](const std::string& path, core::Reason& why) {
            return songs.Read(path, why);
        });
    ASSERT_EQ(plan.steps.size(), 2u);
    for (const core::EditStep& step : plan.steps) {
        ASSERT_EQ(step.outcome, core::Outcome::Change);
        ASSERT_EQ(step.changes.size(), 1u);
        EXPECT_EQ(step.changes[0].from, u"Old");
    }

    // Another program writes the second file after the plan, before the save.
    {
        std::ofstream append(changed, std::ios::app | std::ios::binary);
        append << '\0';
    }
    const Bytes changedBytes = ReadBytes(changed);
    core::Reason why;
    std::optional<core::SongSave> save = songs.PrepareEdit(changed.string(), plan.steps[1], why);
    EXPECT_FALSE(save);
    EXPECT_EQ(why.why, core::Why::ChangedSinceListed);
    EXPECT_EQ(ReadBytes(changed), changedBytes);

    save = songs.PrepareEdit(kept.string(), plan.steps[0], why);
    ASSERT_TRUE(save) << why;
    ASSERT_TRUE(core::SongFiles::CarryOut(*save, why)) << why;
    EXPECT_EQ(MutagenTags(kept).at("COMPOSER"), "New");
    EXPECT_EQ(MutagenTags(kept).at("TITLE"), "A");
}
