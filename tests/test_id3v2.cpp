// The ID3v2 unit on real files: tags written by ffmpeg and by TagLib (Latin-1 frames holding
// GBK bytes, pictures, v2.3 and v2.4), read back after each save by TagLib and ffprobe.

#include "FileIO.h"
#include "Id3v2Files.h"
#include "Id3v2Frames.h"
#include "TId3v2Tag.h"
#include "TMp3Tag.h"
#include "TestSupport.h"
#include "Utf.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string kGbkName = "\xB2\xCC\xB4\xBE\xBC\xD1"; // 蔡淳佳 in GBK

std::uint64_t TagTotal(const Bytes& file) {
    return 10 + ((std::uint64_t{file[6]} << 21) | (std::uint64_t{file[7]} << 14) |
                 (std::uint64_t{file[8]} << 7) | file[9]);
}

Bytes AfterTag(const Bytes& file) {
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(TagTotal(file)), file.end());
}

std::string Field(const TID3v2& tag, Id3v2Field f) {
    return Utf8(tag.Field(f).text);
}

TID3v2::Texts Only(Id3v2Field f, const std::u16string& text) {
    TID3v2::Texts texts;
    texts[static_cast<std::size_t>(f)] = text;
    return texts;
}

} // namespace

// ffmpeg's tags, v2.3 and v2.4, with and without a trailer.
TEST(TID3v2, ReadsFfmpegTags) {
    TempDir dir;
    for (int version : {3, 4}) {
        for (bool id3v1 : {false, true}) {
            SCOPED_TRACE(std::to_string(version) + (id3v1 ? " + v1" : ""));
            const fs::path path = MakeMp3(dir, "f.mp3", version, id3v1,
                                          {"title=忐忑", "artist=龚琳娜", "album=Album",
                                           "date=2010", "track=3/12", "genre=Pop"});
            TID3v2 tag;
            ASSERT_TRUE(tag.ReadFromFile(path));
            EXPECT_TRUE(tag.HasTag);
            EXPECT_EQ(tag.MajorVersion, version);
            EXPECT_EQ(Field(tag, Id3v2Field::Title), "忐忑");
            EXPECT_EQ(Field(tag, Id3v2Field::Artist), "龚琳娜");
            EXPECT_EQ(Field(tag, Id3v2Field::Album), "Album");
            EXPECT_EQ(Field(tag, Id3v2Field::Year), "2010");
            EXPECT_EQ(Field(tag, Id3v2Field::Track), "3/12");
            EXPECT_EQ(Field(tag, Id3v2Field::Genre), "Pop");
            TIDmp3 trailer; // its read tells whether an ID3v2 tag is worth looking for
            ASSERT_TRUE(trailer.ReadFromFile(path));
            EXPECT_TRUE(trailer.StartsWithId3v2);
        }
    }
    const fs::path bare = MakeMp3(dir, "bare.mp3", 0, true, {"title=x"});
    TID3v2 none;
    ASSERT_TRUE(none.ReadFromFile(bare));
    EXPECT_FALSE(none.HasTag);
    TIDmp3 trailer;
    ASSERT_TRUE(trailer.ReadFromFile(bare));
    EXPECT_FALSE(trailer.StartsWithId3v2);
}

// What the tag says of a frame's text: a Latin-1 frame hands its bytes up as they are (their
// real encoding is decided above the tag unit), a Unicode one its text.
TEST(TID3v2, FrameTextsAsStored) {
    struct Case {
        std::string name;
        int version;
        std::string latin1;  // a Latin-1 frame's bytes, or
        std::u16string text; // a Unicode frame's text
        std::string shown;
        bool latin1Bytes; // listed among the tag's Latin-1 texts
    };
    const Case cases[] = {
        {"ASCII", 3, "Hello", u"", "Hello", false},
        {"GBK in Latin-1", 3, kGbkName, u"", "²Ì´¾¼Ñ", true},
        {"real Latin-1 accents", 3, "Beyonc\xE9 Caf\xE9", u"", "Beyoncé Café", true},
        {"UTF-16", 3, "", u"歌 \U0001F3B5", "歌 \U0001F3B5", false},
        {"UTF-8 in v2.4", 4, "", u"歌", "歌", false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = MakeMp3(dir, "d.mp3", c.version, false);
        if (c.text.empty())
            WriteFrames(path, c.version, {{"TPE1", c.latin1}});
        else
            WriteFrames(path, c.version, {}, {{"TPE1", c.text}});
        TID3v2 tag;
        ASSERT_TRUE(tag.ReadFromFile(path));
        EXPECT_EQ(Field(tag, Id3v2Field::Artist), c.shown);
        EXPECT_EQ(tag.Field(Id3v2Field::Artist).latin1, !c.latin1.empty());
        EXPECT_EQ(tag.Field(Id3v2Field::Artist).bytes, c.latin1);
        ASSERT_EQ(tag.Latin1Texts.size(), c.latin1Bytes ? 1u : 0u);
        if (c.latin1Bytes) {
            EXPECT_EQ(tag.Latin1Texts[0].id, "TPE1");
            EXPECT_EQ(tag.Latin1Texts[0].bytes, c.latin1);
        }
    }
}

// A save writes the texts it is given as Unicode and keeps every other frame's bytes (a Latin-1
// frame of GBK bytes included: no guess of its encoding is written), the picture and the audio;
// only a repair rewrites such a frame.
TEST(TID3v2, SaveWritesUnicodeAndKeepsTheRest) {
    TempDir dir;
    const std::string picture(30000, '\x5A');
    for (int version : {3, 4}) {
        SCOPED_TRACE(version);
        const fs::path path =
            MakeMp3(dir, "s.mp3", version, true, {"title=Old", "album=专辑", "TXXX=keep=me"});
        WriteFrames(path, version, {{"TPE1", kGbkName}}, {}, picture);
        const Bytes before = ReadBytes(path);

        TID3v2 tag;
        ASSERT_TRUE(tag.SaveToFile(path, Only(Id3v2Field::Title, u"新 Title"), false));
        const Bytes after = ReadBytes(path);
        EXPECT_EQ(AfterTag(after), AfterTag(before)); // the audio and the trailer, unchanged

        TagLib::MPEG::File peer(path.c_str(), false);
        TagLib::ID3v2::Tag* t = peer.ID3v2Tag();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->header()->majorVersion(), static_cast<unsigned>(version));
        EXPECT_EQ(t->title().to8Bit(true), "新 Title");
        EXPECT_EQ(t->artist().to8Bit(false), kGbkName); // as it was, Latin-1
        EXPECT_EQ(
            dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(t->frameList("TPE1").front())
                ->textEncoding(),
            TagLib::String::Latin1);
        EXPECT_EQ(t->album().to8Bit(true), "专辑");
        for (const char* id : {"TIT2"}) {
            auto* f =
                dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(t->frameList(id).front());
            EXPECT_EQ(f->textEncoding(),
                      version == 4 ? TagLib::String::UTF8 : TagLib::String::UTF16)
                << id;
        }
        auto* pic =
            dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(t->frameList("APIC").front());
        ASSERT_NE(pic, nullptr);
        EXPECT_EQ(std::string(pic->picture().data(), pic->picture().size()), picture);
        EXPECT_FALSE(t->frameList("TXXX").isEmpty());
        std::vector<std::string> order;
        for (TagLib::ID3v2::Frame* f : t->frameList())
            order.emplace_back(f->frameID().data(), 4);
        EXPECT_LT(std::find(order.begin(), order.end(), "TIT2"),
                  std::find(order.begin(), order.end(), "APIC"));

        ProcessResult probe =
            testing_support::Run({"ffprobe", "-v", "quiet", "-show_entries", "format_tags=title",
                                  "-of", "default=nw=1:nk=1", path.string()});
        EXPECT_EQ(probe.output, "新 Title\n");
        TID3v2 back;
        ASSERT_TRUE(back.ReadFromFile(path));
        EXPECT_EQ(Field(back, Id3v2Field::Title), "新 Title");
        EXPECT_EQ(back.Field(Id3v2Field::Artist).bytes, kGbkName);
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"s.mp3"});

        // The title kept its place before the picture, so a title of the same length changes
        // only its own frame's bytes.
        ASSERT_TRUE(tag.SaveToFile(path, Only(Id3v2Field::Title, u"旧 Title"), false));
        const Bytes again = ReadBytes(path);
        ASSERT_EQ(again.size(), after.size());
        const auto first = std::mismatch(again.begin(), again.end(), after.begin()).first;
        const auto last = std::mismatch(again.rbegin(), again.rend(), after.rbegin()).first;
        EXPECT_LE(again.rend() - last - (first - again.begin()), 4);
        fs::remove(path);
    }
}

// A tag that fits the old one's room is written in place: same file, same size, links kept.
// One that does not goes through a new file, with padding for the next save.
TEST(TID3v2, InPlaceWhenItFitsElseReplaced) {
    TempDir dir;
    const fs::path path = MakeMp3(dir, "p.mp3", 3, true, {"title=Short"});
    WriteFrames(path, 3, {}, {{"TALB", u"padding comes with TagLib's save"}});
    fs::create_hard_link(path, dir / "link.mp3");
    struct stat st {};
    ::stat(path.c_str(), &st);
    const auto size = fs::file_size(path);
    TID3v2 tag;
    ASSERT_TRUE(tag.SaveToFile(path, Only(Id3v2Field::Title, u"Longer title"), false));
    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(after.st_ino, st.st_ino);
    EXPECT_EQ(fs::file_size(path), size);
    EXPECT_EQ(ReadBytes(dir / "link.mp3"), ReadBytes(path)); // the other name sees the save

    const Bytes before = ReadBytes(path);
    ASSERT_TRUE(tag.SaveToFile(path, Only(Id3v2Field::Comment, std::u16string(3000, u'c')), false));
    const Bytes grown = ReadBytes(path);
    EXPECT_GT(grown.size(), before.size());
    EXPECT_EQ(AfterTag(grown), AfterTag(before));
    TID3v2 back;
    ASSERT_TRUE(back.ReadFromFile(path));
    EXPECT_EQ(Field(back, Id3v2Field::Title), "Longer title");
    EXPECT_EQ(back.Field(Id3v2Field::Comment).text.size(), 3000u);
}

// Saved through a symbolic link, in place or by a new file, the link stays a link to the file
// that was saved.
TEST(TID3v2, SavedThroughALink) {
    TempDir dir;
    const fs::path path = MakeMp3(dir, "real.mp3", 3, true, {"title=Short"});
    fs::create_symlink("real.mp3", dir / "link.mp3");
    TID3v2 tag;
    for (const std::u16string& comment : {std::u16string(u"fits"), std::u16string(3000, u'c')}) {
        ASSERT_TRUE(tag.SaveToFile(dir / "link.mp3", Only(Id3v2Field::Comment, comment), false));
        EXPECT_TRUE(fs::is_symlink(dir / "link.mp3"));
        TID3v2 back;
        ASSERT_TRUE(back.ReadFromFile(path));
        EXPECT_EQ(back.Field(Id3v2Field::Comment).text, comment);
    }
}

// A file without a tag keeps its bytes unless asked to get one.
TEST(TID3v2, NoTagAddedUnlessAsked) {
    TempDir dir;
    const fs::path path = MakeMp3(dir, "n.mp3", 0, true, {"title=x"});
    const Bytes before = ReadBytes(path);
    TID3v2 tag;
    ASSERT_TRUE(tag.SaveToFile(path, Only(Id3v2Field::Title, u"T"), false));
    EXPECT_EQ(ReadBytes(path), before);
    ASSERT_TRUE(tag.SaveToFile(path, Only(Id3v2Field::Title, u"歌"), true));
    const Bytes after = ReadBytes(path);
    EXPECT_EQ(AfterTag(after), before);
    TID3v2 back;
    ASSERT_TRUE(back.ReadFromFile(path));
    EXPECT_EQ(back.MajorVersion, 3);
    EXPECT_EQ(Field(back, Id3v2Field::Title), "歌");
}

// Broken tags give a clear error and are never rewritten; odd but valid ones read.
TEST(TID3v2, BadTags) {
    TempDir dir;
    const Bytes audio = ReadBytes(Fixture("plain.mp3"));
    auto tagged = [&](Bytes tag) {
        tag.insert(tag.end(), audio.begin(), audio.end());
        return tag;
    };
    auto header = [](int version, std::uint32_t size) {
        return Bytes{'I',
                     'D',
                     '3',
                     static_cast<std::uint8_t>(version),
                     0,
                     0,
                     static_cast<std::uint8_t>((size >> 21) & 0x7F),
                     static_cast<std::uint8_t>((size >> 14) & 0x7F),
                     static_cast<std::uint8_t>((size >> 7) & 0x7F),
                     static_cast<std::uint8_t>(size & 0x7F)};
    };
    Bytes badSynchsafe = header(3, 100);
    badSynchsafe[8] = 0x80;
    // More frames than any real tag (TagLib would take seconds and gigabytes for millions).
    const std::string tiny("PRIV\0\0\0\x01\0\0x", 11);
    Bytes manyFrames = header(3, 100001 * 11);
    for (int i = 0; i < 100001; ++i)
        manyFrames.insert(manyFrames.end(), tiny.begin(), tiny.end());
    const Bytes broken[] = {tagged(header(3, 255u << 20) /* 255 MB in a small file */),
                            tagged(badSynchsafe), tagged(header(5, 10)), tagged(manyFrames)};
    for (const Bytes& file : broken) {
        WriteBytes(dir / "b.mp3", file);
        TID3v2 tag;
        EXPECT_THROW(tag.ReadFromFile(dir / "b.mp3"), EStreamError);
        EXPECT_THROW(tag.SaveToFile(dir / "b.mp3", Only(Id3v2Field::Title, u"x"), true),
                     EStreamError);
        EXPECT_EQ(ReadBytes(dir / "b.mp3"), file);
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"b.mp3"});
    }

    // Only padding; a zero-size frame; a v2.2 tag; each reads, and a save writes a good tag.
    Bytes padding = header(3, 64);
    padding.resize(padding.size() + 64, 0);
    Bytes zeroFrame = header(3, 40);
    for (char c : std::string("TIT2\0\0\0\0\0\0", 10))
        zeroFrame.push_back(static_cast<std::uint8_t>(c));
    zeroFrame.resize(10 + 40, 0);
    Bytes v22 = header(2, 30);
    for (char c : std::string("TT2\0\0\x04\0Hi!", 10))
        v22.push_back(static_cast<std::uint8_t>(c));
    v22.resize(10 + 30, 0);
    const std::pair<Bytes, std::string> odd[] = {{padding, ""}, {zeroFrame, ""}, {v22, "Hi!"}};
    for (const auto& [tag, title] : odd) {
        WriteBytes(dir / "o.mp3", tagged(tag));
        TID3v2 read;
        ASSERT_TRUE(read.ReadFromFile(dir / "o.mp3"));
        EXPECT_TRUE(read.HasTag);
        EXPECT_EQ(Field(read, Id3v2Field::Title), title);
        ASSERT_TRUE(read.SaveToFile(dir / "o.mp3", Only(Id3v2Field::Artist, u"A"), false));
        TagLib::MPEG::File peer((dir / "o.mp3").c_str(), false);
        ASSERT_NE(peer.ID3v2Tag(), nullptr);
        EXPECT_EQ(peer.ID3v2Tag()->artist().to8Bit(true), "A");
        EXPECT_EQ(peer.ID3v2Tag()->title().to8Bit(true), title);
        EXPECT_EQ(AfterTag(ReadBytes(dir / "o.mp3")), audio);
    }
}

namespace {

// Hand-made tags, frame by frame. The size is the body's unless given; kPlain writes a v2.4
// frame's size as a plain number, as iTunes does.
constexpr std::uint32_t kBodySize = 0xFFFFFFFF, kPlain = 0xFFFFFFFE;
std::string Frame(int version, std::string_view id, std::string_view body, int flags = 0,
                  std::uint32_t size = kBodySize) {
    const bool plain = size == kPlain;
    if (size == kBodySize || plain)
        size = static_cast<std::uint32_t>(body.size());
    const std::uint32_t coded = version == 4 && !plain
                                    ? ((size & 0x7F) | ((size & 0x3F80) << 1) |
                                       ((size & 0x1FC000) << 2) | ((size & 0xFE00000) << 3))
                                    : size;
    std::string out(id);
    for (int shift : {24, 16, 8, 0})
        out += static_cast<char>((coded >> shift) & 0xFF);
    out += static_cast<char>(flags >> 8);
    out += static_cast<char>(flags & 0xFF);
    return out + std::string(body);
}

Bytes Tag(int version, const std::string& frames, std::size_t padding = 64, int flags = 0) {
    const std::size_t size = frames.size() + padding;
    Bytes out{'I',
              'D',
              '3',
              static_cast<std::uint8_t>(version),
              0,
              static_cast<std::uint8_t>(flags),
              static_cast<std::uint8_t>((size >> 21) & 0x7F),
              static_cast<std::uint8_t>((size >> 14) & 0x7F),
              static_cast<std::uint8_t>((size >> 7) & 0x7F),
              static_cast<std::uint8_t>(size & 0x7F)};
    out.insert(out.end(), frames.begin(), frames.end());
    out.resize(out.size() + padding, 0);
    return out;
}

std::string Utf16Le(std::u16string_view text, bool bom = true) {
    std::string out = bom ? "\xFF\xFE" : "";
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

std::string Utf16Be(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        out += static_cast<char>(c >> 8);
        out += static_cast<char>(c & 0xFF);
    }
    return out;
}

using namespace std::string_literals;

} // namespace

// The list shows tags read the quick way: it must show what TagLib's read of every frame shows,
// answer for the tags collections are full of, and leave the odd ones to TagLib.
TEST(TID3v2, QuickReadShowsWhatTagLibShows) {
    const std::string picture = "\0image/jpeg\0\x03\0"s + std::string(300, '\x01');
    const std::string gbk = "\0"s + kGbkName;
    // A frame body of 4974 bytes (0x136E): no byte of its plain size is past 0x7F.
    const std::string bigPicture = "\0image/jpeg\0\x03\0"s + std::string(4960, '\x01');
    struct Case {
        std::string name;
        Bytes tag;
        bool quick; // the quick read answers
    };
    const Case cases[] = {
        {"v2.3: UTF-16 both ways, GBK in Latin-1, year, comment, picture",
         Tag(3, Frame(3, "TIT2", "\x01" + Utf16Le(u"忐忑") + "\0\0"s) + Frame(3, "TPE1", gbk) +
                    Frame(3, "TALB", "\x01\xFE\xFF"s + Utf16Be(u"专辑")) +
                    Frame(3, "TYER", "\0002010"s) + Frame(3, "TRCK", "\0003/12"s) +
                    Frame(3, "TCON", "\0Pop"s) +
                    Frame(3, "COMM",
                          "\x01"
                          "eng\xFF\xFE\0\0"s +
                              Utf16Le(u"注释", true)) +
                    Frame(3, "APIC", picture)),
         true},
        {"v2.4: UTF-8, UTF-16BE, comments with and without description, NUL-ended",
         Tag(4, Frame(4, "TIT2", "\x03歌 \U0001F3B5"s) +
                    Frame(4, "TPE1", "\x02"s + Utf16Be(u"歌手")) +
                    Frame(4, "TDRC",
                          "\x03"
                          "2011-05"s) +
                    Frame(4, "COMM", "\0engdesc\0with a description"s) +
                    Frame(4, "COMM", "\0eng\0"s + kGbkName + "\0"s) + Frame(4, "APIC", picture)),
         true},
        {"v2.4 frame with a plain size, as iTunes writes",
         Tag(4, Frame(4, "APIC", picture, 0, kPlain) + Frame(4, "TPE1", "\0After"s)), true},
        {"v2.4 picture last before padding",
         Tag(4, Frame(4, "TPE1", "\0A"s) + Frame(4, "APIC", picture)), true},
        {"v2.4 picture last, no padding",
         Tag(4, Frame(4, "TPE1", "\0A"s) + Frame(4, "APIC", picture), 0), true},
        {"texts past the first 4 KB, after a big picture",
         Tag(3, Frame(3, "APIC", bigPicture) + Frame(3, "TIT2", "\x01" + Utf16Le(u"后面")) +
                    Frame(3, "TPE1", gbk)),
         true},
        {"v2.4 texts past the first 4 KB, the picture's size plain",
         Tag(4, Frame(4, "TIT2", "\0A"s) + Frame(4, "APIC", bigPicture, 0, kPlain) +
                    Frame(4, "TPE1",
                          "\x03"
                          "后面"s)),
         true},
        {"a text frame across the first 4 KB's end",
         Tag(3, Frame(3, "APIC", std::string(4070, '\x01')) + Frame(3, "TIT2", "\0Across"s)), true},
        {"GBK in another text frame", Tag(3, Frame(3, "TIT1", gbk) + Frame(3, "TIT2", "\0T"s)),
         true},
        {"GBK in frames TagLib reads as text though they start with no T",
         Tag(4, Frame(4, "MVIN", gbk) + Frame(4, "GRP1", gbk) + Frame(4, "TIT2", "\0T"s)), true},
        {"two titles: the first shows, the second asks for repair",
         Tag(3, Frame(3, "TIT2", "\x01" + Utf16Le(u"一")) + Frame(3, "TIT2", gbk)), true},
        {"UTF-16 with a pair and an unpaired surrogate",
         Tag(3, Frame(3, "TIT2", "\x01" + Utf16Le(u"\U0001F3B5 \xD800 x"))), true},
        {"TRDC in v2.4 is the year", Tag(4, Frame(4, "TRDC", "\0002001"s)), true},
        {"frame of its encoding byte only", Tag(3, Frame(3, "TIT2", "\0"s)), true},
        {"zero-size frame ends the frames",
         Tag(3, Frame(3, "TIT2", "\0A"s) + Frame(3, "TPE1", "") + Frame(3, "TALB", "\0B"s)), true},
        {"frame past the tag ends the frames",
         Tag(3, Frame(3, "TIT2", "\0A"s) + Frame(3, "TALB", "\0B"s, 0, 500)), true},
        {"garbage in the last ten bytes", Tag(3, Frame(3, "TIT2", "\0A"s) + "XYZ", 0), true},
        {"only padding", Tag(3, "", 100), true},
        {"frame running a few bytes past the tag",
         Tag(3, Frame(3, "TIT2", "\0A"s) + Frame(3, "TALB", "\0Bcd"s, 0, 8), 0), false},
        {"several texts in one frame", Tag(4, Frame(4, "TPE1", "\0A\0B"s)), false},
        {"numbered genre", Tag(3, Frame(3, "TCON", "\0(17)Rock"s)), false},
        {"v2.3 date frame", Tag(3, Frame(3, "TYER", "\0002001"s) + Frame(3, "TDAT", "\0000512"s)),
         false},
        {"unsynchronised tag", Tag(3, Frame(3, "TIT2", "\0A"s), 64, 0x80), false},
        {"extended header", Tag(3, std::string(10, '\0') + Frame(3, "TIT2", "\0A"s), 64, 0x40),
         false},
        {"frame with format flags", Tag(4, Frame(4, "TIT2", "\0A"s, 0x0040)), false},
        {"UTF-16 without byte order mark", Tag(3, Frame(3, "TIT2", "\x01" + Utf16Le(u"A", false))),
         false},
        {"encoding past UTF-8", Tag(4, Frame(4, "TIT2", "\x04" + Utf16Le(u"A", false))), false},
        {"UTF-8 that is no UTF-8", Tag(4, Frame(4, "TIT2", "\x03\xC0\xAF"s)), false},
        {"lower-case frame ID", Tag(3, Frame(3, "TIT2", "\0A"s) + Frame(3, "tpe1", "\0B"s)), false},
        {"GBK in a user text frame", Tag(3, Frame(3, "TXXX", "\0d\0"s + kGbkName)), false},
        {"v2.2 tag", Tag(2, "TT2\0\0\x04\0Hi!"s), false},
    };
    TempDir dir;
    const Bytes audio = ReadBytes(Fixture("plain.mp3"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.tag;
        file.insert(file.end(), audio.begin(), audio.end());
        WriteBytes(dir / "q.mp3", file);
        struct stat st {};
        songtidy::io::FileHandle open = songtidy::io::OpenRead(dir / "q.mp3", &st);
        songtidy::io::ByteReader reader(open.get(), 0, file.size());
        const auto header = reader.Array<10>();
        EXPECT_EQ(
            songtidy::id3v2::QuickTextFrames(reader.Take(TagTotal(file) - 10), header).has_value(),
            c.quick);
        TID3v2 quick, full;
        ASSERT_TRUE(quick.ReadFromOpenFile(open.get(), file.size()));
        ASSERT_TRUE(full.ReadFromOpenFile(open.get(), file.size(), FrameReading::TagLib));
        EXPECT_EQ(quick.HasTag, full.HasTag);
        EXPECT_EQ(quick.MajorVersion, full.MajorVersion);
        ASSERT_EQ(quick.Latin1Texts.size(), full.Latin1Texts.size());
        for (std::size_t i = 0; i < quick.Latin1Texts.size(); ++i) {
            EXPECT_EQ(quick.Latin1Texts[i].id, full.Latin1Texts[i].id);
            EXPECT_EQ(quick.Latin1Texts[i].bytes, full.Latin1Texts[i].bytes);
        }
        for (std::size_t i = 0; i < kId3v2Fields; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(quick.Fields[i].present, full.Fields[i].present);
            EXPECT_EQ(Utf8(quick.Fields[i].text), Utf8(full.Fields[i].text));
            EXPECT_EQ(quick.Fields[i].latin1, full.Fields[i].latin1);
            EXPECT_EQ(quick.Fields[i].bytes, full.Fields[i].bytes);
        }
    }
}

// An edit of plain text fields writes only their frames: the first frame of each edited field
// anew (its later ones gone, a new one after the last where there was none, none for an empty
// text), every other frame byte for byte, frames TagLib would drop or rework included (a v2.4
// sort frame in a v2.3 tag, a v2.3 date frame, a private frame). The tag keeps its size where it
// fits and gets 1 KB of padding where it grows. A tag the walk does not answer for is left to
// TagLib's rendering, and the save still holds the new texts.
TEST(TID3v2, SpliceWritesOnlyTheEditedFrames) {
    const std::string picture = "\0image/jpeg\0\x03\0"s + std::string(300, '\x01');
    const std::string gbk = "\0"s + kGbkName;
    auto text = [](int version, std::u16string_view t) {
        return version == 4 ? "\x03"s + songtidy::utf::ToUtf8(t) : "\x01"s + Utf16Le(t);
    };
    struct Case {
        std::string name;
        int version;
        std::vector<std::string> frames; // as found
        std::size_t padding;
        std::vector<std::pair<std::string, std::u16string>> edits;
        std::vector<std::string> expected; // the frames after; empty when the walk leaves it
    };
    std::vector<Case> cases;
    for (int v : {3, 4}) {
        const std::string n = v == 3 ? "v2.3: " : "v2.4: ";
        const std::string artist = Frame(v, "TPE1", text(v, u"新歌手"));
        cases.push_back(
            {n + "the first frame rewritten, a later one gone, the rest kept",
             v,
             {Frame(v, "TIT2", "\0Old"s), Frame(v, "APIC", picture), Frame(v, "TPE1", gbk),
              Frame(v, "PRIV", "owner\0\x01\x02"s), Frame(v, "TPE1", "\0Second"s),
              Frame(v, "TSOP", "\0Sort"s), Frame(v, "TDAT", "\0000512"s)},
             2048,
             {{"TPE1", u"新歌手"}},
             {Frame(v, "TIT2", "\0Old"s), Frame(v, "APIC", picture), artist,
              Frame(v, "PRIV", "owner\0\x01\x02"s), Frame(v, "TSOP", "\0Sort"s),
              Frame(v, "TDAT", "\0000512"s)}});
        cases.push_back({n + "a new frame after the last, an empty text removes, grows",
                         v,
                         {Frame(v, "TIT2", "\0Old"s), Frame(v, "TALB", "\0A"s)},
                         0,
                         {{"TPE2", u"Band"}, {"TIT2", u""}},
                         {Frame(v, "TALB", "\0A"s), Frame(v, "TPE2", text(v, u"Band"))}});
    }
    const std::vector<std::string> left = {};
    cases.push_back(
        {"unsynchronised tag", 3, {Frame(3, "TIT2", "\0A"s)}, 64, {{"TPE1", u"x"}}, left});
    cases.push_back({"frame with format flags",
                     4,
                     {Frame(4, "TIT2", "\0A"s, 0x0040)},
                     64,
                     {{"TPE1", u"x"}},
                     left});
    cases.push_back(
        {"lower-case frame ID", 3, {Frame(3, "tit2", "\0A"s)}, 64, {{"TPE1", u"x"}}, left});
    cases.push_back({"zero-size frame",
                     3,
                     {Frame(3, "TIT2", "\0A"s), Frame(3, "TALB", "")},
                     64,
                     {{"TPE1", u"x"}},
                     left});
    cases.push_back(
        {"frame past the tag", 3, {Frame(3, "TALB", "\0B"s, 0, 500)}, 64, {{"TPE1", u"x"}}, left});
    cases.push_back({"bytes after the padding",
                     3,
                     {Frame(3, "TIT2", "\0A"s), "\0\0junk"s},
                     0,
                     {{"TPE1", u"x"}},
                     left});
    cases.push_back({"garbage in the last ten bytes",
                     3,
                     {Frame(3, "TIT2", "\0A"s), "XYZ"},
                     0,
                     {{"TPE1", u"x"}},
                     left});
    cases.push_back(
        {"v2.4 size that reads both ways",
         4,
         {Frame(4, "APIC", std::string(4974, '\x01'), 0, kPlain), Frame(4, "TIT2", "\0A"s)},
         64,
         {{"TPE1", u"x"}},
         left});
    cases.push_back(
        {"unpaired surrogate", 3, {Frame(3, "TIT2", "\0A"s)}, 64, {{"TPE1", u"a\xD800"}}, left});

    TempDir dir;
    const Bytes audio = ReadBytes(Fixture("plain.mp3"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string frames;
        for (const std::string& f : c.frames)
            frames += f;
        const Bytes tag =
            Tag(c.version, frames, c.padding, c.name == "unsynchronised tag" ? 0x80 : 0);
        std::vector<songtidy::id3v2::TextEdit> edits;
        for (const auto& [id, t] : c.edits)
            edits.push_back({id, t});
        const std::optional<std::string> spliced = songtidy::id3v2::SpliceTexts(
            std::string_view(reinterpret_cast<const char*>(tag.data()), tag.size()), edits);
        ASSERT_EQ(spliced.has_value(), !c.expected.empty());
        if (spliced) {
            std::string body;
            for (const std::string& f : c.expected)
                body += f;
            const std::size_t room = tag.size() - 10;
            const Bytes want =
                Tag(c.version, body, body.size() <= room ? room - body.size() : 1024);
            EXPECT_EQ(Bytes(spliced->begin(), spliced->end()), want);
        }
        // The save as the program makes it: the new texts read back by TagLib either way.
        Bytes file = tag;
        file.insert(file.end(), audio.begin(), audio.end());
        WriteBytes(dir / "s.mp3", file);
        TID3v2::Texts texts;
        const std::pair<std::string_view, Id3v2Field> ids[] = {{"TIT2", Id3v2Field::Title},
                                                               {"TPE1", Id3v2Field::Artist},
                                                               {"TALB", Id3v2Field::Album},
                                                               {"TPE2", Id3v2Field::AlbumArtist}};
        for (const auto& [id, t] : c.edits)
            for (const auto& [frame, field] : ids)
                if (id == frame)
                    texts[static_cast<std::size_t>(field)] = t;
        TID3v2 save;
        if (c.name == "unpaired surrogate") {
            // No Unicode form holds it: refused, the file untouched.
            EXPECT_ANY_THROW(save.SaveToFile(dir / "s.mp3", texts, false));
            EXPECT_EQ(ReadBytes(dir / "s.mp3"), file);
            continue;
        }
        ASSERT_TRUE(save.SaveToFile(dir / "s.mp3", texts, false)) << save.LastError;
        const Bytes after = ReadBytes(dir / "s.mp3");
        if (spliced) {
            EXPECT_EQ(Bytes(after.begin(), after.begin() + static_cast<long>(spliced->size())),
                      Bytes(spliced->begin(), spliced->end()));
        }
        TagLib::MPEG::File peer((dir / "s.mp3").c_str(), false);
        ASSERT_NE(peer.ID3v2Tag(), nullptr);
        for (const auto& [id, t] : c.edits) {
            const TagLib::ID3v2::FrameList list = peer.ID3v2Tag()->frameList(id.c_str());
            if (t.empty()) {
                EXPECT_TRUE(list.isEmpty()) << id;
            } else {
                ASSERT_EQ(list.size(), 1u) << id;
                EXPECT_EQ(list.front()->toString().to8Bit(true), Utf8(t)) << id;
            }
        }
        EXPECT_EQ(AfterTag(after), AfterTag(file));
    }
}

// One reading of a tag's size for every reader (the format check, the FLAC unit, the journal,
// the tag itself): a footer only in v2.4, nothing for size bytes past 0x7F.
TEST(TID3v2, TagSizeFromItsHeader) {
    struct Case {
        Bytes header;
        std::optional<std::uint64_t> size;
    };
    const Case cases[] = {
        {{'I', 'D', '3', 3, 0, 0, 0, 0, 1, 0}, 10 + 128},
        {{'I', 'D', '3', 4, 0, 0x10, 0, 0, 1, 0}, 10 + 128 + 10},
        {{'I', 'D', '3', 3, 0, 0x10, 0, 0, 1, 0}, 10 + 128}, // the flag means nothing in v2.3
        {{'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}, 10 + 0xFFFFFFF},
        {{'I', 'D', '3', 3, 0, 0, 0, 0, 0x80, 0}, std::nullopt},
        {{'T', 'A', 'G', 3, 0, 0, 0, 0, 1, 0}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(songtidy::id3v2::TagSize(c.header.data()), c.size);
}
