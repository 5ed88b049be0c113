// The APEv2 unit on WavPack files made by ffmpeg and Monkey's Audio files with tags written by
// mutagen: each save read back by mutagen, TagLib and ffprobe, the audio decoded the same, every
// other item and an ID3v1 trailer kept byte for byte.

#include "FileIO.h"
#include "FlacFiles.h"
#include "SongFormat.h"
#include "TApeTag.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <taglib/apetag.h>
#include <taglib/wavpackfile.h>

namespace fs = std::filesystem;
using songtidy::tags::Field;
using namespace testing_support;

namespace {

fs::path MakeWavPack(const TempDir& dir, const std::string& name,
                     const std::vector<std::string>& metadata) {
    return MakeSong(dir, name, "wavpack", metadata);
}

// The APEv2 items as mutagen reads them: text items as their text, others by their size.
std::map<std::string, std::string> MutagenItems(const fs::path& path) {
    const ProcessResult r = Run({"/usr/bin/python3", "-c",
                                 "import sys, mutagen.apev2\n"
                                 "t = mutagen.apev2.APEv2(sys.argv[1])\n"
                                 "for k, v in t.items():\n"
                                 "    s = str(v) if v.kind == mutagen.apev2.TEXT else "
                                 "'%d bytes' % len(v.value)\n"
                                 "    sys.stdout.buffer.write((k + '\\t' + s + '\\n').encode())\n",
                                 path.string()},
                                true);
    if (r.exitCode != 0)
        throw std::runtime_error("mutagen: " + r.errors);
    return KeyedLines(r.output);
}

// Adds items with mutagen: `binary` a binary item of that many bytes named "Cover Art (Front)".
void MutagenAdd(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& texts,
                int binary = 0) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-c",
                                     "import sys, mutagen.apev2\n"
                                     "try:\n    t = mutagen.apev2.APEv2(sys.argv[1])\n"
                                     "except mutagen.apev2.APENoHeaderError:\n"
                                     "    t = mutagen.apev2.APEv2()\n"
                                     "n = int(sys.argv[2])\n"
                                     "if n: t['Cover Art (Front)'] = "
                                     "mutagen.apev2.APEValue(bytes(range(256)) * (n // 256), "
                                     "mutagen.apev2.BINARY)\n"
                                     "for i in range(3, len(sys.argv), 2):\n"
                                     "    t[sys.argv[i]] = sys.argv[i + 1]\n"
                                     "t.save(sys.argv[1])\n",
                                     path.string(), std::to_string(binary)};
    for (const auto& [key, value] : texts)
        argv.insert(argv.end(), {key, value});
    const ProcessResult r = Run(argv, true);
    if (r.exitCode != 0)
        throw std::runtime_error("mutagen: " + r.errors);
}

bool Save(const fs::path& path, const std::vector<std::pair<Field, std::u16string>>& texts) {
    TIDape ape;
    return SaveWithUnit(ape, path, texts);
}

const Bytes kTrailer = [] {
    Bytes t(128, 0);
    t[0] = 'T', t[1] = 'A', t[2] = 'G', t[3] = 'x';
    return t;
}();

} // namespace

TEST(ApeV2, SavesKeepOtherItemsTheTrailerAndTheAudio) {
    TempDir dir;
    struct Case {
        const char* name;
        bool trailer;
        int binary;
        std::u16string artist;
        bool inPlace;
    };
    const Case cases[] = {
        {"same size", false, 0, u"Bond", true},
        {"grows", false, 0, u"新歌手 A much longer artist", false},
        {"ID3v1 after the tag", true, 0, u"新歌手", false},
        {"binary item kept", false, 1024, u"新歌手", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = MakeWavPack(dir, "s.wv", {"title=Old", "artist=Band"});
        if (c.binary != 0)
            MutagenAdd(path, {{"X-Own", "kept"}}, c.binary);
        if (c.trailer) {
            Bytes file = ReadBytes(path);
            file.insert(file.end(), kTrailer.begin(), kTrailer.end());
            WriteBytes(path, file);
        }
        std::map<std::string, std::string> before = MutagenItems(path);
        const std::string md5 = AudioMd5(path);
        const std::uint64_t inode = InodeOf(path);
        // The same size: written in place; else through a new file.
        const std::u16string album = c.inPlace ? u"" : u"专辑";
        EXPECT_EQ(Save(path, {{Field::Artist, c.artist}, {Field::Album, album}}), c.inPlace);
        EXPECT_EQ(InodeOf(path) == inode, c.inPlace);
        std::map<std::string, std::string> after = MutagenItems(path);
        EXPECT_EQ(after["artist"], Utf8(c.artist)); // the key keeps its spelling
        EXPECT_EQ(after["Album"], Utf8(album));
        after.erase("artist");
        after.erase("Album");
        before.erase("artist");
        EXPECT_EQ(after, before);
        EXPECT_EQ(AudioMd5(path), md5);
        if (c.trailer) {
            const Bytes file = ReadBytes(path);
            EXPECT_EQ(Bytes(file.end() - 128, file.end()), kTrailer);
        }
        TagLib::WavPack::File peer(path.c_str(), false);
        ASSERT_NE(peer.APETag(), nullptr);
        EXPECT_EQ(peer.APETag()->artist().to8Bit(true), Utf8(c.artist));
        if (!c.trailer) { // ffprobe shows an ID3v1 trailer's texts before the APE tag's
            const ProcessResult probe = testing_support::Run(
                {"ffprobe", "-v", "quiet", "-show_entries", "format_tags=artist", "-of",
                 "default=nw=1:nk=1", path.string()});
            EXPECT_EQ(probe.output, Utf8(c.artist) + "\n");
        }
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"s.wv"});
        fs::remove(path);
    }
}

// A Monkey's Audio file (its stream header faked: only the tag is read) with mutagen's tag,
// then a file without any tag: the first save appends one, and taking every text away cuts it
// off again, leaving the file as it was.
TEST(ApeV2, ApeFilesAndAFileWithoutATag) {
    TempDir dir;
    const fs::path ape = dir / "m.ape";
    Bytes body = {'M', 'A', 'C', ' '};
    body.resize(4000, 0x5A);
    WriteBytes(ape, body);
    MutagenAdd(ape, {{"Title", "\xE6\xAD\x8C"}, {"Artist", "A"}});
    EXPECT_TRUE(Save(ape, {{Field::Title, u"New"}}));
    EXPECT_EQ(MutagenItems(ape)["Title"], "New");
    EXPECT_EQ(MutagenItems(ape)["Artist"], "A");

    const fs::path bare = MakeWavPack(dir, "n.wv", {});
    const Bytes before = ReadBytes(bare);
    EXPECT_TRUE(Save(bare, {{Field::Title, u"歌"}})); // appended in place
    EXPECT_EQ(MutagenItems(bare)["Title"], "歌");
    EXPECT_TRUE(Save(bare, {{Field::Title, u""}}));
    EXPECT_EQ(ReadBytes(bare), before);
}

// Damaged tags are refused with a read error, never a crash or a read past the file; a file
// that starts as neither format is no file of theirs.
TEST(ApeV2, DamagedTagsAreRefusedCleanly) {
    TempDir dir;
    const fs::path model = MakeWavPack(dir, "m.wv", {"title=T", "artist=A"});
    const Bytes good = ReadBytes(model);
    const std::size_t footer = good.size() - 32;
    auto at = [](Bytes bytes, std::size_t i, std::uint8_t v) {
        bytes.at(i) = v;
        return bytes;
    };
    const std::pair<const char*, Bytes> damaged[] = {
        {"tag size past the file", at(good, footer + 15, 0x7F)},
        {"tag size below a footer", at(at(good, footer + 12, 4), footer + 13, 0)},
        {"item count past the tag", at(good, footer + 19, 0x7F)},
        {"footer marked header", at(good, footer + 23, 0xA0)},
        {"control character in a key", at(good, footer - 20, 0x01)},
    };
    for (const auto& [name, bytes] : damaged) {
        SCOPED_TRACE(name);
        const fs::path path = dir / "d.wv";
        WriteBytes(path, bytes);
        struct stat st {};
        songtidy::io::FileHandle fd = songtidy::io::OpenRead(path, &st);
        TIDape ape;
        EXPECT_THROW(ape.ReadFromOpenFile(fd.get(), st), EReadError);
    }
    const fs::path other = dir / "o.wv";
    WriteBytes(other, Bytes(100, 'x'));
    struct stat st {};
    songtidy::io::FileHandle fd = songtidy::io::OpenRead(other, &st);
    TIDape ape;
    EXPECT_FALSE(ape.ReadFromOpenFile(fd.get(), st));
    EXPECT_EQ(ape.LastError, 0);
}

// A tag of 131 bytes with a header puts the "TAG" of its "APETAGEX" exactly where an ID3v1
// trailer would start (found by the fuzzer): the tag that ends the file is the tag.
TEST(ApeV2, ATagOf131BytesIsNoTrailer) {
    TempDir dir;
    const fs::path ape = dir / "x.ape";
    Bytes body = {'M', 'A', 'C', ' '};
    body.resize(28, 0);
    WriteBytes(ape, body);
    // 32 + (8 + 6 + 11) + (8 + 6 + 28) + 32 bytes.
    EXPECT_TRUE( // appended in place
        Save(ape, {{Field::Title, u"eleven char"}, {Field::Genre, std::u16string(28, u'g')}}));
    ASSERT_EQ(ReadBytes(ape).size(), 28u + 131u);
    EXPECT_EQ(MutagenItems(ape)["Title"], "eleven char");
    struct stat st {};
    songtidy::io::FileHandle fd = songtidy::io::OpenRead(ape, &st);
    TIDape unit;
    ASSERT_TRUE(unit.ReadFromOpenFile(fd.get(), st));
    EXPECT_EQ(unit.Get(Field::Title).value_or(songtidy::tags::StoredText{}).text, u"eleven char");
    EXPECT_EQ(unit.Kinds(), "APEv2");
}
