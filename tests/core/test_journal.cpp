#include "Batches.h"
#include "ByteReader.h"
#include "FileIO.h"
#include "FlacFiles.h"
#include "Id3v2Files.h"
#include "Id3v2Frames.h"
#include "Journal.h"
#include "Plans.h"
#include "SongFiles.h"
#include "SongSaves.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// The artist written as the window's batch edit and the command line write it.
bool EditArtist(const std::filesystem::path& path, const std::string& artist) {
    static core::SongFiles songs;
    core::EditValues values;
    values[static_cast<std::size_t>(core::EditField::Artist)] =
        std::u16string(artist.begin(), artist.end());
    core::Reason error;
    return SaveTexts(songs, path.string(), values, error);
}

// The artist's save as the batch edit renders it.
std::optional<core::SongSave> ArtistSave(const fs::path& path, const std::string& artist,
                                         core::Reason& error) {
    static core::SongFiles songs;
    core::EditValues values;
    values[static_cast<std::size_t>(core::EditField::Artist)] =
        std::u16string(artist.begin(), artist.end());
    return songs.PrepareWrite(path.string(), values, error);
}

// A batch edit of the artist of `paths` under the journal, as the window and the command line
// run it; `reported(i, saved)` sees each outcome.
core::TagBatchResult SetArtists(core::Journal& journal, const std::vector<fs::path>& paths,
                                const std::string& artist,
                                const std::function<void(std::size_t, bool)>& reported = {}) {
    std::vector<std::string> names;
    for (const fs::path& path : paths)
        names.push_back(path.string());
    return core::RunTagBatch(
        journal, "批量修改", names,
        [&](std::size_t i, core::Reason& error) { return ArtistSave(paths[i], artist, error); },
        [&](std::size_t i, bool saved, const core::Reason&) {
            if (reported)
                reported(i, saved);
        });
}

// A cover batch over `paths`: `image` made each file's front cover (a WMA file, whose pictures
// are not written, is refused).
core::TagBatchResult SetCovers(core::Journal& journal, const std::vector<fs::path>& paths,
                               const std::string& image) {
    static core::SongFiles songs;
    core::CoverEdit edit;
    edit.image = image;
    std::vector<std::string> names;
    for (const fs::path& path : paths)
        names.push_back(path.string());
    return core::RunTagBatch(
        journal, "封面", names,
        [&](std::size_t i, core::Reason& error) {
            return songs.PrepareCovers(names[i], edit, std::nullopt, error);
        },
        [](std::size_t, bool, const core::Reason&) {});
}

// A JPEG's header (a frame of 200 x 100) and 20 KB after it: what a cover batch puts in.
std::string CoverImage() {
    const unsigned char header[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x4A,
                                    0x46, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00,
                                    0x64, 0x00, 0xC8, 0x01, 0x01, 0x11, 0x00};
    std::string image(std::begin(header), std::end(header));
    for (int i = 0; i < 20000; ++i)
        image.push_back(static_cast<char>(i * 7));
    return image;
}

// Where a save's regions lie in a file's bytes: a WMA file's header object; an MP3's ID3v2 tag
// and its trailer.
std::pair<std::size_t, std::size_t> HeadAndTail(const fs::path& path, const Bytes& b) {
    if (path.extension() == ".wma") {
        std::uint64_t header = 0;
        for (int i = 7; i >= 0; --i)
            header = header << 8 | b[16 + static_cast<std::size_t>(i)];
        return {static_cast<std::size_t>(header), 0};
    }
    const std::size_t head =
        b.size() >= 10 ? static_cast<std::size_t>(songtidy::id3v2::TagSize(b.data()).value_or(0))
                       : 0;
    const bool trailer = b.size() >= head + 128 && b[b.size() - 128] == 'T' &&
                         b[b.size() - 127] == 'A' && b[b.size() - 126] == 'G';
    return {head, trailer ? 128 : 0};
}

// Song files of every layout a save changes: an ID3v2 tag that grows (new file) or fits its
// padding (in place, a picture after the texts moved), a trailer appended or rewritten, a WMA
// header, FLAC blocks, an APEv2 tag, Ogg pages, MP4 boxes and WAV and AIFF chunks.
struct Songs {
    TempDir dir;
    TempDir state;
    std::vector<std::filesystem::path> paths;
    std::vector<Bytes> before;
    Songs() {
        // Past the size written over whole in place, its tag grows: a new file, its old tag
        // kept (an undo writes a new file too).
        paths.push_back(MakeMp3(dir, "long.mp3", 3, false, {"artist=Old", "title=T"}));
        Bytes longer = ReadBytes(paths.back());
        const Bytes frames = ReadBytes(Fixture("plain.mp3"));
        while (longer.size() <= (1u << 20))
            longer.insert(longer.end(), frames.begin(), frames.end());
        WriteBytes(paths.back(), longer);
        paths.push_back(MakeMp3(dir, "v23.mp3", 3, true, {"artist=Old", "title=T"}));
        paths.push_back(MakeMp3(dir, "v24.mp3", 4, false, {"artist=Old"}));
        paths.push_back(MakeMp3(dir, "plain.mp3", 0, false));
        // A picture after the texts: a longer artist moves it within the tag's room.
        paths.push_back(MakeMp3(dir, "cover.mp3", 3, false, {"artist=Old", "title=T"}));
        WriteFrames(paths.back(), 3, {}, {}, std::string(30000, 'p'));
        paths.push_back(CopyFixture("full.wma", dir, "full.wma"));
        // FLAC: one whose comment grows into its padding, one without padding, which grows.
        paths.push_back(MakeFlac(dir, "padded.flac", {"artist=Old"}));
        paths.push_back(MakeFlac(dir, "tight.flac", {"artist=Old"}));
        auto blocks = FlacBlocks(paths.back());
        std::erase_if(blocks, [](const FlacBlock& b) { return b.type == 1; });
        WriteFlacBlocks(paths.back(), blocks);
        // WavPack: its APEv2 tag at the end grows.
        std::vector<std::string> wv = FfmpegTone(0.3);
        wv.insert(wv.end(),
                  {"-c:a", "wavpack", "-metadata", "artist=Old", (dir / "w.wv").string()});
        if (Run(wv).exitCode != 0)
            throw std::runtime_error("ffmpeg: no WavPack file");
        paths.push_back(dir / "w.wv");
        // Ogg Vorbis, Opus and M4A, saved by TagLib in memory: a page or a box rewritten.
        paths.push_back(MakeSong(dir, "v.ogg", "libvorbis", {"artist=Old"}));
        paths.push_back(MakeSong(dir, "o.opus", "libopus", {"artist=Old"}));
        paths.push_back(MakeSong(dir, "a.m4a", "aac", {"artist=Old"}));
        // WAV and AIFF: an ID3v2 chunk appended, the container's size rewritten.
        paths.push_back(MakeSong(dir, "p.wav", "pcm_s16le", {"artist=Old"}, 0.3));
        paths.push_back(MakeSong(dir, "p.aiff", "pcm_s16be", {"artist=Old"}, 0.3));
        // Pages of comment past Journal::kLinkAbove in a file too big to be written over in
        // place: the old file is kept by a link.
        paths.push_back(MakeSong(dir, "big.ogg", "libvorbis"));
        SetOggComments(paths.back(), {"ARTIST=Old", "X-FILL=" + std::string(1100000, 'x')});
        for (const auto& path : paths)
            before.push_back(ReadBytes(path));
    }
    // A batch edit of every file under the journal, done.
    void EditAll(core::Journal& journal, const std::string& artist) const {
        const core::TagBatchResult batch = SetArtists(journal, paths, artist);
        ASSERT_TRUE(batch.durable);
        ASSERT_EQ(batch.done, std::vector<bool>(paths.size(), true));
    }
    void ExpectAsBefore() const {
        for (std::size_t i = 0; i < paths.size(); ++i)
            EXPECT_EQ(ReadBytes(paths[i]), before[i]) << paths[i];
    }
};

} // namespace

TEST(Journal, UndoGivesEveryFileItsOldBytes) {
    Songs songs;
    core::Journal journal(songs.state.path());
    // Twice: the second save of a file often fits the room the first one left.
    for (const char* artist : {"A much longer artist than before, so the tag grows", "B"}) {
        songs.EditAll(journal, artist);
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_EQ(journal.Batches().size(), 2u);
    EXPECT_EQ(journal.Batches()[1].title, "批量修改");

    const auto second = journal.Undo();
    EXPECT_TRUE(second.found);
    EXPECT_EQ(second.restored, songs.paths.size());
    EXPECT_TRUE(second.refused.empty());
    const auto first = journal.Undo();
    EXPECT_EQ(first.restored, songs.paths.size());
    songs.ExpectAsBefore();
    EXPECT_FALSE(journal.Undo().found);
}

TEST(Journal, AFileChangedSinceIsLeftAlone) {
    Songs songs;
    core::Journal journal(songs.state.path());
    songs.EditAll(journal, "New");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(EditArtist(songs.paths[0], "Someone else"));
    const Bytes theirs = ReadBytes(songs.paths[0]);
    std::filesystem::remove(songs.paths[3]);

    const auto undo = journal.Undo();
    EXPECT_EQ(undo.restored, songs.paths.size() - 2);
    ASSERT_EQ(undo.refused.size(), 2u);
    EXPECT_EQ(undo.refused[0].reason.why, core::Why::ChangedSince);
    EXPECT_EQ(undo.refused[1].reason.why, core::Why::Gone);
    EXPECT_EQ(ReadBytes(songs.paths[0]), theirs);
    EXPECT_EQ(ReadBytes(songs.paths[1]), songs.before[1]);
}

// A save that replaces a file whose changed pages are past kLinkAbove keeps the old file by a
// second name, not by a copy: the batch stays small, undo puts the very file back (its inode),
// and the name goes with the batch. A journal on another file system keeps the bytes instead.
TEST(Journal, AReplacedFileIsKeptByALinkAndPutBack) {
    TempDir dir, state;
    const fs::path song = MakeSong(dir, "big.ogg", "libvorbis");
    // Past the size a save writes over in place whole.
    SetOggComments(song, {"ARTIST=Old", "X-FILL=" + std::string(1100000, 'x')});
    const Bytes before = ReadBytes(song);
    const std::uint64_t inode = InodeOf(song);
    core::Journal journal(state.path());
    ASSERT_TRUE(SetArtists(journal, {song}, "A longer artist").durable);
    EXPECT_NE(InodeOf(song), inode);
    ASSERT_EQ(FolderBytes(state / "kept").size(), 1u);
    EXPECT_EQ(FolderBytes(state / "kept").begin()->second, before);
    EXPECT_LT(fs::file_size(journal.Batches().back().file), 4096u);
    const auto undo = journal.Undo();
    EXPECT_EQ(undo.restored, 1u);
    EXPECT_EQ(InodeOf(song), inode);
    EXPECT_EQ(ReadBytes(song), before);
    EXPECT_TRUE(fs::is_empty(state / "kept"));

    // The kept file changed since (another name of it written): never put back.
    ASSERT_TRUE(SetArtists(journal, {song}, "A longer artist").durable);
    ASSERT_EQ(FolderBytes(state / "kept").size(), 1u);
    const fs::path kept = fs::directory_iterator(state / "kept")->path();
    Bytes changed = ReadBytes(kept);
    changed[100] ^= 1;
    WriteBytes(kept, changed);
    const auto refused = journal.Undo();
    ASSERT_EQ(refused.refused.size(), 1u);
    EXPECT_EQ(refused.refused[0].reason.why, core::Why::NoOldBytes);
    EXPECT_TRUE(fs::is_empty(state / "kept"));

    // /dev/shm is a file system of its own on most machines: no link can reach it.
    struct stat shm {
    }, here{};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &here) != 0 ||
        shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system";
    WriteBytes(song, before);
    const fs::path elsewhere =
        fs::path("/dev/shm") / ("songtidy-journal-" + std::to_string(::getpid()));
    {
        core::Journal far(elsewhere);
        ASSERT_TRUE(SetArtists(far, {song}, "A longer artist").durable);
        EXPECT_FALSE(fs::exists(elsewhere / "kept") && !fs::is_empty(elsewhere / "kept"));
        EXPECT_GT(fs::file_size(far.Batches().back().file), core::Journal::kLinkAbove);
        EXPECT_EQ(far.Undo().restored, 1u);
        EXPECT_EQ(ReadBytes(song), before);
    }
    fs::remove_all(elsewhere);
}

// One file under three names in one batch (itself, a symbolic link, a hard link): the batch
// ends (the chunk that holds the file's lock is written before its other names are taken up),
// every row is done, and undo gives the file its old bytes. The child gives up after a minute
// rather than wait for ever.
TEST(Journal, AFileNamedThriceInOneBatchIsSavedAndUndone) {
    TempDir dir, state;
    const fs::path song = MakeFlac(dir, "a.flac", {"artist=Old"});
    fs::create_symlink(song, dir / "b.flac");
    fs::create_hard_link(song, dir / "c.flac");
    const Bytes before = ReadBytes(song);
    const int code = InChild([&] {
        ::alarm(60);
        core::Journal journal(state.path());
        const core::TagBatchResult batch =
            SetArtists(journal, {song, dir / "b.flac", dir / "c.flac"}, "A much longer artist");
        return batch.durable && batch.done == std::vector<bool>(3, true) ? 0 : 1;
    });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(MutagenTags(song).at("ARTIST"), "A much longer artist");
    core::Journal journal(state.path());
    EXPECT_EQ(journal.Undo().refused.size(), 0u);
    EXPECT_EQ(ReadBytes(song), before);
}

TEST(Journal, RenamesGoBackSwapsIncluded) {
    TempDir dir, state;
    core::SongList songs;
    std::vector<core::SongList::Id> order;
    for (auto [name, artist] :
         {std::pair{"A - T.mp3", u"B"}, {"B - T.mp3", u"A"}, {"c.mp3", u"C"}}) {
        WriteBytes(dir / name, Bytes(name, name + 1));
        const auto id = songs.Add((dir / name).string());
        songs[id].texts.Of(songtidy::tags::Field::Title) = u"T";
        songs[id].texts.Of(songtidy::tags::Field::Artist) = artist;
        songs[id].file = core::StateOfPath((dir / name).string()); // as a read finds it
        order.push_back(id);
    }
    const auto entries = dir.Entries();
    std::vector<Bytes> contents;
    for (const auto& name : entries)
        contents.push_back(ReadBytes(dir / name));

    core::Journal journal(state.path());
    const core::RenamePlan plan = core::PlanRenames(songs, order, 1, false);
    const core::RenameBatchResult batch = core::RunRenames(journal, "文件改名", plan);
    ASSERT_TRUE(batch.durable);
    EXPECT_EQ(batch.errors, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"A - T.mp3", "B - T.mp3", "C - T.mp3"}));

    const auto undo = journal.Undo();
    EXPECT_EQ(undo.restored, 3u);
    EXPECT_TRUE(undo.refused.empty());
    ASSERT_EQ(dir.Entries(), entries);
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(ReadBytes(dir / entries[i]), contents[i]);
}

TEST(Journal, RenamedByAnotherProgramSince) {
    TempDir dir, state;
    WriteBytes(dir / "a.mp3", {'a'});
    WriteBytes(dir / "b.mp3", {'b'});
    core::RenamePlan plan;
    plan.steps = {
        {0, 0, (dir / "a.mp3").string(), (dir / "x.mp3").string(), core::Outcome::Change, {}},
        {1, 1, (dir / "b.mp3").string(), (dir / "y.mp3").string(), core::Outcome::Change, {}}};
    core::Journal journal(state.path());
    const auto moves = core::RenameMoves(plan);
    ASSERT_TRUE(journal.BeginRenames("文件改名", moves));
    core::CarryOutMoves(plan, moves);
    ASSERT_TRUE(journal.Finish({true, true}));
    std::filesystem::rename(dir / "x.mp3", dir / "z.mp3"); // moved on by someone else
    WriteBytes(dir / "b.mp3", {'n'});                      // the old name taken again

    const auto undo = journal.Undo();
    EXPECT_EQ(undo.restored, 0u);
    ASSERT_EQ(undo.refused.size(), 2u);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"b.mp3", "y.mp3", "z.mp3"}));
    EXPECT_EQ(ReadBytes(dir / "b.mp3"), Bytes{'n'});
}

namespace {
// The fault point a child kills itself at, and at which of its passes.
std::string killPoint;
int killPass = 0;
void KillAtPoint(std::string_view point) {
    if (point == killPoint && --killPass == 0)
        ::raise(SIGKILL);
}
} // namespace

// A tag batch killed at every step of every file's save, for each kind of save (an ID3v2 tag
// that grows into a new file, one rewritten in its room, a trailer appended, a WMA header): while
// locking, once the journal's entries are written but not synced, once a new file is written
// but before its rename, between a head and a tail written in place. Every file is whole, old or
// new; the batch is found at the next start; undo, also after keep, gives every file its old
// bytes exactly. The child kills itself at the chosen point, so no kill depends on timing.
TEST(Journal, TagBatchKilledAtEveryFaultPointIsUndoneWhole) {
    Songs songs;
    // An edit whose texts grow, and a cover batch (pictures in every format that writes them).
    const std::string artist = "A much longer artist than before, so the tag grows";
    const std::string image = CoverImage();
    for (const bool covers : {false, true}) {
        SCOPED_TRACE(covers ? "covers" : "artist");
        auto batch = [&](core::Journal& journal, const std::vector<fs::path>& paths) {
            return covers ? SetCovers(journal, paths, image) : SetArtists(journal, paths, artist);
        };
        std::vector<Bytes> after;
        {
            Songs copy;
            core::Journal journal(copy.state.path());
            ASSERT_TRUE(batch(journal, copy.paths).durable);
            for (const auto& path : copy.paths)
                after.push_back(ReadBytes(path));
        }
        const std::pair<const char*, int> points[] = {{"save: locking", 1},
                                                      {"save: locking", 3},
                                                      {"journal: entries written", 1},
                                                      {"replace: new file written", 1},
                                                      {"save: whole file half written", 1},
                                                      {"save: whole file half written", 3},
                                                      {"save: head written", 1},
                                                      {"rename: never", 1}};
        int trial = 0;
        for (const auto& [point, pass] : points) {
            // A picture of 20 KB fits no tag's room: no cover save writes head and tail in
            // place.
            if (covers && std::string(point) == "save: head written")
                continue;
            SCOPED_TRACE(std::string(point) + " #" + std::to_string(pass));
            for (std::size_t i = 0; i < songs.paths.size(); ++i)
                WriteBytes(songs.paths[i], songs.before[i]);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                killPoint = point;
                killPass = pass;
                songtidy::io::SetFaultHook(KillAtPoint);
                core::Journal journal(songs.state.path());
                batch(journal, songs.paths);
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            const bool killed = WIFSIGNALED(status);
            EXPECT_EQ(killed, std::string(point) != "rename: never");
            for (std::size_t i = 0; i < songs.paths.size(); ++i) {
                const Bytes now = ReadBytes(songs.paths[i]);
                // An in-place save killed between head and tail holds one of each; a small file
                // written over whole is torn (undo and keep put its old bytes back).
                const bool whole = now == songs.before[i] || now == after[i] ||
                                   (std::string(point) == "save: head written" &&
                                    now.size() >= songs.before[i].size()) ||
                                   std::string(point) == "save: whole file half written";
                EXPECT_TRUE(whole) << songs.paths[i];
            }
            core::Journal journal(songs.state.path());
            const auto interrupted = journal.Interrupted();
            EXPECT_EQ(interrupted.size(), killed ? 1u : 0u);
            if (!interrupted.empty())
                EXPECT_EQ(interrupted.back().kind, 'T');
            if (++trial % 2 == 0)
                for (const auto& batch : interrupted)
                    EXPECT_TRUE(journal.Keep(batch.file));
            while (journal.Undo().found) {
            }
            songs.ExpectAsBefore();
            EXPECT_EQ(songs.dir.Entries().size(), songs.paths.size()); // no temporary file left
            EXPECT_TRUE(!fs::exists(songs.state / "kept") || fs::is_empty(songs.state / "kept"));
        }
    }
}

// After a kill, a file the user fixed in another program is left alone by undo, and so is a
// path that became a link to another file: undo acts only on the very file the batch saved,
// holding exactly what the batch wrote.
TEST(Journal, UndoAfterAKillTouchesOnlyTheBatchsOwnBytes) {
    Songs songs;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        core::Journal journal(songs.state.path());
        const std::size_t last = songs.paths.size() - 1;
        SetArtists(journal, songs.paths, "New", [last](std::size_t i, bool) {
            if (i == last)
                ::raise(SIGKILL); // every file saved, before the flush and the done mark
        });
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(EditArtist(songs.paths[0], "Fixed by hand"));
    const Bytes fixed = ReadBytes(songs.paths[0]);
    // Another user's file takes the place of the second song, through a link.
    const fs::path other = songs.dir / "other.mp3";
    fs::copy_file(songs.paths[1], other);
    const Bytes theirs = ReadBytes(other);
    fs::remove(songs.paths[1]);
    fs::create_symlink(other, songs.paths[1]);

    core::Journal journal(songs.state.path());
    const auto undo = journal.Undo();
    EXPECT_EQ(undo.restored, songs.paths.size() - 2);
    ASSERT_EQ(undo.refused.size(), 2u);
    EXPECT_EQ(undo.refused[0].reason.why, core::Why::ChangedSince);
    EXPECT_EQ(undo.refused[1].reason.why, core::Why::ChangedSince);
    EXPECT_EQ(ReadBytes(songs.paths[0]), fixed);
    EXPECT_EQ(ReadBytes(other), theirs);
    for (std::size_t i = 2; i < songs.paths.size(); ++i)
        EXPECT_EQ(ReadBytes(songs.paths[i]), songs.before[i]) << songs.paths[i];
}

TEST(Journal, DamagedBatchFilesAreNeverUndone) {
    Songs songs;
    core::Journal journal(songs.state.path());
    songs.EditAll(journal, "New");
    ASSERT_FALSE(HasFatalFailure());
    const std::filesystem::path file = journal.Batches().back().file;
    const Bytes whole = ReadBytes(file);
    std::vector<Bytes> after;
    for (const auto& path : songs.paths)
        after.push_back(ReadBytes(path));

    // Cut anywhere in the record or the done mark, or a byte flipped in them: a file gets its old
    // bytes back or keeps what it holds; never anything else.
    std::mt19937 random(7);
    for (int trial = 0; trial < 40; ++trial) {
        Bytes damaged = whole;
        const std::size_t at =
            std::uniform_int_distribution<std::size_t>(0, whole.size() - 1)(random);
        if (trial % 2)
            damaged.resize(at);
        else
            damaged[at] ^= 0x20;
        WriteBytes(file, damaged);
        for (std::size_t i = 0; i < songs.paths.size(); ++i)
            WriteBytes(songs.paths[i], after[i]);
        const auto undo = journal.Undo();
        EXPECT_TRUE(undo.found);
        for (std::size_t i = 0; i < songs.paths.size(); ++i) {
            const Bytes now = ReadBytes(songs.paths[i]);
            EXPECT_TRUE(now == after[i] || now == songs.before[i]) << trial << songs.paths[i];
        }
        std::filesystem::remove_all(songs.state.path());
        std::filesystem::create_directories(songs.state.path());
    }
}

// A done mark torn by a power cut counts as none: the batch is offered again, and keeping it
// writes a whole mark in its place.
TEST(Journal, TornDoneMarkIsReplacedWhenKept) {
    TempDir state;
    core::Journal journal(state.path());
    ASSERT_TRUE(journal.BeginRenames("文件改名", {}));
    ASSERT_TRUE(journal.Finish({}));
    const fs::path file = journal.Batches().back().file;
    Bytes bytes = ReadBytes(file);
    bytes.resize(bytes.size() - 5); // the mark's end lost
    WriteBytes(file, bytes);
    ASSERT_EQ(journal.Interrupted().size(), 1u);
    EXPECT_TRUE(journal.Keep(file));
    EXPECT_TRUE(journal.Interrupted().empty());
    EXPECT_TRUE(journal.Batches().back().finished);
    EXPECT_EQ(ReadBytes(file).size(), bytes.size() + 5);
}

// The journal's entries cannot be written (the disk full): no file is touched, every file is
// reported failed, and the batch leaves nothing behind.
TEST(Journal, DiskFullWhileWritingLeavesNothing) {
    Songs songs;
    const int code = InChildWithFileSizeLimit(100, [&] {
        core::Journal journal(songs.state.path());
        const core::TagBatchResult batch = SetArtists(journal, songs.paths, "New");
        if (batch.done != std::vector<bool>(songs.paths.size(), false))
            return 1;
        return batch.error == EFBIG ? 0 : 2;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(std::filesystem::is_empty(songs.state.path()));
    songs.ExpectAsBefore();
}

TEST(Journal, KeepsTheLastTwentyBatches) {
    TempDir state;
    core::Journal journal(state.path());
    for (int i = 0; i < 25; ++i) {
        ASSERT_TRUE(journal.BeginRenames(std::to_string(i), {}));
        ASSERT_TRUE(journal.Finish({}));
    }
    const auto batches = journal.Batches();
    ASSERT_EQ(batches.size(), core::Journal::kKeptBatches);
    EXPECT_EQ(batches.front().title, "5");
    EXPECT_EQ(batches.back().title, "24");
}

// An in-place batch killed at each step: after its record is written and before the first file,
// after each file, and after the last file but before the flush and the done mark. The child
// kills itself at the chosen step, so where it stops does not depend on how fast the machine
// is. Every file is whole, each of its tags byte for byte old or new, and undo at the next
// start gives back the old file exactly, also after the batch was first kept.
TEST(Journal, InPlaceBatchKilledAtEachStep) {
    TempDir dir, state, scratch;
    std::vector<fs::path> paths;
    for (int i = 0; i < 8; ++i) {
        const std::string n = std::to_string(i);
        paths.push_back(MakeMp3(dir, "v23-" + n + ".mp3", 3, true, {"artist=Old"}));
        paths.push_back(MakeMp3(dir, "v1-" + n + ".mp3", 0, true, {"artist=Old"}));
        paths.push_back(CopyFixture("full.wma", dir, "w" + n + ".wma"));
    }
    std::vector<Bytes> before, after;
    std::vector<std::vector<Bytes>> whole; // each file's states that count as whole
    for (const fs::path& path : paths) {
        ASSERT_TRUE(EditArtist(path, "Old artist")); // room for the saves below
        before.push_back(ReadBytes(path));
        const fs::path copy = scratch / path.filename();
        fs::copy_file(path, copy);
        ASSERT_TRUE(EditArtist(copy, "New artist"));
        after.push_back(ReadBytes(copy));
        ASSERT_EQ(after.back().size(), before.back().size()); // in place
        const Bytes& old = before.back();
        const Bytes& now = after.back();
        Bytes newTag = old, newTrailer = old;
        const auto [head, tail] = HeadAndTail(path, now);
        std::copy_n(now.begin(), head, newTag.begin());
        std::copy(now.end() - static_cast<long>(tail), now.end(),
                  newTrailer.end() - static_cast<long>(tail));
        whole.push_back({old, now, newTag, newTrailer});
    }
    int cutShort = 0;
    // Step k: killed once k files were saved (the save of file k never starts); k = n after
    // every save, before the flush and the done mark; k = 0 before the first file is rendered.
    for (std::size_t step = 0; step <= paths.size(); ++step) {
        const int trial = static_cast<int>(step);
        SCOPED_TRACE(trial);
        for (std::size_t i = 0; i < paths.size(); ++i)
            WriteBytes(paths[i], before[i]);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            core::Journal journal(state.path()); // the batch as the window runs it
            if (step == 0)
                songtidy::io::SetFaultHook([](std::string_view point) {
                    if (point == "save: locking")
                        ::raise(SIGKILL);
                });
            const core::TagBatchResult batch =
                SetArtists(journal, paths, "New artist", [&](std::size_t i, bool) {
                    if (i + 1 == step)
                        ::raise(SIGKILL);
                });
            ::_exit(batch.durable ? 0 : 3);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        for (std::size_t i = 0; i < paths.size(); ++i)
            EXPECT_EQ(ReadBytes(paths[i]), i < step ? after[i] : before[i]) << paths[i];

        for (std::size_t i = 0; i < paths.size(); ++i) {
            const Bytes now = ReadBytes(paths[i]);
            EXPECT_TRUE(std::find(whole[i].begin(), whole[i].end(), now) != whole[i].end())
                << paths[i];
        }
        core::Journal journal(state.path());
        const auto interrupted = journal.Interrupted();
        cutShort += !interrupted.empty();
        if (trial % 2 == 0) {
            while (journal.Undo().found) {
            }
            for (std::size_t i = 0; i < paths.size(); ++i)
                EXPECT_EQ(ReadBytes(paths[i]), before[i]) << paths[i];
        } else {
            for (const auto& batch : interrupted)
                EXPECT_TRUE(journal.Keep(batch.file));
            EXPECT_TRUE(journal.Interrupted().empty());
            while (journal.Undo().found) { // kept, and still undoable exactly
            }
            for (std::size_t i = 0; i < paths.size(); ++i)
                EXPECT_EQ(ReadBytes(paths[i]), before[i]) << paths[i];
        }
    }
    EXPECT_EQ(cutShort, static_cast<int>(paths.size()) + 1); // each left a batch to resolve
}

// A v2.3 tag whose header sets the bit that gives a v2.4 tag a footer has none: the journal
// keeps the tag as the tag code reads it, and undo gives back exactly the old bytes, not ten
// bytes of audio twice.
TEST(Journal, Id3v23FooterFlagIsNoFooter) {
    TempDir dir, state;
    const fs::path path = MakeMp3(dir, "f.mp3", 3, true, {"artist=Old"});
    Bytes before = ReadBytes(path);
    before[5] |= 0x10;
    WriteBytes(path, before);
    core::Journal journal(state.path());
    const core::TagBatchResult batch = SetArtists(journal, {path}, "New artist");
    ASSERT_TRUE(batch.durable);
    ASSERT_NE(ReadBytes(path), before);
    ASSERT_TRUE(journal.Undo().found);
    EXPECT_EQ(ReadBytes(path), before);
}

// Undo while the files' folder is gone (a drive unplugged) restores nothing and keeps the
// batch; once the folder is back, undo takes the batch back whole. Two undos never take one
// batch twice: the second finds it gone and takes the one before.
TEST(Journal, UndoKeepsTheBatchWhileItsFilesAreAway) {
    TempDir top, state;
    const fs::path drive = top / "drive", away = top / "away";
    fs::create_directory(drive);
    std::vector<fs::path> paths = {MakeMp3(top, "drive/a.mp3", 3, true, {"artist=Old"}),
                                   MakeMp3(top, "drive/b.mp3", 0, true, {"artist=Old"})};
    std::vector<Bytes> before;
    for (const fs::path& path : paths)
        before.push_back(ReadBytes(path));
    core::Journal journal(state.path());
    ASSERT_TRUE(SetArtists(journal, paths, "New artist").durable);
    fs::rename(drive, away);
    const core::Journal::UndoResult unplugged = journal.Undo();
    EXPECT_TRUE(unplugged.found);
    EXPECT_EQ(unplugged.restored, 0u);
    EXPECT_EQ(unplugged.refused.size(), 2u);
    EXPECT_TRUE(unplugged.kept);
    EXPECT_EQ(journal.Batches().size(), 1u);
    fs::rename(away, drive);
    const core::Journal::UndoResult back = journal.Undo();
    EXPECT_EQ(back.restored, 2u);
    EXPECT_FALSE(back.kept);
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(ReadBytes(paths[i]), before[i]);
    EXPECT_TRUE(journal.Batches().empty());
}

// A save killed part-way leaves its temporary file beside the song: undo clears it away, and so
// does any read of the song, not only a listing of its folder.
TEST(Journal, TemporaryFilesOfKilledSavesGoWithUndoAndReads) {
    TempDir dir, state;
    const fs::path song = MakeMp3(dir, "a.mp3", 3, true, {"artist=Old"});
    auto killedSave = [&] {
        ASSERT_EQ(InChild([&] {
                      songtidy::io::ReplacementFile out(song);
                      ::_exit(out.valid() ? 0 : 1); // killed: no destructor runs
                      return 1;
                  }),
                  0);
        ASSERT_EQ(dir.Entries().size(), 2u);
    };
    core::Journal journal(state.path());
    ASSERT_TRUE(SetArtists(journal, {song}, "New artist").durable);
    killedSave();
    EXPECT_EQ(journal.Undo().restored, 1u);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.mp3"});

    killedSave();
    core::SongFiles songs;
    core::Reason error;
    ASSERT_TRUE(songs.Read(song.string(), error));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"a.mp3"});
}

// A batch another program runs (it holds its record's lock) is neither pruned by the batches
// after it nor taken for damaged while its record is being written.
TEST(Journal, ARunningBatchIsNeverPrunedNorSetAside) {
    TempDir state;
    core::Journal journal(state.path());
    ASSERT_TRUE(journal.BeginRenames("long", {}));
    ASSERT_TRUE(journal.Finish({}));
    const fs::path running = journal.Batches().front().file;
    const int fd = ::open(running.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0); // as the program writing it holds it
    ASSERT_EQ(::ftruncate(fd, 3), 0);   // its record only begun
    for (int i = 0; i < 25; ++i) {
        ASSERT_TRUE(journal.BeginRenames(std::to_string(i), {}));
        ASSERT_TRUE(journal.Finish({}));
    }
    EXPECT_TRUE(fs::exists(running));
    const std::vector<core::Journal::Summary> batches = journal.Batches();
    ASSERT_EQ(batches.front().file, running);
    EXPECT_TRUE(batches.front().held);
    EXPECT_FALSE(batches.front().readable);
    EXPECT_TRUE(journal.Interrupted().empty());
    ::close(fd);
    EXPECT_FALSE(journal.Batches().front().held);
}

// Runs the plan's renames in a child killed before move `kill`, or, past the last, after every
// move (before the flush and the done mark); whether it died so.
static bool RenamesKilledBefore(std::size_t kill, const core::RenamePlan& plan,
                                const TempDir& state) {
    const pid_t child = ::fork();
    if (child == 0) {
        core::Journal journal(state.path());
        songtidy::io::SetFaultHook([](std::string_view point) {
            if (point == "rename: every move made")
                ::raise(SIGKILL);
        });
        core::RunRenames(journal, "文件改名", plan, [&](std::size_t i, std::size_t) {
            if (i == kill)
                ::raise(SIGKILL);
        });
        ::_exit(0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status);
}

// Renames killed before each move of a plan with a swap (a <-> b), a cycle (c -> d -> e -> c)
// and a chain (f -> g while g -> h): undo, and keep, go by where each moved file is, not by which
// names exist. After undo every content is back under its own name; after keep every file has
// its old name or its new one, none is left under a hidden temporary name, and a later undo
// still gives back every name exactly.
TEST(Journal, RenamesKilledAtEachMoveGoByIdentity) {
    const std::vector<std::pair<std::string, std::string>> renames = {
        {"a", "b"}, {"b", "a"}, {"c", "d"}, {"d", "e"}, {"e", "c"}, {"f", "g"}, {"g", "h"}};
    TempDir state;
    for (std::size_t kill = 0;; ++kill) {
        SCOPED_TRACE(kill);
        TempDir dir;
        core::RenamePlan plan;
        for (std::size_t i = 0; i < renames.size(); ++i) {
            const auto& [from, to] = renames[i];
            WriteBytes(dir / (from + ".mp3"), Bytes(from.begin(), from.end()));
            plan.steps.push_back({i,
                                  static_cast<int>(i),
                                  (dir / (from + ".mp3")).string(),
                                  (dir / (to + ".mp3")).string(),
                                  core::Outcome::Change,
                                  {}});
        }
        const std::vector<std::string> names = dir.Entries();
        const std::size_t moves = core::RenameMoves(plan).size();
        if (kill > moves)
            break;
        ASSERT_TRUE(RenamesKilledBefore(kill, plan, state));
        core::Journal journal(state.path());
        const auto interrupted = journal.Interrupted();
        ASSERT_EQ(interrupted.size(), 1u);
        if (kill % 2 == 1) {
            ASSERT_TRUE(journal.Keep(interrupted.front().file));
            for (const std::string& name : dir.Entries()) {
                EXPECT_EQ(name.find(".songtidy-swap-"), std::string::npos) << name;
                const Bytes content = ReadBytes(dir / name);
                const std::string from(content.begin(), content.end());
                const auto rename = std::find_if(renames.begin(), renames.end(),
                                                 [&](const auto& r) { return r.first == from; });
                EXPECT_TRUE(name == from + ".mp3" || name == rename->second + ".mp3") << name;
            }
        }
        const core::Journal::UndoResult undo = journal.Undo();
        EXPECT_TRUE(undo.refused.empty()) << undo.refused.front().path;
        ASSERT_EQ(dir.Entries(), names);
        for (const std::string& name : names) {
            const Bytes content = ReadBytes(dir / name);
            EXPECT_EQ(std::string(content.begin(), content.end()) + ".mp3", name);
        }
    }
}

// Folders renamed with their files, killed before each move and after the last: undo, and
// keep, find each file under its folders' new names where those moved, so that a later undo gives
// back every name, of folders and files, exactly. A folder put in a renamed one's place
// meanwhile is another folder: undo leaves it, and keeps the batch.
TEST(Journal, FolderRenamesKilledAtEachMoveGoByIdentity) {
    TempDir state;
    for (std::size_t kill = 0;; ++kill) {
        SCOPED_TRACE(kill);
        TempDir dir;
        fs::create_directories(dir / "A" / "B");
        WriteBytes(dir / "A" / "B" / "x.mp3", {'x'});
        WriteBytes(dir / "A" / "a.mp3", {'a'});
        WriteBytes(dir / "A" / "b.mp3", {'b'});
        auto step = [&](std::size_t row, const fs::path& from, const fs::path& to, bool folder) {
            core::RenameStep s{
                row, 0, (dir / from).string(), (dir / to).string(), core::Outcome::Change, {}};
            s.folder = folder;
            return s;
        };
        core::RenamePlan plan;
        plan.steps = {step(0, "A/B/x.mp3", "A/B/y.mp3", false),
                      step(1, "A/a.mp3", "A/b.mp3", false), step(2, "A/b.mp3", "A/a.mp3", false),
                      step(3, "A/B", "A/C", true), step(4, "A", "D", true)};
        const std::map<std::string, Bytes> before = TreeBytes(dir.path());
        const std::size_t moves = core::RenameMoves(plan).size();
        if (kill > moves)
            break;
        ASSERT_TRUE(RenamesKilledBefore(kill, plan, state));
        core::Journal journal(state.path());
        const auto interrupted = journal.Interrupted();
        ASSERT_EQ(interrupted.size(), 1u);
        if (kill % 2 == 1 || kill == moves)
            ASSERT_TRUE(journal.Keep(interrupted.front().file));
        if (kill == moves) {
            EXPECT_EQ(TreeBytes(dir.path()), (std::map<std::string, Bytes>{{"D/", {}},
                                                                           {"D/C/", {}},
                                                                           {"D/C/y.mp3", {'x'}},
                                                                           {"D/a.mp3", {'b'}},
                                                                           {"D/b.mp3", {'a'}}}));
            // Another folder under the new name: left alone, the batch kept.
            fs::rename(dir / "D", dir / "E");
            fs::create_directory(dir / "D");
            const core::Journal::UndoResult refused = journal.Undo();
            EXPECT_TRUE(refused.kept);
            EXPECT_TRUE(refused.renamed.empty());
            EXPECT_TRUE(fs::is_empty(dir / "D"));
            fs::remove(dir / "D");
            fs::rename(dir / "E", dir / "D");
        }
        const core::Journal::UndoResult undo = journal.Undo();
        EXPECT_TRUE(undo.refused.empty()) << undo.refused.front().path;
        EXPECT_FALSE(undo.kept);
        EXPECT_EQ(TreeBytes(dir.path()), before);
    }
}

// Undo of a finished rename moves only the file the batch moved: a file another program saved
// under the new name since stays where it is, and undo says so.
TEST(Journal, RenameUndoLeavesAFileThatTookTheNewName) {
    TempDir dir, state;
    WriteBytes(dir / "a.mp3", {'a'});
    core::RenamePlan plan;
    plan.steps = {
        {0, 0, (dir / "a.mp3").string(), (dir / "x.mp3").string(), core::Outcome::Change, {}}};
    core::Journal journal(state.path());
    ASSERT_TRUE(core::RunRenames(journal, "文件改名", plan).durable);
    // An unrelated file under the same name, saved as programs save: a new file renamed over
    // the name (made while the old one still exists, so it cannot take the old one's inode
    // number, as a file made after the old one went could, within the same tick of the clock).
    WriteBytes(dir / "x.new", {'n', 'e', 'w'});
    fs::rename(dir / "x.new", dir / "x.mp3");
    const core::Journal::UndoResult undo = journal.Undo();
    EXPECT_TRUE(undo.renamed.empty());
    ASSERT_EQ(undo.refused.size(), 1u);
    EXPECT_EQ(undo.refused[0].reason.why, core::Why::NameTaken);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"x.mp3"});
    EXPECT_EQ(ReadBytes(dir / "x.mp3"), (Bytes{'n', 'e', 'w'}));
}

// A batch whose saves all failed and left their files as they were (a file gone, say) takes no
// place in the undo history; one that failed after changing a file stays, so it can be undone:
// here the disk fills while a trailer is appended after the ID3v2 tag was rewritten in place.
TEST(Journal, BatchThatChangedNothingTakesNoPlace) {
    TempDir dir, state;
    const fs::path song = MakeMp3(dir, "a.mp3", 3, false, {"artist=Old"});
    core::Journal journal(state.path());
    const core::TagBatchResult none = SetArtists(journal, {dir / "gone.mp3"}, "New");
    EXPECT_TRUE(none.durable);
    EXPECT_EQ(none.done, std::vector<bool>{false});
    EXPECT_TRUE(journal.Batches().empty());
    EXPECT_FALSE(journal.Undo().found);

    ASSERT_TRUE(EditArtist(song, "Old artist")); // room in the tag for the save below
    const Bytes before = ReadBytes(song);
    static core::SongFiles withTrailer([] {
        core::SongOptions options;
        options.addId3v1 = true;
        return options;
    }());
    const int code = InChildWithFileSizeLimit(before.size(), [&] {
        core::Journal child(state.path());
        core::EditValues values;
        values[static_cast<std::size_t>(core::EditField::Artist)] = u"Half";
        const core::TagBatchResult partly = core::RunTagBatch(
            child, "保存", {song.string()},
            [&](std::size_t, core::Reason& error) {
                return withTrailer.PrepareWrite(song.string(), values, error);
            },
            [](std::size_t, bool, const core::Reason&) {});
        return partly.done == std::vector<bool>{false} && partly.error == 0 ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadBytes(song).size(), before.size()); // the append was cut off again
    EXPECT_NE(ReadBytes(song), before);               // but the tag was rewritten
    ASSERT_EQ(journal.Batches().size(), 1u);
    EXPECT_EQ(journal.Undo().restored, 1u);
    EXPECT_EQ(ReadBytes(song), before);
}

// A record of a kind no release wrote (an early tag record, 'T': the old bytes of each file and
// no identity) is never guessed at: it is set aside as damaged with its file untouched, and the
// batch before it is still undone.
TEST(Journal, RecordsOfAnEarlyKindAreSetAside) {
    TempDir dir, state;
    const fs::path song = MakeMp3(dir, "a.mp3", 3, true, {"artist=Old"});
    const Bytes before = ReadBytes(song);
    core::Journal journal(state.path());
    ASSERT_TRUE(
        SetArtists(journal, {song}, "A longer artist than before, so the tag grows").durable);
    const Bytes saved = ReadBytes(song);
    const auto [head, tail] = HeadAndTail(song, before);
    std::vector<std::uint8_t> record;
    const std::string magic = "SongTidy journal 1\n", title = "批量修改";
    auto text = [&record](const std::string& bytes) {
        songtidy::io::PutU32(record, static_cast<std::uint32_t>(bytes.size()));
        record.insert(record.end(), bytes.begin(), bytes.end());
    };
    record.assign(magic.begin(), magic.end());
    record.push_back('T');
    text(title);
    songtidy::io::PutU32(record, 1);
    text(song.string());
    record.push_back('M');
    record.push_back(1);
    songtidy::io::PutU64(record, before.size());
    text(std::string(before.begin(), before.begin() + static_cast<long>(head)));
    text(std::string(before.end() - static_cast<long>(tail), before.end()));
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::uint8_t byte : record)
        hash = (hash ^ byte) * 0x100000001b3ull;
    songtidy::io::PutU64(record, hash);
    ASSERT_EQ(journal.Batches().size(), 1u);
    WriteBytes(journal.Batches().front().file.parent_path() / "00000099.batch", record);

    const core::Journal::UndoResult early = journal.Undo();
    EXPECT_TRUE(early.found);
    EXPECT_FALSE(early.readable);
    EXPECT_EQ(ReadBytes(song), saved);
    EXPECT_TRUE(fs::exists(journal.Batches().front().file.parent_path() / "00000099.damaged"));
    EXPECT_EQ(journal.Undo().restored, 1u);
    EXPECT_EQ(ReadBytes(song), before);
}

// A rename, a tag batch over the same files, its undo: the rename is still the user's to undo,
// whatever inode and time the saves and the undo left each file with; a rename that moved
// nothing (every new name taken meanwhile) leaves no batch behind.
TEST(Journal, RenameUndoneAfterLaterBatchesChangedItsFiles) {
    Songs songs;
    core::Journal journal(songs.state.path());
    core::RenamePlan plan;
    for (std::size_t i = 0; i < songs.paths.size(); ++i) {
        const fs::path& path = songs.paths[i];
        const fs::path renamed = path.parent_path() / ("renamed " + path.filename().string());
        plan.steps.push_back(
            {i, static_cast<int>(i), path.string(), renamed.string(), core::Outcome::Change, {}});
    }
    ASSERT_TRUE(core::RunRenames(journal, "文件改名", plan).durable);
    std::vector<fs::path> renamed;
    for (const core::RenameStep& step : plan.steps)
        renamed.emplace_back(step.to);
    ASSERT_TRUE(
        SetArtists(journal, renamed, "A much longer artist than before, so it grows").durable);
    EXPECT_TRUE(journal.Undo().refused.empty());
    const auto names = journal.Undo();
    EXPECT_EQ(names.kind, 'R');
    EXPECT_EQ(names.restored, songs.paths.size());
    EXPECT_TRUE(names.refused.empty());
    songs.ExpectAsBefore();

    // The new names taken before the moves are made: nothing moves, nothing is recorded.
    for (const core::RenameStep& step : plan.steps)
        WriteBytes(step.to, {'x'});
    EXPECT_TRUE(core::RunRenames(journal, "文件改名", plan).durable);
    EXPECT_TRUE(journal.Batches().empty());
    songs.ExpectAsBefore();
}

// An undo killed after it gave some files their old bytes (one through a new file, whose inode
// it recorded before its rename), in the middle of writing one over whole: the next undo counts
// those undone, finishes the torn one from the journal, and the rest.
TEST(Journal, UndoKilledPartWayIsFinishedByTheNextOne) {
    Songs songs;
    {
        core::Journal journal(songs.state.path());
        songs.EditAll(journal, "A much longer artist than before, so the tag grows");
        ASSERT_FALSE(HasFatalFailure());
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        killPoint = "save: whole file half written"; // after the long file's new one
        killPass = 1;
        songtidy::io::SetFaultHook(KillAtPoint);
        core::Journal journal(songs.state.path());
        journal.Undo();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    core::Journal journal(songs.state.path());
    const auto undo = journal.Undo();
    EXPECT_TRUE(undo.refused.empty());
    EXPECT_EQ(undo.restored, songs.paths.size());
    songs.ExpectAsBefore();
    EXPECT_FALSE(journal.Undo().found);
}

// A file made read-only after its batch is refused by undo as a save refuses it; the batch
// stays, and undoes the file once it may be written again.
TEST(Journal, UndoLeavesAReadOnlyFileAndKeepsTheBatch) {
    Songs songs;
    core::Journal journal(songs.state.path());
    songs.EditAll(journal, "New");
    ASSERT_FALSE(HasFatalFailure());
    const fs::path& locked = songs.paths[0];
    const Bytes saved = ReadBytes(locked);
    ::chmod(locked.c_str(), 0444);
    const auto first = journal.Undo();
    ASSERT_EQ(first.refused.size(), 1u);
    EXPECT_EQ(first.refused[0].path, locked.string());
    EXPECT_EQ(first.refused[0].reason.why, core::Why::ReadOnlyNotUndone);
    EXPECT_TRUE(first.kept);
    EXPECT_EQ(ReadBytes(locked), saved);
    ::chmod(locked.c_str(), 0644);
    const auto second = journal.Undo();
    EXPECT_TRUE(second.refused.empty());
    songs.ExpectAsBefore();
    EXPECT_FALSE(journal.Undo().found);
}

// A longer artist in a tag rewritten in its room moves the picture after it: the journal keeps
// the texts the save changed, not the picture (found again in the new tag, by its hash), and
// undo gives every file its old bytes.
TEST(Journal, AMovedPictureCostsTheJournalNothing) {
    TempDir dir, state;
    std::vector<fs::path> paths;
    for (int i = 0; i < 20; ++i) {
        paths.push_back(MakeMp3(dir, "c" + std::to_string(i) + ".mp3", 3, false,
                                {"artist=Old", "title=T", "album=A"}));
        WriteFrames(paths.back(), 3, {}, {}, std::string(30000, static_cast<char>('a' + i)));
    }
    std::vector<Bytes> before;
    for (const fs::path& path : paths)
        before.push_back(ReadBytes(path));
    core::Journal journal(state.path());
    const core::TagBatchResult batch = SetArtists(journal, paths, "New Artist, longer");
    ASSERT_TRUE(batch.durable);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        ASSERT_EQ(ReadBytes(paths[i]).size(), before[i].size()); // in its room: the picture moved
        ASSERT_NE(ReadBytes(paths[i]), before[i]);
    }
    ASSERT_EQ(journal.Batches().size(), 1u);
    EXPECT_LT(fs::file_size(journal.Batches()[0].file), 20u * 1024);
    const auto undo = journal.Undo();
    EXPECT_EQ(undo.restored, paths.size());
    EXPECT_TRUE(undo.refused.empty());
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(ReadBytes(paths[i]), before[i]);
}
