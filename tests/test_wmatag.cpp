/*
 * Checks how TIDwma reads and saves the texts of a WMA file, using files an encoder made and
 * headers built byte by byte. A test typically writes or copies a file into its own TempDir, reads
 * it into a tag, changes texts through the setters, saves, then compares the raw bytes and a fresh
 * read. TagLib and ffmpeg give an outside opinion on some of the saved files. Where a save must be
 * refused, the test compares the file with its earlier bytes and, in most cases, the folder's
 * listing with the names it held before. Tests that need another user or a file size limit run the
 * save in a child process and judge it by the number it returns.
 */
#include "AsfBuilder.h"
#include "TWmaTag.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <taglib/asffile.h>
#include <taglib/asftag.h>

using namespace testing_support;
using namespace asf;
namespace fs = std::filesystem;

namespace {

// Pointers to the text members, so that the helpers below can loop over a tag. A text missing from
// this table would go unchecked by ExpectAllEmpty, ExpectSameTexts and the setter test.
const std::u16string TIDwma::*const kAllTexts[] = {
    &TIDwma::SDKVersion,  &TIDwma::Title,     &TIDwma::Author,     &TIDwma::Copyright,
    &TIDwma::Description, &TIDwma::Album,     &TIDwma::Year,       &TIDwma::Genre,
    &TIDwma::TrackNumber, &TIDwma::Track,     &TIDwma::UserWebURL, &TIDwma::URL,
    &TIDwma::Lyrics,      &TIDwma::EncodedBy, &TIDwma::Composer};

// Compared as UTF-8 against an empty string, so a failure prints the text that was left behind.
void ExpectAllEmpty(const TIDwma& tag) {
    for (auto field : kAllTexts)
        EXPECT_EQ(Utf8(tag.*field), "");
}

void ExpectSameTexts(const TIDwma& a, const TIDwma& b) {
    for (auto field : kAllTexts)
        EXPECT_EQ(Utf8(a.*field), Utf8(b.*field));
}

// With the default name, each call in a loop replaces the previous case's file, which is why the
// loops can expect the folder to hold "t.wma" and nothing else.
fs::path Write(const TempDir& dir, const Bytes& bytes, const std::string& name = "t.wma") {
    WriteBytes(dir / name, bytes);
    return dir / name;
}

// A false answer is recorded as a failure but the tag is still returned, so the caller's later
// checks run too. An EReadError passes through and ends the test.
TIDwma Read(const fs::path& path) {
    TIDwma tag;
    EXPECT_TRUE(tag.ReadFromFile(path));
    return tag;
}

// What a standard reader checks: header size and object count match the objects, and the file
// properties hold the file's real length.
void ExpectConsistentHeader(const Bytes& file) {
    // The header starts at offset 0 with a 16-byte GUID, its 8-byte size at 16 and the 4-byte
    // object count at 24, which makes 30 bytes with the two reserved ones. The end of the last
    // object must therefore equal the stored size exactly.
    std::vector<ObjectAt> objects = Objects(file);
    ASSERT_FALSE(objects.empty());
    EXPECT_EQ(objects.back().offset + objects.back().size, LoadU64(file, 16));
    EXPECT_EQ(LoadU32(file, 24), objects.size());
    // The file's length sits 40 bytes into the file properties: 16 of GUID, 8 of object size and
    // 16 of file ID come before it. It goes stale whenever a save changes the file's length, so a
    // save has to update it.
    if (Has(file, kFileProperties)) {
        EXPECT_EQ(LoadU64(file, Find(file, kFileProperties).offset + 40), file.size());
    }
}

// Writing to the null format makes ffmpeg decode the whole stream and discard the result, and "-v
// error" silences everything but errors. Both the exit code and the printed output are checked,
// because ffmpeg can report damaged packets and still exit with 0.
void ExpectDecodes(const fs::path& path) {
    ProcessResult r = Run({"ffmpeg", "-v", "error", "-i", path.string(), "-f", "null", "-"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "");
}

Bytes Plain() {
    return ReadBytes(Fixture("plain.wma"));
}

} // namespace

TEST(TIDwma, SettersTrimTrailingControlUnitsOnly) {
    struct Case {
        std::u16string input, expected;
    };
    // Trailing units up to U+0020 go, which covers blank, tab, CR, LF, NUL and 0x1F. Leading
    // blanks and a NUL inside the text stay. The inputs holding a NUL are built with an explicit
    // length, since a plain literal would end at the first NUL.
    const Case cases[] = {
        {u"abc", u"abc"},
        {u"  abc \t\r\n", u"  abc"},
        {std::u16string(u"abc\0\x1f", 5), u"abc"},
        {u"x\u3000", u"x\u3000"}, // an ideographic space is text
        {u" \t", u""},
        {std::u16string(u"a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    // This array and the one after it are read with the same index, so an entry added to one needs
    // its partner at the same place in the other.
    void (TIDwma::*setters[])(std::u16string_view) = {
        &TIDwma::SetSDKVersion,  &TIDwma::SetTitle,      &TIDwma::SetAuthor, &TIDwma::SetCopyright,
        &TIDwma::SetDescription, &TIDwma::SetAlbum,      &TIDwma::SetYear,   &TIDwma::SetGenre,
        &TIDwma::SetTrackNumber, &TIDwma::SetUserWebURL, &TIDwma::SetURL,    &TIDwma::SetLyrics,
        &TIDwma::SetEncodedBy,   &TIDwma::SetComposer};
    // Each setter feeds its own field: kAllTexts without Track, in the same order.
    const std::u16string TIDwma::*fields[] = {
        &TIDwma::SDKVersion,  &TIDwma::Title,      &TIDwma::Author, &TIDwma::Copyright,
        &TIDwma::Description, &TIDwma::Album,      &TIDwma::Year,   &TIDwma::Genre,
        &TIDwma::TrackNumber, &TIDwma::UserWebURL, &TIDwma::URL,    &TIDwma::Lyrics,
        &TIDwma::EncodedBy,   &TIDwma::Composer};
    for (std::size_t s = 0; s < std::size(setters); ++s) {
        for (const Case& c : cases) {
            TIDwma tag;
            (tag.*setters[s])(c.input);
            EXPECT_EQ(tag.*fields[s], c.expected) << "setter " << s << " input " << Utf8(c.input);
            // The count includes the field just set, so 1 is the usual result and 0 is right for
            // the input " \t", which trims to nothing.
            int others = 0;
            for (auto field : kAllTexts)
                others += !(tag.*field).empty();
            EXPECT_LE(others, 1) << "setter " << s << " touched another field";
        }
    }
}

// The order matters as well as the names: a save writes the known descriptors in this sequence,
// whatever order the old file had. ExtendedObjectRebuiltKnownFirstThenOthersUnchanged depends on
// it when it expects album, track, year and track number in turn.
TEST(TIDwma, DescriptorNamesInWriteOrder) {
    const std::u16string_view expected[] = {
        u"WM/AlbumTitle", u"WM/EncodedBy",   u"WM/Genre",      u"WM/Lyrics",     u"WM/Track",
        u"WM/Year",       u"WM/URL",         u"WM/UserWebURL", u"WMFSDKVersion", u"WM/TrackNumber",
        u"WM/Composer",   u"WM/AlbumArtist", u"WM/PartOfSet"};
    EXPECT_EQ(DescriptorNames.size(), std::size(expected));
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), DescriptorNames.begin()));
}

TEST(TIDwma, ReadsAnEncodersFile) {
    fs::path path = Fixture("full.wma");
    const Bytes bytes = ReadBytes(path);
    TIDwma tag = Read(path);
    // HeaderSize is the size stored in the file at offset 16, which counts the 30 opening bytes as
    // well as the objects.
    EXPECT_EQ(tag.HeaderSize, static_cast<std::int64_t>(LoadU64(bytes, 16)));
    EXPECT_EQ(Utf8(tag.Title), "忐忑 Song");
    EXPECT_EQ(Utf8(tag.Author), "白云朵");
    EXPECT_EQ(Utf8(tag.Copyright), "(c) 2010");
    // ffmpeg keeps the comment in a "Description" descriptor, a name this object does not know.
    EXPECT_EQ(Utf8(tag.Description), "");
    EXPECT_EQ(Utf8(tag.Album), "夜雪");
    EXPECT_EQ(Utf8(tag.Year), "2010");
    EXPECT_EQ(Utf8(tag.Genre), "Pop");
    EXPECT_EQ(Utf8(tag.TrackNumber), "7");
    // Track and TrackNumber are separate texts, fed by WM/Track and WM/TrackNumber. This file has
    // the second only, so the 7 must not show up in both.
    EXPECT_EQ(Utf8(tag.Track), "");
    EXPECT_EQ(Utf8(tag.Lyrics), "la la la");
    EXPECT_EQ(Utf8(tag.EncodedBy), "Encoder Person");
    EXPECT_EQ(Utf8(tag.URL), "http://example.com/url");
    EXPECT_EQ(Utf8(tag.UserWebURL), "http://example.com/user");
    EXPECT_EQ(Utf8(tag.SDKVersion), "12.0.7601");
}

TEST(TIDwma, FileWithoutSongInformationReadsEmpty) {
    TIDwma tag = Read(Fixture("full.wma"));
    // Without a text from the first file, finding everything empty after the second read would
    // prove nothing.
    ASSERT_FALSE(tag.Album.empty());
    EXPECT_TRUE(tag.ReadFromFile(Fixture("plain.wma"))); // nothing of the first file survives
    ExpectAllEmpty(tag);
}

// Input that is not recognised as ASF gives false from both read and save, with no exception. That
// differs from a recognised header that turns out damaged, which raises EReadError in the tests
// further down.
TEST(TIDwma, NotAnAsfFileAnswersFalse) {
    TempDir dir;
    struct Case {
        std::string name;
        Bytes bytes;
    };
    Bytes notAsf = ReadBytes(Fixture("plain.mp3"));
    // The right GUID followed by zeros, 23 bytes in all: one short of the 24 that the GUID and the
    // header size need together.
    Bytes tiny(kHeader.begin(), kHeader.begin() + 16);
    tiny.resize(23, 0);
    Bytes smallHeader = File({}, {}, 29); // a header size below its own 30 bytes
    const Case cases[] = {{"mp3", notAsf}, {"tiny", tiny}, {"empty", {}}, {"small", smallHeader}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = Write(dir, c.bytes, c.name + ".wma");
        TIDwma tag;
        // A text set beforehand shows that a read answering false still clears the tag, so the
        // previous song's texts cannot be taken for this file's.
        tag.SetTitle(u"stale");
        EXPECT_FALSE(tag.ReadFromFile(path));
        ExpectAllEmpty(tag);
        tag.SetTitle(u"new");
        EXPECT_FALSE(tag.SaveToFile(path));
        EXPECT_EQ(ReadBytes(path), c.bytes);
    }
    // A missing path must stay missing: the save answers false and does not create the file. A
    // folder given as the path is also answered with false.
    TIDwma tag;
    EXPECT_FALSE(tag.ReadFromFile(dir / "missing.wma"));
    EXPECT_EQ(tag.HeaderSize, 0);
    EXPECT_FALSE(tag.SaveToFile(dir / "missing.wma"));
    EXPECT_FALSE(fs::exists(dir / "missing.wma"));
    EXPECT_FALSE(tag.ReadFromFile(dir.path()));
}

// Byte-built headers for the decoding rules no encoder exercises.
TEST(TIDwma, DecodingRules) {
    struct Case {
        std::string name;
        std::vector<Bytes> objects;
        std::u16string TIDwma::*field;
        std::u16string expected;
    };
    // Stored strings normally end in a NUL, and the reader drops the last unit without looking at
    // it. The 8 bytes of "abcd" with no NUL therefore read as "abc". The odd one has 9 bytes:
    // "abc", its NUL and a stray "!". Halving gives 4 whole units, and dropping the last leaves
    // "abc".
    Bytes noNul = Utf16(u"abcd", false);
    Bytes odd = Utf16(u"abc");
    odd.push_back('!');
    const Bytes empty;
    auto cd = [](Bytes t, Bytes a = {}, Bytes c = {}, Bytes d = {}) {
        return ContentDescription({t, a, c, d, Utf16(u"rated")});
    };
    // Each row names the one field it checks. 0xFFFFFFFF becomes "-1" because a type 3 value is
    // taken as a signed 32-bit number. The 40,000-byte value guards the stepping from one
    // descriptor to the next: its length, read as a signed 16-bit number, would be -25,536 and the
    // walk would miss the album that follows.
    const Case cases[] = {
        {"title of just a NUL leaves the others in place",
         {cd(Utf16(u""), Utf16(u"Auth"), Utf16(u"Copy"), Utf16(u"Desc"))},
         &TIDwma::Description,
         u"Desc"},
        {"all lengths 0, the next object follows the lengths",
         {cd({}), ExtendedContent({TextDescriptor(u"WM/Year", u"1999")})},
         &TIDwma::Year,
         u"1999"},
        {"string without NUL loses its last unit", {cd(noNul)}, &TIDwma::Title, u"abc"},
        {"odd length drops the last byte", {cd(odd)}, &TIDwma::Title, u"abc"},
        {"trailing blanks from the file are kept", {cd(Utf16(u"pad  "))}, &TIDwma::Title, u"pad  "},
        {"type 3 track number",
         {ExtendedContent({DwordDescriptor(u"WM/TrackNumber", 7)})},
         &TIDwma::TrackNumber,
         u"7"},
        {"text track number",
         {ExtendedContent({TextDescriptor(u"WM/TrackNumber", u"07")})},
         &TIDwma::TrackNumber,
         u"07"},
        {"type 3 with all bits set is minus one",
         {ExtendedContent({DwordDescriptor(u"WM/TrackNumber", 0xFFFFFFFF)})},
         &TIDwma::TrackNumber,
         u"-1"},
        {"type 3 WM/Track",
         {ExtendedContent(
             {DwordDescriptor(u"WM/Track", 2), DwordDescriptor(u"WM/TrackNumber", 3)})},
         &TIDwma::Track,
         u"2"},
        {"type 3 of another known name is ignored",
         {ExtendedContent({DwordDescriptor(u"WM/Year", 2000)})},
         &TIDwma::Year,
         u""},
        {"names match with their letter case",
         {ExtendedContent({TextDescriptor(u"wm/albumtitle", u"no"), TextDescriptor(u"Other", u"no"),
                           TextDescriptor(u"WM/AlbumTitle", u"yes")})},
         &TIDwma::Album,
         u"yes"},
        {"known name with an empty value is passed over",
         {ExtendedContent(
             {TextDescriptor(u"WM/Genre", u"Rock"), Descriptor(u"WM/Genre", 0, empty)})},
         &TIDwma::Genre,
         u"Rock"},
        {"the later of two descriptors wins",
         {ExtendedContent(
             {TextDescriptor(u"WM/Genre", u"Rock"), TextDescriptor(u"WM/Genre", u"Jazz")})},
         &TIDwma::Genre,
         u"Jazz"},
        {"other value types are read as text",
         {ExtendedContent({Descriptor(u"WM/Year", 1, Utf16(u"1980"))})},
         &TIDwma::Year,
         u"1980"},
        {"a value of 40,000 bytes is stepped over whole",
         {ExtendedContent({Descriptor(u"Big", 1, Bytes(40000, 0x41)),
                           TextDescriptor(u"WM/AlbumTitle", u"after")})},
         &TIDwma::Album,
         u"after"},
        {"a later content description overwrites",
         {cd(Utf16(u"one")), cd(Utf16(u"two"))},
         &TIDwma::Title,
         u"two"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIDwma tag = Read(Write(dir, File(c.objects)));
        EXPECT_EQ(Utf8(tag.*c.field), Utf8(c.expected));
    }
}

// A save walks the old header before writing, so damage that stops a read has to stop the save
// with the same error and leave the file as it was.
TEST(TIDwma, MalformedHeadersEndTheWalkWithAReadError) {
    Bytes cd = ContentDescription({Utf16(u"T"), {}, {}, {}, {}});
    Bytes truncatedExt = ExtendedContent({TextDescriptor(u"WM/Year", u"2000")});
    truncatedExt.resize(truncatedExt.size() - 3);
    // The object's size field starts at byte 16, and its low byte is set to the shortened length:
    // 26 bytes of object opening and count plus a 32-byte descriptor, less 3, is 55. The object
    // then fits the header, and only the check inside the descriptor can notice the cut.
    Bytes shortSize = truncatedExt;
    shortSize[16] = static_cast<std::uint8_t>(shortSize.size()); // consistent size, short body
    Bytes overrun = ExtendedContent({Descriptor(u"X", 0, Bytes(10, 1))});
    // The value is the last 10 bytes and its 2-byte length stands just before, so the index size -
    // 12 is the low byte of that length. It changes from 10 to 255.
    overrun[overrun.size() - 12] = 0xFF; // value length now runs past the object
    Bytes cdOverrun = cd;
    // Byte 24 is the low byte of the title's length, the first of the five. The title starts at 34
    // in an object of 38 bytes, so a length of 240 would end at 274. The case adds 300 bytes of
    // padding after it, so those bytes exist in the header and only the object's own end can rule
    // them out.
    cdOverrun[24] = 0xF0; // the title's length runs past the object, into the next one
    struct Case {
        std::string name;
        Bytes file;
    };
    // The size near 2^64 is there for overflow. The padding object starts at 68, after the 30-byte
    // opening and the 38-byte description, and 68 + (2^64 - 5) wraps to 63, which looks as if it
    // lies within the header. Comparing the size with the bytes that remain avoids the wrapped
    // sum.
    const Case cases[] = {
        {"object size 0", File({cd, Object(kPadding, {}, 0)})},
        {"object size below 24", File({cd, Object(kPadding, Bytes(8, 0), 23)})},
        {"object past the header's end", File({cd, Object(kPadding, Bytes(8, 0), 100)})},
        {"header larger than the file", File({cd}, {}, 5000)},
        {"descriptor cut off", File({cd, shortSize})},
        {"value length past its object", File({cd, overrun})},
        {"object size near 2^64", File({cd, Object(kPadding, {}, ~0ull - 4)})},
        // The save does not copy the old content description, but it must refuse it as a read
        // does, or it would rewrite a header that reading rejects.
        {"content description string past its object",
         File({cdOverrun, Object(kPadding, Bytes(300, 0))})},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = Write(dir, c.file);
        TIDwma tag;
        // Written out instead of using EXPECT_THROW because the message is checked as well as the
        // type.
        try {
            tag.ReadFromFile(path);
            ADD_FAILURE() << "no error raised";
        } catch (const EReadError& e) {
            EXPECT_STREQ(e.what(), "Stream read error");
        }
        // The save walks the same header and never rewrites the file.
        tag.SetTitle(u"new");
        EXPECT_THROW(tag.SaveToFile(path), EReadError);
        EXPECT_EQ(ReadBytes(path), c.file);
        // The original alone in the folder shows that the refused save left no temporary file.
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"t.wma"});
    }
}

// A header cut off inside its 30-byte opening (24 to 29 bytes): a read error for the read as for
// the save, not a WMA file with empty texts that cannot be saved.
TEST(TIDwma, FileEndingInsideTheOpening) {
    TempDir dir;
    // With 24 bytes the GUID and size are complete, so the file counts as ASF and the missing rest
    // is an error. At 23 bytes it is still answered with false, as NotAnAsfFileAnswersFalse shows.
    for (std::size_t size = 24; size < 30; ++size) {
        SCOPED_TRACE(size);
        const Bytes cut = Slice(File({}), 0, size);
        fs::path path = Write(dir, cut);
        TIDwma tag;
        EXPECT_THROW(tag.ReadFromFile(path), EReadError);
        EXPECT_THROW(tag.SaveToFile(path), EReadError);
        EXPECT_EQ(ReadBytes(path), cut);
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"t.wma"});
    }
}

TEST(TIDwma, UnreadableFileRaisesAnOpenErrorNamingIt) {
    TempDir dir;
    fs::path path = CopyFixture("full.wma", dir, "locked.wma");
    // Others may list and enter the folder, so the child can reach the file and is stopped by the
    // file's own permissions. Were the folder closed, the error would come from the path instead.
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    int rc = InChildAsNobody([&] {
        TIDwma tag;
        // The child hands its findings back as a number: one point each for the read and the save,
        // given only if the message has both the path and the system's reason. Hence the 2
        // expected below.
        int result = 0;
        for (bool save : {false, true}) {
            try {
                save ? tag.SaveToFile(path) : tag.ReadFromFile(path);
            } catch (const EFOpenError& e) {
                std::string what = e.what();
                if (what.find(path.string()) != std::string::npos &&
                    what.find("Permission denied") != std::string::npos)
                    ++result;
            }
        }
        return result;
    });
    if (rc == -2)
        GTEST_SKIP() << "needs root to switch to another user";
    EXPECT_EQ(rc, 2);
}

TEST(TIDwma, SaveRoundTripsEveryTextAndKeepsTheRest) {
    TempDir dir;
    fs::path path = CopyFixture("full.wma", dir, "song.wma");
    const Bytes before = ReadBytes(path);
    const std::uint64_t oldHeader = LoadU64(before, 16);

    TIDwma tag = Read(path);
    // The note lies outside the 16-bit range and takes two UTF-16 units, so this also checks that
    // a surrogate pair survives the save.
    tag.SetTitle(u"新的标题 \U0001F3B5");
    tag.SetAuthor(u"Author");
    tag.SetCopyright(u"");
    tag.SetDescription(u"Line one\r\nline two");
    tag.SetAlbum(u"Album");
    tag.SetYear(u"2024");
    tag.SetGenre(u"Jazz");
    tag.SetTrackNumber(u"12");
    tag.SetUserWebURL(u"");
    tag.SetURL(u"https://example.org/");
    // The longest text a save accepts: 16382 units and the NUL make 32,766 bytes. One unit more is
    // refused, see TextOverTheLimitRaisesAndLeavesTheFile.
    tag.SetLyrics(std::u16string(16382, u'l'));
    tag.SetEncodedBy(u"Me");
    tag.SetSDKVersion(u"1.0");
    tag.SetComposer(u"作曲家 Composer");
    ASSERT_TRUE(tag.SaveToFile(path));
    EXPECT_EQ(tag.HeaderSize, static_cast<std::int64_t>(oldHeader)); // the old header's size

    const Bytes after = ReadBytes(path);
    TIDwma back = Read(path);
    ExpectSameTexts(back, tag);
    ExpectConsistentHeader(after);
    // Everything after the header is the old file's, byte for byte.
    const std::uint64_t newHeader = LoadU64(after, 16);
    EXPECT_TRUE(std::equal(before.begin() + static_cast<std::ptrdiff_t>(oldHeader), before.end(),
                           after.begin() + static_cast<std::ptrdiff_t>(newHeader), after.end()));
    // The content description comes first; the descriptor this object does not know survives.
    EXPECT_EQ(Objects(after).front().guid, kContentDescription);
    ObjectAt ext = Find(after, kExtendedContent);
    // The whole descriptor is searched for, with its name, type and lengths, and only within the
    // extended content object. A match elsewhere in the file would not count, and a failed search
    // returns the end of that range.
    Bytes custom = Descriptor(u"Custom/Thing", 0, Utf16(u"kept as it is"));
    EXPECT_NE(std::search(after.begin() + static_cast<std::ptrdiff_t>(ext.offset),
                          after.begin() + static_cast<std::ptrdiff_t>(ext.offset + ext.size),
                          custom.begin(), custom.end()),
              after.begin() + static_cast<std::ptrdiff_t>(ext.offset + ext.size));

    // An independent reader agrees, and the audio still decodes.
    TagLib::ASF::File peer(path.c_str());
    ASSERT_TRUE(peer.isValid());
    TagLib::ASF::Tag* t = peer.tag();
    EXPECT_EQ(t->title().to8Bit(true), Utf8(tag.Title));
    EXPECT_EQ(t->artist().to8Bit(true), "Author");
    EXPECT_EQ(t->album().to8Bit(true), "Album");
    EXPECT_EQ(t->genre().to8Bit(true), "Jazz");
    EXPECT_EQ(t->year(), 2024u);
    EXPECT_EQ(t->track(), 12u);
    EXPECT_EQ(t->copyright().to8Bit(true), "");
    EXPECT_EQ(t->comment().to8Bit(true), "Line one\r\nline two");
    EXPECT_EQ(t->attribute("WM/Lyrics").front().toString().size(), 16382u);
    EXPECT_EQ(t->attribute("Custom/Thing").front().toString().to8Bit(true), "kept as it is");
    EXPECT_FALSE(t->contains("WM/UserWebURL"));
    EXPECT_EQ(t->attribute("WM/Composer").front().toString().to8Bit(true), "作曲家 Composer");
    ExpectDecodes(path);

    // Saving the same texts again gives the same bytes.
    TIDwma again = Read(path);
    ASSERT_TRUE(again.SaveToFile(path));
    EXPECT_EQ(ReadBytes(path), after);
}

// A header that must grow gets 4 KB of padding; a later save that fits the room is one write
// in place: same file, same size, hard links and extended attributes kept. One that outgrows
// the room goes through a new file, with new padding.
TEST(TIDwma, InPlaceWhenItFitsElseReplaced) {
    TempDir dir;
    const fs::path path = CopyFixture("full.wma", dir, "p.wma");
    TIDwma tag = Read(path);
    tag.SetAuthor(u"First save");
    ASSERT_TRUE(tag.SaveToFile(path));
    const Bytes first = ReadBytes(path);
    ASSERT_TRUE(Has(first, kPadding));
    EXPECT_EQ(Find(first, kPadding).size, 4096u);
    // The second name and the attribute make the kind of write visible. Putting a new file in
    // place of the old would leave link.wma with the old bytes and give path another inode number.
    fs::create_hard_link(path, dir / "link.wma");
    ASSERT_EQ(::setxattr(path.c_str(), "user.mark", "1", 1, 0), 0);
    struct stat st {};
    ::stat(path.c_str(), &st);

    // The artist grows by 17 units and the lyrics go from 8 to 500, so the header needs 34 + 984 =
    // 1018 bytes more. That fits in the 4096 bytes of padding, and the file keeps its size.
    tag.SetAuthor(u"A second, longer artist 第二次");
    tag.SetLyrics(std::u16string(500, u'l'));
    ASSERT_TRUE(tag.SaveToFile(path));
    const Bytes second = ReadBytes(path);
    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(after.st_ino, st.st_ino);
    EXPECT_EQ(second.size(), first.size());
    EXPECT_EQ(ReadBytes(dir / "link.wma"), second); // the other name sees the save
    char mark = 0;
    EXPECT_EQ(::getxattr(path.c_str(), "user.mark", &mark, 1), 1);
    EXPECT_EQ(Slice(second, LoadU64(second, 16), second.size() - LoadU64(second, 16)),
              Slice(first, LoadU64(first, 16), first.size() - LoadU64(first, 16))); // audio
    ExpectConsistentHeader(second);
    ExpectDecodes(path);
    EXPECT_EQ(Utf8(Read(path).Author), "A second, longer artist 第二次");

    // These lyrics take 10,002 bytes against 1,002 before. The extra 9,000 exceed the roughly
    // 3,000 bytes of padding still left, so the file has to grow.
    tag.SetLyrics(std::u16string(5000, u'L')); // past the room
    ASSERT_TRUE(tag.SaveToFile(path));
    const Bytes third = ReadBytes(path);
    EXPECT_GT(third.size(), second.size());
    EXPECT_EQ(Find(third, kPadding).size, 4096u);
    ExpectConsistentHeader(third);
    ExpectDecodes(path);
    EXPECT_EQ(Read(path).Lyrics, std::u16string(5000, u'L'));
}

TEST(TIDwma, ContentDescriptionLayout) {
    TempDir dir;
    fs::path path = Write(dir, Plain());
    TIDwma tag;
    tag.SetTitle(u"abc");
    ASSERT_TRUE(tag.SaveToFile(path));
    Bytes after = ReadBytes(path);
    // The first ten bytes are five 2-byte lengths, and the first is 8: three letters and a NUL at
    // two bytes each. With the 24 bytes of GUID and size that makes 24 + 10 + 8 = 42. The object
    // sits at offset 30, right behind the header's opening.
    Bytes expected =
        Object(kContentDescription, {8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0, 0, 0});
    ASSERT_EQ(expected.size(), 42u);
    EXPECT_EQ(Slice(after, 30, 42), expected);

    // An empty title is stored as length 0, not as a lone NUL of length 2, so the object shrinks
    // to 24 + 10 = 34 bytes.
    tag.SetTitle(u"");
    ASSERT_TRUE(tag.SaveToFile(path));
    after = ReadBytes(path);
    EXPECT_EQ(Slice(after, 30, 34), Object(kContentDescription, Bytes(10, 0)));
    // Not added twice; the other new object is the padding the first save left.
    EXPECT_EQ(Objects(after).size(), Objects(Plain()).size() + 2);
}

// A header without either object gets a content description and nothing else; the texts only
// the extended object could carry are not stored, and the save still succeeds.
TEST(TIDwma, HeaderWithoutSongObjects) {
    TempDir dir;
    const Bytes before = Plain();
    fs::path path = Write(dir, before);
    // This tag has never read the file. The save takes what it has to keep from the file itself,
    // not from an earlier read.
    TIDwma tag;
    tag.SetTitle(u"T");
    tag.SetAlbum(u"Album");
    ASSERT_TRUE(tag.SaveToFile(path));
    Bytes after = ReadBytes(path);
    // The content description, an extended one for the album (a descriptor of 46 bytes), and
    // 4 KB of padding.
    EXPECT_EQ(LoadU64(after, 16), LoadU64(before, 16) + 38 + 26 + 46 + 4096);
    // The sizes add up as follows. The content description is 24 + 10 + 4 for "T" and its NUL, the
    // extended object opens with 24 + 2 for its count, and the album's descriptor is 2 + 28 for
    // the name, 2 for the type and 2 + 12 for the value.
    EXPECT_EQ(LoadU32(after, 24), LoadU32(before, 24) + 3);
    EXPECT_TRUE(Has(after, kExtendedContent));
    ExpectConsistentHeader(after);
    TIDwma back = Read(path);
    EXPECT_EQ(Utf8(back.Title), "T");
    EXPECT_EQ(Utf8(back.Album), "Album"); // kept, not dropped for want of an object to hold it
    TagLib::ASF::File peer(path.c_str(), false);
    EXPECT_EQ(peer.tag()->album().to8Bit(true), "Album");
    ExpectDecodes(path);
}

// The old object mixes known and unknown names and stores both track numbers as type 3. The
// expected result is compared byte for byte, so it fixes the order, the count and the change of
// those numbers to text.
TEST(TIDwma, ExtendedObjectRebuiltKnownFirstThenOthersUnchanged) {
    const Bytes other = Descriptor(u"Other/Name", 1, Bytes{1, 2, 3, 4, 5});
    const Bytes dword = DwordDescriptor(u"Other/Dword", 42);
    const Bytes big = Descriptor(u"Other/Big", 1, Bytes(40000, 0x5A));
    TempDir dir;
    fs::path path = Write(dir, WithObjects(Plain(), {ExtendedContent({
                                                        TextDescriptor(u"WM/AlbumTitle", u"Old"),
                                                        other,
                                                        DwordDescriptor(u"WM/TrackNumber", 5),
                                                        DwordDescriptor(u"WM/Track", 4),
                                                        Descriptor(u"Other/Empty", 0, {}),
                                                        dword,
                                                        big,
                                                    })}));
    TIDwma tag = Read(path);
    EXPECT_EQ(Utf8(tag.TrackNumber), "5");
    EXPECT_EQ(Utf8(tag.Track), "4");
    tag.SetAlbum(u"X");
    tag.SetYear(u"1999");
    ASSERT_TRUE(tag.SaveToFile(path));

    Bytes after = ReadBytes(path);
    ExpectConsistentHeader(after);
    ObjectAt ext = Find(after, kExtendedContent);
    Bytes expectedBody;
    // Still 7, though not the same seven: Other/Empty, which has no value, is dropped, and the new
    // WM/Year takes its place in the count.
    U16(expectedBody, 7);
    for (const Bytes& d : {TextDescriptor(u"WM/AlbumTitle", u"X"),
                           TextDescriptor(u"WM/Track", u"4"), TextDescriptor(u"WM/Year", u"1999"),
                           TextDescriptor(u"WM/TrackNumber", u"5"), other, dword, big})
        Append(expectedBody, d);
    EXPECT_EQ(Slice(after, ext.offset, ext.size), Object(kExtendedContent, expectedBody));
    EXPECT_EQ(TextDescriptor(u"WM/AlbumTitle", u"X").size(), 38u);

    // Read back, the numbers now come from text descriptors with the same texts.
    TIDwma back = Read(path);
    ExpectSameTexts(back, tag);
    ExpectDecodes(path);

    // Clearing a field removes its descriptor.
    back.SetAlbum(u"");
    ASSERT_TRUE(back.SaveToFile(path));
    TagLib::ASF::File peer(path.c_str());
    ASSERT_TRUE(peer.isValid());
    EXPECT_FALSE(peer.tag()->contains("WM/AlbumTitle"));
    EXPECT_EQ(peer.tag()->attribute("Other/Big").front().toByteVector().size(), 40000u);
}

TEST(TIDwma, TextOverTheLimitRaisesAndLeavesTheFile) {
    TempDir dir;
    fs::path path = CopyFixture("full.wma", dir, "t.wma");
    const Bytes before = ReadBytes(path);
    // One text from each home: the lyrics are a descriptor in the extended object, the title a
    // string in the content description. The limit has to hold for both.
    for (auto [set, field] : {std::pair{&TIDwma::SetLyrics, songtidy::tags::Field::Lyrics},
                              std::pair{&TIDwma::SetTitle, songtidy::tags::Field::Title}}) {
        // A fresh read for each pair, so that only one text is too long and the error can name
        // only that field.
        TIDwma tag = Read(path);
        (tag.*set)(std::u16string(16383, u'x'));
        try {
            tag.SaveToFile(path);
            ADD_FAILURE() << "no error raised";
        } catch (const ETextTooLong& e) { // the field and its limit, for the faces to name
            EXPECT_EQ(e.reason.field, field);
            EXPECT_EQ(e.reason.limit, 16382u);
            EXPECT_FALSE(e.reason.bytes);
        }
        EXPECT_EQ(ReadBytes(path), before);
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"t.wma"});
    }
}

TEST(TIDwma, SaveKeepsPermissionsAndLinks) {
    TempDir dir;
    fs::path real = CopyFixture("full.wma", dir, "real.wma");
    // Group read without any right for others is an unusual mode, so a replacement file created
    // with common default permissions would be noticed.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("real.wma", dir / "link.wma");
    TIDwma tag = Read(dir / "link.wma");
    tag.SetAlbum(u"Through the link");
    ASSERT_TRUE(tag.SaveToFile(dir / "link.wma"));
    // A save that put its new file at the path it was given would turn the link into an ordinary
    // file and leave real.wma with the old album. It has to follow the link first.
    EXPECT_TRUE(fs::is_symlink(dir / "link.wma"));
    EXPECT_EQ(fs::read_symlink(dir / "link.wma"), "real.wma");
    EXPECT_EQ(Utf8(Read(real).Album), "Through the link");
    EXPECT_EQ(fs::status(real).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"link.wma", "real.wma"}));
}

// Replacing a file by renaming needs write permission on the folder only, so in an open folder it
// would succeed even for a file the user may not write. The save has to respect the file's own
// permission, and it answers false instead of raising an error.
TEST(TIDwma, FileTheUserMayNotWriteIsLeftAlone) {
    TempDir dir;
    // The folder is open to everyone, so only the file's own permission stops the save.
    fs::permissions(dir.path(), fs::perms::all);
    fs::path path = CopyFixture("full.wma", dir, "theirs.wma");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    const Bytes before = ReadBytes(path);
    int rc = InChildAsNobody([&] {
        TIDwma tag;
        tag.ReadFromFile(path);
        tag.SetAlbum(u"changed");
        return tag.SaveToFile(path) ? 1 : 0;
    });
    if (rc == -2)
        GTEST_SKIP() << "needs root to switch to another user";
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"theirs.wma"});
}

// The disk fills (here: the process may not write a file that large) in the middle of the save.
TEST(TIDwma, SaveFailingPartWayLeavesTheOriginal) {
    TempDir dir;
    fs::path path = CopyFixture("full.wma", dir, "t.wma");
    const Bytes before = ReadBytes(path);
    // The limit of 100 bytes stops the write almost at once, inside the header, and half the
    // file's length stops it later on. In both cases the save must answer false, keep the original
    // bytes and clear away whatever it had begun to write.
    for (std::uint64_t limit : {std::uint64_t{100}, std::uint64_t{before.size() / 2}}) {
        int rc = InChildWithFileSizeLimit(limit, [&] {
            TIDwma tag;
            tag.ReadFromFile(path);
            tag.SetTitle(u"A longer title than before");
            return tag.SaveToFile(path) ? 1 : 0;
        });
        EXPECT_EQ(rc, 0) << "limit " << limit;
        EXPECT_EQ(ReadBytes(path), before);
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"t.wma"});
    }
}
