// The FLAC unit on files made by ffmpeg: each save read back by mutagen, TagLib and ffprobe, the
// audio left byte for byte where it was (or moved whole), every block but the comment and its
// padding kept as it was.

#include "FileIO.h"
#include "FlacFiles.h"
#include "TFlacTag.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <taglib/flacfile.h>
#include <taglib/xiphcomment.h>

#include <functional>

namespace fs = std::filesystem;
using songtidy::tags::Field;
using namespace testing_support;

namespace {

bool Save(const fs::path& path, const std::vector<std::pair<Field, std::u16string>>& texts) {
    TIDflac flac;
    return SaveWithUnit(flac, path, texts);
}

std::vector<FlacBlock> Without(std::vector<FlacBlock> blocks, std::uint8_t type) {
    std::erase_if(blocks, [type](const FlacBlock& b) { return b.type == type; });
    return blocks;
}

// A small ID3v2.3 tag with a title, as some programs put before the stream.
Bytes Id3v2Prefix() {
    const std::string frame = std::string("TIT2\0\0\0\x0A\0\0\0", 11) + "id3 title";
    Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(frame.size())};
    tag.insert(tag.end(), frame.begin(), frame.end());
    return tag;
}

} // namespace

TEST(Flac, SavesKeepEveryOtherBlockAndTheAudio) {
    TempDir dir;
    const FlacBlock application{2, {'t', 'e', 's', 't', 1, 2, 3, 0, 0xFF}};
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> setUp;
        std::vector<std::pair<Field, std::u16string>> texts;
        bool inPlace;
    };
    const Case cases[] = {
        {"fits the padding",
         [&](const fs::path& p) {
             auto blocks = FlacBlocks(p);
             blocks.insert(blocks.begin() + 1, application);
             WriteFlacBlocks(p, blocks);
         },
         {{Field::Title, u"新 Title"}, {Field::Artist, u"Band 2"}},
         true},
        {"no padding, grows",
         [](const fs::path& p) { WriteFlacBlocks(p, Without(FlacBlocks(p), 1)); },
         {{Field::Title, u"新 Title"}, {Field::Artist, u"Band 2"}},
         false},
        {"no padding, shrinks",
         [](const fs::path& p) { WriteFlacBlocks(p, Without(FlacBlocks(p), 1)); },
         {{Field::Comment, u""}, {Field::Title, u"新 Title"}, {Field::Artist, u"Band 2"}},
         true},
        {"no comment block",
         [](const fs::path& p) { WriteFlacBlocks(p, Without(FlacBlocks(p), 4)); },
         {{Field::Title, u"新 Title"}, {Field::Artist, u"Band 2"}},
         true},
        {"grows past the padding",
         [](const fs::path&) {},
         {{Field::Title, u"新 Title"},
          {Field::Artist, u"Band 2"},
          {Field::Album, std::u16string(9000, u'x')}},
         false},
        {"ID3v2 before the stream",
         [](const fs::path& p) {
             Bytes file = Id3v2Prefix();
             const Bytes flac = ReadBytes(p);
             file.insert(file.end(), flac.begin(), flac.end());
             WriteBytes(p, file);
         },
         {{Field::Title, u"新 Title"}, {Field::Artist, u"Band 2"}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path =
            MakeFlac(dir, "s.flac", {"title=Old", "artist=Old", "comment=A comment long enough"});
        c.setUp(path);
        std::uint64_t audioBefore = 0;
        const std::vector<FlacBlock> blocksBefore = FlacBlocks(path, &audioBefore);
        const Bytes before = ReadBytes(path);
        const std::string md5 = AudioMd5(path);
        const std::uint64_t inode = InodeOf(path);

        EXPECT_EQ(Save(path, c.texts), c.inPlace);
        EXPECT_EQ(InodeOf(path) == inode, c.inPlace);

        std::uint64_t audioAfter = 0;
        const std::vector<FlacBlock> blocksAfter = FlacBlocks(path, &audioAfter);
        const Bytes after = ReadBytes(path);
        EXPECT_EQ(audioAfter == audioBefore, c.inPlace);
        // The audio, and everything before the stream, byte for byte.
        EXPECT_EQ(Bytes(after.begin() + static_cast<std::ptrdiff_t>(audioAfter), after.end()),
                  Bytes(before.begin() + static_cast<std::ptrdiff_t>(audioBefore), before.end()));
        const auto stream =
            static_cast<std::ptrdiff_t>(4 + (before[0] == 'I' ? Id3v2Prefix().size() : 0));
        EXPECT_EQ(Bytes(after.begin(), after.begin() + stream),
                  Bytes(before.begin(), before.begin() + stream));
        EXPECT_EQ(AudioMd5(path), md5);
        // Every other block, in its order.
        EXPECT_EQ(Without(Without(blocksAfter, 4), 1), Without(Without(blocksBefore, 4), 1));
        EXPECT_EQ(std::count_if(blocksAfter.begin(), blocksAfter.end(),
                                [](const FlacBlock& b) { return b.type == 4; }),
                  1);

        std::map<std::string, std::string> tags = MutagenTags(path);
        EXPECT_EQ(tags["TITLE"], "新 Title");
        EXPECT_EQ(tags["ARTIST"], "Band 2");
        EXPECT_EQ(tags.count("DESCRIPTION"), c.name == std::string("no padding, shrinks") ||
                                                     c.name == std::string("no comment block")
                                                 ? 0u
                                                 : 1u);
        TagLib::FLAC::File peer(path.c_str(), false);
        ASSERT_TRUE(peer.isValid());
        ASSERT_NE(peer.xiphComment(), nullptr);
        EXPECT_EQ(peer.xiphComment()->title().to8Bit(true), "新 Title");
        EXPECT_EQ(peer.xiphComment()->artist().to8Bit(true), "Band 2");
        const ProcessResult probe =
            testing_support::Run({"ffprobe", "-v", "quiet", "-show_entries", "format_tags=artist",
                                  "-of", "default=nw=1:nk=1", path.string()});
        EXPECT_EQ(probe.output, "Band 2\n");
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"s.flac"});
        fs::remove(path);
    }
}

// A key written twice keeps one comment, at the first one's place; other keys and the vendor
// keep their bytes and order; an empty text removes the field.
TEST(Flac, SetReplacesAFieldsCommentsInPlace) {
    TempDir dir;
    const fs::path path = MakeFlac(dir, "k.flac");
    auto blocks = Without(FlacBlocks(path), 4);
    blocks.insert(blocks.begin() + 1,
                  {4, VorbisComment({"artist=One", "X-OWN=\xB8\xE8 kept", "ARTIST=Two", "YEAR=1999",
                                     "noequals", "TITLE=T"},
                                    "vendor \xFF")});
    WriteFlacBlocks(path, blocks);
    EXPECT_TRUE(
        Save(path, {{Field::Artist, u"Three"}, {Field::Year, u"2001"}, {Field::Title, u""}}));
    for (const FlacBlock& b : FlacBlocks(path))
        if (b.type == 4)
            EXPECT_EQ(b.data, VorbisComment(
                                  {"ARTIST=Three", "X-OWN=\xB8\xE8 kept", "DATE=2001", "noequals"},
                                  "vendor \xFF"));
}

// Cut or damaged metadata is refused with a clean false or a read error, never a crash or a read
// past the file; a refused file is not written.
TEST(Flac, DamagedMetadataIsRefusedCleanly) {
    TempDir dir;
    const fs::path model = MakeFlac(dir, "m.flac", {"title=T", "artist=A"});
    const Bytes good = ReadBytes(model);
    std::uint64_t audio = 0;
    FlacBlocks(model, &audio);
    auto at = [](Bytes bytes, std::size_t i, std::uint8_t v) {
        bytes.at(i) = v;
        return bytes;
    };
    // Offsets: "fLaC" 0-3, STREAMINFO header 4-7, its data 8-41, the comment's header 42-45,
    // its vendor length 46-49.
    std::vector<std::pair<std::string, Bytes>> damaged = {
        {"empty", {}},
        {"magic only", Bytes(good.begin(), good.begin() + 4)},
        {"comment length past the file", at(at(good, 43, 0xFF), 44, 0xFF)},
        {"vendor length past the block", at(good, 49, 0x7F)},
        {"first block not stream info", at(good, 4, 4)},
        {"forbidden block type", at(good, 42, 127)},
        {"no block marked last", at(good, static_cast<std::size_t>(audio) - 8196, 0x01)},
    };
    for (std::size_t cut : {5u, 8u, 41u, 44u, 60u, static_cast<unsigned>(audio) - 1})
        damaged.push_back(
            {"cut at " + std::to_string(cut), Bytes(good.begin(), good.begin() + cut)});
    {
        Bytes many(good.begin(), good.begin() + 42);
        many[4] = 0; // stream info, not last
        for (int i = 0; i < 2000; ++i)
            many.insert(many.end(), {2, 0, 0, 0});
        many.insert(many.end(), {0x81, 0, 0, 0});
        damaged.push_back({"2000 empty blocks", many});
    }
    {
        Bytes lie = good; // a comment count no block of this size can hold
        const std::size_t count = 50 + (good[46] | good[47] << 8);
        for (std::size_t i = 0; i < 4; ++i)
            lie[count + i] = 0xFF;
        damaged.push_back({"comment count past the block", lie});
    }
    for (const auto& [name, bytes] : damaged) {
        SCOPED_TRACE(name);
        const fs::path path = dir / "d.flac";
        WriteBytes(path, bytes);
        struct stat st {};
        songtidy::io::FileHandle fd = songtidy::io::OpenRead(path, &st);
        TIDflac flac;
        bool read = false;
        try {
            read = flac.ReadFromOpenFile(fd.get(), st);
        } catch (const EReadError&) {
        }
        EXPECT_FALSE(read);
        EXPECT_EQ(ReadBytes(path), bytes);
    }
}
