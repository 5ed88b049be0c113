/*
 * Checks the ID3v1 trailer, the 128 bytes at the end of an MP3, as TIDmp3 reads, edits, writes and
 * removes it. Helpers build a trailer byte by byte and append it to a fixture, so reads are tested
 * against bytes that TIDmp3 did not write itself. Saves are checked the other way round, by
 * reading back with a new TIDmp3, with TagLib or from the raw bytes. The later tests cover
 * refusals and failures, where the file's bytes must stay as they were. Files live in a TempDir
 * made by each test, so no test depends on another's files.
 */
#include "TId3v2Tag.h"
#include "TMp3Tag.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <taglib/id3v1tag.h>
#include <taglib/mpegfile.h>

#include <cstring>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// A 128-byte trailer; fields are copied as given (up to their width), the rest stays 0.
struct TrailerFields {
    // Callers fill this with designated initialisers, which must follow the order of declaration,
    // so reordering the members breaks those calls.
    std::string title = {}, artist = {}, album = {}, year = {}, comment = {};
    // Wider than a byte so that -1 can mean "not given" while 0, a value the version tests need,
    // can still be written.
    int b125 = -1, b126 = -1; // -1: leave the comment's bytes
    std::uint8_t genre = 255;
};

// Lays the fields out at fixed offsets: title 3 to 32, artist 33 to 62, album 63 to 92, year 93 to
// 96, comment 97 to 126, genre 127.
Bytes Trailer(const TrailerFields& f) {
    Bytes t(128, 0);
    std::memcpy(t.data(), "TAG", 3);
    auto put = [&](std::size_t at, std::size_t width, const std::string& s) {
        // The smaller of the two lengths keeps a long value out of the next field and a short one
        // from being read past its end. Copying by size, not up to a NUL, lets a test place zeros
        // inside a field.
        std::memcpy(t.data() + at, s.data(), std::min(width, s.size()));
    };
    put(3, 30, f.title);
    put(33, 30, f.artist);
    put(63, 30, f.album);
    put(93, 4, f.year);
    put(97, 30, f.comment);
    // Must come after the comment is copied: its 30 bytes run to 126, so these two overwrite its
    // tail and would be lost if written first.
    if (f.b125 >= 0)
        t[125] = static_cast<std::uint8_t>(f.b125);
    if (f.b126 >= 0)
        t[126] = static_cast<std::uint8_t>(f.b126);
    t[127] = f.genre;
    return t;
}

// An MP3 fixture with the given trailer bytes appended.
fs::path Mp3With(const TempDir& dir, const Bytes& trailer, const std::string& name = "a.mp3") {
    Bytes bytes = ReadBytes(Fixture("plain.mp3"));
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    fs::path path = dir / name;
    WriteBytes(path, bytes);
    return path;
}

// Needs at least 128 bytes; with fewer, the start iterator would lie before the beginning, which
// is undefined.
Bytes Tail(const Bytes& b) {
    return Bytes(b.end() - 128, b.end());
}

} // namespace

// The index is the genre byte stored in the trailer, so position matters as much as spelling. An
// entry added or dropped shifts all those after it, which the check at 147 would show.
TEST(GenreNames, TableHasTheStandardNamesInPlace) {
    EXPECT_EQ(GenreNames[0], "Blues");
    EXPECT_EQ(GenreNames[9], "Metal");
    EXPECT_EQ(GenreNames[79], "Hard Rock");
    EXPECT_EQ(GenreNames[92], "Progessive Rock");
    EXPECT_EQ(GenreNames[123], "A capella");
    EXPECT_EQ(GenreNames[147], "Synthpop");
}

TEST(TIDmp3, SettersTrimTrailingBlanksThenCut) {
    struct Case {
        void (TIDmp3::*set)(std::string_view);
        std::string TIDmp3::*field;
        std::string input, expected;
    };
    const std::string forty(40, 'x');
    // The final b stops the trim from removing anything; the cut to 30 then drops that b and
    // leaves the a with 29 blanks.
    const std::string spaced = "a" + std::string(29, ' ') + "b"; // 31 bytes
    const Case cases[] = {
        {&TIDmp3::SetYear, &TIDmp3::Year, "2010 ", "2010"},
        {&TIDmp3::SetYear, &TIDmp3::Year, "20101", "2010"},
        {&TIDmp3::SetTitle, &TIDmp3::Title, forty, std::string(30, 'x')},
        {&TIDmp3::SetTitle, &TIDmp3::Title, std::string("abc \t\r\n\0\x01", 9), "abc"},
        {&TIDmp3::SetArtist, &TIDmp3::Artist, "  lead", "  lead"},
        // Trimmed before the cut, so the stored value may end in blanks.
        {&TIDmp3::SetAlbum, &TIDmp3::Album, spaced, spaced.substr(0, 30)},
        // Bytes above 127 are text (double-byte characters), never blanks.
        {&TIDmp3::SetComment, &TIDmp3::Comment, "\xd6\xd0\xce\xc4", "\xd6\xd0\xce\xc4"},
        {&TIDmp3::SetComment, &TIDmp3::Comment, std::string(35, 'c'), std::string(30, 'c')},
    };
    for (const Case& c : cases) {
        // A new tag for each case, so no value set by an earlier row can make a later one pass.
        TIDmp3 tag;
        (tag.*c.set)(c.input);
        EXPECT_EQ(tag.*c.field, c.expected) << "input: " << c.input;
    }
}

// An empty genre is 255, not 0, because 0 is a real genre, Blues.
TEST(TIDmp3, ResetGivesTheEmptyTag) {
    TIDmp3 tag;
    tag.SetTitle("t");
    tag.SetTrack(3);
    tag.SetGenreID(7);
    tag.Reset();
    EXPECT_FALSE(tag.HasTag);
    EXPECT_EQ(tag.Version, 1);
    EXPECT_EQ(tag.Title, "");
    EXPECT_EQ(tag.Track, 0);
    EXPECT_EQ(tag.GenreID, 255);
}

// Bytes 125 and 126 are either the comment's end or a separator and a track number. With 32 and 65
// the read gives version 2, track 65 and a 28-byte comment; with y and z both bytes belong to a
// 30-byte comment and the track is 0.
TEST(TIDmp3, VersionDetectionFromBytes125And126) {
    struct Case {
        int b125, b126;
        std::uint8_t version, track;
        std::string comment;
    };
    // Fills bytes 97 to 124 exactly, leaving 125 and 126 to each case.
    const std::string comment30 = std::string(28, 'c');
    const Case cases[] = {
        {0, 7, 2, 7, comment30},
        {32, 65, 2, 65, comment30},
        {0, 0, 1, 0, comment30},            // two zero bytes: a v1.0 comment ending in blanks
        {32, 32, 1, 0, comment30},          // blanks too
        {'y', 'z', 1, 0, comment30 + "yz"}, // a full 30-byte comment
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.b125 << "," << c.b126);
        fs::path path =
            Mp3With(dir, Trailer({.comment = comment30, .b125 = c.b125, .b126 = c.b126}));
        TIDmp3 tag;
        ASSERT_TRUE(tag.ReadFromFile(path));
        EXPECT_TRUE(tag.HasTag);
        EXPECT_EQ(tag.Version, c.version);
        EXPECT_EQ(tag.Track, c.track);
        EXPECT_EQ(tag.Comment, c.comment);
    }
}

// Only the end of a field is trimmed. The title's seven bytes keep their zero in the middle and
// lose the 23 zeros of filling after them, and the album loses its two blanks.
TEST(TIDmp3, ReadsFieldsKeepingInnerZeros) {
    TempDir dir;
    // The length is given because a string built from the bare literal would stop at the zero.
    fs::path path = Mp3With(dir, Trailer({.title = std::string("Abc\0def", 7),
                                          .artist = "Abc",
                                          .album = "Album  ",
                                          .year = "1999",
                                          .comment = "hi",
                                          .genre = 17}));
    TIDmp3 tag;
    ASSERT_TRUE(tag.ReadFromFile(path));
    EXPECT_EQ(tag.Title, std::string("Abc\0def", 7));
    EXPECT_EQ(tag.Artist, "Abc");
    EXPECT_EQ(tag.Album, "Album");
    EXPECT_EQ(tag.Year, "1999");
    EXPECT_EQ(tag.Comment, "hi");
    EXPECT_EQ(tag.GenreID, 17);
}

TEST(TIDmp3, UntaggedFileReadsEmptyAndSaveAppendsOneTrailer) {
    TempDir dir;
    fs::path path = CopyFixture("plain.mp3", dir, "a.mp3");
    const Bytes before = ReadBytes(path);
    TIDmp3 tag;
    // Reading a file without a trailer succeeds but must clear what the object held, or one song's
    // title could be saved into another.
    tag.SetTitle("stale");
    ASSERT_TRUE(tag.ReadFromFile(path));
    EXPECT_FALSE(tag.HasTag);
    EXPECT_EQ(tag.Title, "");
    EXPECT_EQ(tag.Track, 0);
    EXPECT_EQ(tag.GenreID, 255);

    tag.SetTitle("Title");
    tag.SetArtist("Artist");
    tag.SetTrack(9);
    tag.SetGenreID(13);
    ASSERT_TRUE(tag.SaveToFile(path));
    const Bytes after = ReadBytes(path);
    // Must stop the test on failure: the comparison below walks the whole old length in the new
    // file and would run past the end of a shorter one.
    ASSERT_EQ(after.size(), before.size() + 128);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "audio changed";

    TagLib::MPEG::File peer(path.c_str());
    ASSERT_TRUE(peer.isValid());
    TagLib::ID3v1::Tag* v1 = peer.ID3v1Tag();
    ASSERT_NE(v1, nullptr);
    EXPECT_EQ(v1->title(), "Title");
    EXPECT_EQ(v1->artist(), "Artist");
    EXPECT_EQ(v1->track(), 9u);
    EXPECT_EQ(v1->genre(), "Pop");
}

TEST(TIDmp3, SaveOverTrailerKeepsSizeAndRoundTrips) {
    TempDir dir;
    fs::path path = Mp3With(dir, Trailer({.title = "old", .comment = "old comment"}));
    const auto size = fs::file_size(path);
    TIDmp3 tag;
    ASSERT_TRUE(tag.ReadFromFile(path));
    tag.SetTitle("New title");
    tag.SetAlbum("New album");
    tag.SetYear("2024");
    // An empty value has to wipe the old comment from the file, not leave it standing.
    tag.SetComment("");
    ASSERT_TRUE(tag.SaveToFile(path));
    EXPECT_EQ(fs::file_size(path), size);

    TIDmp3 back;
    ASSERT_TRUE(back.ReadFromFile(path));
    EXPECT_EQ(back.Title, "New title");
    EXPECT_EQ(back.Album, "New album");
    EXPECT_EQ(back.Year, "2024");
    EXPECT_EQ(back.Comment, "");
    EXPECT_EQ(back.GenreID, 255);

    TagLib::MPEG::File peer(path.c_str());
    ASSERT_NE(peer.ID3v1Tag(), nullptr);
    EXPECT_EQ(peer.ID3v1Tag()->album(), "New album");
    EXPECT_EQ(peer.ID3v1Tag()->year(), 2024u);
}

// A track of 0 leaves the comment all 30 bytes. A track of 5 needs bytes 125 and 126, so the save
// cuts the comment to 28 although the setter was given 30.
TEST(TIDmp3, TrackDecidesTheVariantWritten) {
    const std::string comment30(30, 'k');
    TempDir dir;
    for (std::uint8_t track : {0, 5}) {
        SCOPED_TRACE(int(track));
        fs::path path = CopyFixture("plain.mp3", dir, "t.mp3");
        TIDmp3 tag;
        tag.SetComment(comment30);
        tag.SetTrack(track);
        ASSERT_TRUE(tag.SaveToFile(path));
        TIDmp3 back;
        ASSERT_TRUE(back.ReadFromFile(path));
        EXPECT_EQ(back.Version, track == 0 ? 1 : 2);
        EXPECT_EQ(back.Comment, track == 0 ? comment30 : comment30.substr(0, 28));
        EXPECT_EQ(back.Track, track);
    }
}

// Values past 147 must go through as they are, neither clamped nor turned into 255. The genre is
// the trailer's last byte, hence the file's.
TEST(TIDmp3, GenreByteWrittenUnchanged) {
    TempDir dir;
    for (std::uint8_t genre : {0, 147, 148, 200, 254, 255}) {
        fs::path path = CopyFixture("plain.mp3", dir, "g.mp3");
        TIDmp3 tag;
        tag.SetGenreID(genre);
        ASSERT_TRUE(tag.SaveToFile(path));
        EXPECT_EQ(ReadBytes(path).back(), genre);
    }
}

TEST(TIDmp3, FieldsSetPastTheirWidthAreCutOnSave) {
    TempDir dir;
    fs::path path = CopyFixture("plain.mp3", dir, "w.mp3");
    TIDmp3 tag;
    tag.Title = std::string(300, 'T'); // public field, no setter
    tag.Year = "123456";
    ASSERT_TRUE(tag.SaveToFile(path));
    Bytes tail = Tail(ReadBytes(path));
    EXPECT_EQ(std::string(tail.begin() + 3, tail.begin() + 33), std::string(30, 'T'));
    EXPECT_EQ(std::string(tail.begin() + 93, tail.begin() + 97), "1234");
    // The first byte of the artist: still zero, so the 300-byte title did not spill over.
    EXPECT_EQ(tail[33], 0);
}

TEST(TIDmp3, ShortOrMissingFilesFailAndStayUntouched) {
    TempDir dir;
    fs::path path = dir / "short.mp3";
    // Shorter than a trailer, so there is nowhere a tag could be.
    WriteBytes(path, Bytes(100, 'x'));
    fs::permissions(path, fs::perms::owner_read);
    TIDmp3 tag;
    tag.SetTitle("x");
    EXPECT_FALSE(tag.ReadFromFile(path));
    EXPECT_EQ(tag.Title, "");
    EXPECT_EQ(tag.GenreID, 255);
    // Set again because the failed read has just emptied the tag.
    tag.SetTitle("x");
    EXPECT_FALSE(tag.SaveToFile(path));
    EXPECT_FALSE(tag.RemoveFromFile(path));
    EXPECT_EQ(fs::file_size(path), 100u);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read);

    EXPECT_FALSE(tag.ReadFromFile(dir / "missing.mp3"));
    EXPECT_FALSE(tag.SaveToFile(dir / "missing.mp3"));
    EXPECT_FALSE(fs::exists(dir / "missing.mp3"));
    EXPECT_FALSE(tag.ReadFromFile(dir.path())); // a folder
}

TEST(TIDmp3, RemoveCutsOnlyARealTrailer) {
    TempDir dir;
    fs::path tagged = Mp3With(dir, Trailer({.title = "x"}), "tagged.mp3");
    fs::path plain = CopyFixture("plain.mp3", dir, "plain.mp3");
    const auto taggedSize = fs::file_size(tagged);
    const Bytes plainBytes = ReadBytes(plain);
    // Never reads either file first: the removal looks for the trailer in the file itself. Finding
    // none counts as success.
    TIDmp3 tag;
    EXPECT_TRUE(tag.RemoveFromFile(tagged));
    EXPECT_EQ(fs::file_size(tagged), taggedSize - 128);
    EXPECT_TRUE(tag.RemoveFromFile(plain));
    EXPECT_EQ(ReadBytes(plain), plainBytes);
}

// A file nobody may write was made read-only on purpose: the trailer's own save refuses it as
// every save of the program does, and so does the ID3v2 tag's; its bytes and permissions stay
// (the trailer's save once gave the owner write permission back, even as the superuser, and the
// tag's replaced the file when the tag grew).
TEST(TIDmp3, ReadOnlyFileIsRefusedAndKept) {
    TempDir dir;
    fs::path path = CopyFixture("plain.mp3", dir, "ro.mp3");
    const Bytes before = ReadBytes(path);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
    TIDmp3 tag;
    tag.SetTitle("saved");
    EXPECT_FALSE(tag.SaveToFile(path));
    // Either code will do: the superuser passes the system's permission check, so the refusal
    // cannot rest on EACCES alone.
    EXPECT_TRUE(tag.LastError == kReadOnlyFile || tag.LastError == EACCES) << tag.LastError;
    EXPECT_FALSE(tag.RemoveFromFile(path));
    // The ID3v2 tag's own save likewise, where a tag that grows once replaced the file.
    TID3v2 v2;
    TID3v2::Texts texts;
    texts[static_cast<std::size_t>(Id3v2Field::Title)] = u"saved";
    // Asks for a tag even where the file has none; otherwise the save could succeed by having
    // nothing to write.
    EXPECT_FALSE(v2.SaveToFile(path, texts, true));
    EXPECT_TRUE(v2.LastError == kReadOnlyFile || v2.LastError == EACCES) << v2.LastError;
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(ReadBytes(path), before);
}

// A failed append (here: the file may not grow) leaves the file exactly as it was, never with
// part of a trailer; a failed rewrite of an existing trailer cannot lose the old one.
TEST(TIDmp3, FailedSaveLeavesTheFileAsItWas) {
    TempDir dir;
    fs::path plain = CopyFixture("plain.mp3", dir, "plain.mp3");
    fs::path tagged = Mp3With(dir, Trailer({.title = "keep me"}), "tagged.mp3");
    const Bytes plainBefore = ReadBytes(plain);
    // Room for 50 of the trailer's 128 bytes, so an append can fail partway and what it wrote must
    // be taken back. The child hands its result over as a number, 0 meaning the save was refused
    // as expected.
    int rc = InChildWithFileSizeLimit(plainBefore.size() + 50, [&] {
        TIDmp3 tag;
        tag.SetTitle("new");
        return tag.SaveToFile(plain) ? 1 : 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadBytes(plain), plainBefore);

    // Another user's file in a folder that user may read.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    const Bytes taggedBefore = ReadBytes(tagged);
    rc = InChildAsNobody([&] {
        TIDmp3 tag;
        tag.SetTitle("new");
        return tag.SaveToFile(tagged) ? 1 : 0;
    });
    // The first half has already been checked by now; only the part that needs another user is
    // skipped.
    if (rc == -2)
        GTEST_SKIP() << "needs root to switch to another user";
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadBytes(tagged), taggedBefore);
}
