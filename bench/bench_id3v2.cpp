// MP3 files as they come today: an ID3v2.3 tag (title, artist, album, a 30 KB picture) and an
// ID3v1 trailer. Adding 10,000 of them through the window against the same number with the
// trailer only; peak memory of reading them with a 30 KB and with a 1 MB picture; setting the
// artist of 1,000 against TagLib's own save of the same files.

#include "Id3v2Files.h"
#include "SongFiles.h"
#include "TId3v2Tag.h"
#include "WindowBench.h"

#include <cstdlib>
#include <filesystem>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 10000;

// One file made by ffmpeg with both tags and a picture, copied `count` times.
struct Id3v2Folder {
    testing_support::TempDir dir;
    std::vector<fs::path> files;
    // `latin1`: the texts are GBK bytes in frames marked Latin-1, which the list decodes
    // through the encoding guess.
    Id3v2Folder(int count, std::size_t pictureBytes, bool latin1 = false) {
        testing_support::TempDir scratch;
        const fs::path model = testing_support::MakeMp3(
            scratch, "model.mp3", 3, true, {"title=忐忑", "artist=龚琳娜", "album=忐忑"});
        if (latin1)
            testing_support::WriteFrames(model, 3,
                                         {{"TIT2", "\xEC\xFE\xEC\xFD"},
                                          {"TPE1", "\xB9\xA8\xC1\xD5\xC4\xC8"},
                                          {"TALB", "\xEC\xFE\xEC\xFD"}},
                                         {}, std::string(pictureBytes, '\x5A'));
        else
            testing_support::WriteFrames(model, 3, {}, {}, std::string(pictureBytes, '\x5A'));
        const testing_support::Bytes bytes = testing_support::ReadBytes(model);
        for (int i = 0; i < count; ++i) {
            files.push_back(dir.path() / ("song" + std::to_string(10000 + i) + ".mp3"));
            testing_support::WriteBytes(files.back(), bytes);
        }
    }
};

const Id3v2Folder& Folder() {
    static const Id3v2Folder folder(kFiles, 30 * 1024);
    return folder;
}

void BM_AddFolder_10000Id3v2(benchmark::State& state) {
    bench::AddFolderEachIteration(state, *bench::WindowWithFolder(Folder().dir.path()), kFiles);
}
BENCHMARK(BM_AddFolder_10000Id3v2)->Unit(benchmark::kMillisecond)->MinTime(3);

// The same files with their texts as GBK bytes in Latin-1 frames: what the guess costs.
void BM_AddFolder_10000Latin1Gbk(benchmark::State& state) {
    static const Id3v2Folder folder(kFiles, 30 * 1024, true);
    bench::AddFolderEachIteration(state, *bench::WindowWithFolder(folder.dir.path()), kFiles);
}
BENCHMARK(BM_AddFolder_10000Latin1Gbk)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_AddFolder_10000TrailerOnly(benchmark::State& state) {
    bench::AddFolderEachIteration(state, *bench::WindowWithFolder(bench::Mp3Folder().dir.path()),
                                  kFiles);
}
BENCHMARK(BM_AddFolder_10000TrailerOnly)->Unit(benchmark::kMillisecond)->MinTime(3);

// The artist of 1,000 files, changed every round: our save (both tags through the song files'
// own write, durable at the end of the batch, as the window and the command line run it) and
// TagLib's.
void BM_SaveArtist_1000_SongTidy(benchmark::State& state) {
    int round = 0;
    core::SongFiles songs;
    for (auto _ : state) {
        core::EditValues values;
        values[static_cast<std::size_t>(core::EditField::Artist)] =
            u"Artist " + std::u16string(1, u'A' + round++ % 2);
        songtidy::io::BatchSync sync;
        for (int i = 0; i < 1000; ++i) {
            core::Reason error;
            std::optional<core::SongSave> save = songs.PrepareWrite(
                Folder().files[static_cast<std::size_t>(i)].string(), values, error);
            if (!save || !core::SongFiles::CarryOut(*save, error))
                state.SkipWithError("save failed");
        }
        if (!sync.Finish())
            state.SkipWithError("sync failed");
    }
}
BENCHMARK(BM_SaveArtist_1000_SongTidy)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_SaveArtist_1000_TagLib(benchmark::State& state) {
    int round = 0;
    for (auto _ : state) {
        const std::string artist = std::string("Artist ") + static_cast<char>('A' + round++ % 2);
        for (int i = 0; i < 1000; ++i) {
            TagLib::MPEG::File file(Folder().files[static_cast<std::size_t>(i)].c_str(), false);
            file.ID3v2Tag(true)->setArtist(artist);
            file.ID3v1Tag(true)->setArtist(artist);
            if (!file.save())
                state.SkipWithError("save failed");
        }
    }
}
BENCHMARK(BM_SaveArtist_1000_TagLib)->Unit(benchmark::kMillisecond)->MinTime(3);

// Reads the tags of every file in the folder `argument`, in a process of its own.
void ReadTask(const char* argument) {
    TID3v2 tag;
    for (const auto& entry : fs::directory_iterator(argument))
        tag.ReadFromFile(entry.path());
}

} // namespace

int main(int argc, char** argv) {
    if (bench::RunTask(argc, argv, {{"read", ReadTask}}))
        return 0;
    for (std::size_t kb : {30, 1024}) {
        const Id3v2Folder folder(100, kb * 1024);
        std::printf("peak RSS reading 100 files with a %zu KB picture: %ld KiB\n", kb,
                    bench::PeakRssOfTask({"read", folder.dir.path().string()}));
    }
    return bench::RunWindowBenchmarks(
        argc, argv,
        {{"BM_AddFolder_10000Id3v2", "BM_AddFolder_10000TrailerOnly"},
         {"BM_AddFolder_10000Latin1Gbk", "BM_AddFolder_10000Id3v2"},
         {"BM_SaveArtist_1000_SongTidy", "BM_SaveArtist_1000_TagLib"}});
}
