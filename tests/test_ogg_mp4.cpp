// Ogg Vorbis, Opus and M4A (AAC and ALAC) files made by ffmpeg, their tags saved through TagLib
// in memory and written as the regions that changed: each save read back by mutagen, TagLib and
// ffprobe, the audio decoded the same, every other item kept.

#include "FileIO.h"
#include "FlacFiles.h"
#include "SongFormat.h"
#include "TMp4Tag.h"
#include "TOggTag.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

namespace fs = std::filesystem;
using songtidy::tags::Field;
using namespace testing_support;

namespace {

// Adds tags with mutagen: "covr" a picture of that many bytes, "----:…" a free-form MP4 item,
// any other key a text.
void MutagenAdd(const fs::path& path,
                const std::vector<std::pair<std::string, std::string>>& tags) {
    std::vector<std::string> argv = {
        "/usr/bin/python3", "-c",
        "import sys, mutagen\n"
        "from mutagen.mp4 import MP4Cover, MP4FreeForm\n"
        "f = mutagen.File(sys.argv[1])\n"
        "a = sys.argv[2:]\n"
        "for k, v in zip(a[::2], a[1::2]):\n"
        "    if k == 'covr':\n"
        "        f.tags[k] = [MP4Cover(b'\\x89PNG' + b'\\0' * int(v))]\n"
        "    elif k.startswith('----'):\n"
        "        f.tags[k] = [MP4FreeForm(v.encode())]\n"
        "    else:\n"
        "        f.tags[k] = [v]\n"
        "f.save()\n",
        path.string()};
    for (const auto& [key, value] : tags)
        argv.insert(argv.end(), {key, value});
    const ProcessResult r = Run(argv, true);
    if (r.exitCode != 0)
        throw std::runtime_error("mutagen: " + r.errors);
}

std::string ProbedArtist(const fs::path& path) {
    // An Ogg stream's comment is the stream's; an MP4 file's items are the file's.
    const ProcessResult probe =
        Run({"ffprobe", "-v", "quiet", "-show_entries", "format_tags=artist:stream_tags=artist",
             "-of", "default=nw=1:nk=1", path.string()});
    return probe.output;
}

struct Kind {
    const char* name;
    const char* codec;
    std::string artistKey, albumKey, lyricsKey;             // as mutagen names them, upper-cased
    std::vector<std::pair<std::string, std::string>> extra; // another program's tags
};

const Kind kKinds[] = {
    {"v.ogg", "libvorbis", "ARTIST", "ALBUM", "LYRICS", {{"X-OWN", "kept"}}},
    {"o.opus", "libopus", "ARTIST", "ALBUM", "LYRICS", {{"X-OWN", "kept"}}},
    {"a.m4a",
     "aac",
     "\xC2\xA9"
     "ART",
     "\xC2\xA9"
     "ALB",
     "\xC2\xA9LYR",
     {{"covr", "3000"}, {"----:com.apple.iTunes:OWN", "kept"}}},
    {"l.m4a",
     "alac",
     "\xC2\xA9"
     "ART",
     "\xC2\xA9"
     "ALB",
     "\xC2\xA9LYR",
     {{"covr", "3000"}}},
};

} // namespace

// A small change, lyrics long enough to take Ogg pages of their own (every page after them
// renumbered) or to grow MP4's boxes, and every text taken away again.
TEST(OggAndMp4, SavesKeepOtherTagsAndTheAudio) {
    TempDir dir;
    const std::u16string lyrics(70000, u'歌');
    struct Step {
        const char* name;
        std::u16string artist, album, lyrics;
    };
    const Step steps[] = {
        {"small change", u"新歌手", u"Alb", u""},
        {"long lyrics", u"新歌手", u"Alb", lyrics},
        {"texts taken away", u"", u"", u""},
    };
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const fs::path path = MakeSong(dir, kind.name, kind.codec, {"title=Old", "artist=Band"});
        MutagenAdd(path, kind.extra);
        std::map<std::string, std::string> others = MutagenTags(path);
        others.erase(kind.artistKey);
        const std::string md5 = AudioMd5(path);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            const std::unique_ptr<songtidy::tags::TaggedFile> unit =
                songtidy::tags::NewTaggedFile(songtidy::tags::FormatOfName(kind.name));
            ASSERT_NE(unit, nullptr);
            if (&step == &steps[0]) { // a small change writes a page or a box, never the audio
                struct stat st {};
                songtidy::io::FileHandle fd = songtidy::io::OpenRead(path, &st);
                ASSERT_TRUE(unit->ReadFromOpenFile(fd.get(), st));
                unit->Set(Field::Artist, step.artist);
                unit->Set(Field::Album, step.album);
                songtidy::io::TagRegions regions;
                ASSERT_TRUE(unit->Render(fd.get(), regions));
                EXPECT_LT(regions.oldHead.size() + regions.oldTail.size(), 8192u);
                EXPECT_LT(regions.head.size() + regions.tail.size(), 8192u);
            }
            SaveWithUnit(*unit, path,
                         {{Field::Artist, step.artist},
                          {Field::Album, step.album},
                          {Field::Lyrics, step.lyrics}});
            std::map<std::string, std::string> after = MutagenTags(path);
            EXPECT_EQ(after[kind.artistKey], Utf8(step.artist));
            EXPECT_EQ(after[kind.albumKey], Utf8(step.album));
            EXPECT_EQ(after[kind.lyricsKey], Utf8(step.lyrics));
            for (const std::string& key : {kind.artistKey, kind.albumKey, kind.lyricsKey})
                after.erase(key);
            EXPECT_EQ(after, others);
            EXPECT_EQ(AudioMd5(path), md5);
            const TagLib::FileRef peer(path.c_str(), false);
            ASSERT_FALSE(peer.isNull());
            EXPECT_EQ(peer.tag()->artist().to8Bit(true), Utf8(step.artist));
            EXPECT_EQ(ProbedArtist(path), step.artist.empty() ? "" : Utf8(step.artist) + "\n");
            // The unit reads back what it wrote.
            struct stat st {};
            songtidy::io::FileHandle fd = songtidy::io::OpenRead(path, &st);
            ASSERT_TRUE(unit->ReadFromOpenFile(fd.get(), st));
            EXPECT_EQ(unit->Get(Field::Artist).value_or(songtidy::tags::StoredText{}).text,
                      step.artist);
        }
    }
    EXPECT_EQ(dir.Entries().size(), std::size(kKinds)); // no temporary file left
}
