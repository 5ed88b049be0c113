// The formats beside MP3 and WMA against TagLib on the same files in the same run: listing
// 10,000 FLAC files (their texts, no audio properties) against TagLib's FileRef read of the same
// fields, and setting the artist of 1,000 FLAC files of 5 MB (second save onwards, journal and
// flush included) against TagLib's save of the same files followed by one sync.

#include "Batches.h"
#include "BenchSupport.h"
#include "FlacFiles.h"
#include "Journal.h"
#include "SongFiles.h"

#include <fcntl.h>
#include <filesystem>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/tag.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// `count` copies of one FLAC file made by ffmpeg: `seconds` of noise (which FLAC cannot shrink
// much: about 120 KB a second) with a title and an artist, saved once already.
struct FlacFolder {
    testing_support::TempDir dir, state;
    std::vector<std::string> paths;
    FlacFolder(int count, double seconds) {
        const std::string model = (dir / "model.flac").string();
        const testing_support::ProcessResult made =
            testing_support::Run({"ffmpeg",
                                  "-v",
                                  "error",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "anoisesrc=color=pink:duration=" + std::to_string(seconds),
                                  "-ac",
                                  "2",
                                  "-ar",
                                  "44100",
                                  "-c:a",
                                  "flac",
                                  "-metadata",
                                  "title=Song",
                                  "-metadata",
                                  "artist=Band",
                                  "-metadata",
                                  "album=Album",
                                  model});
        if (made.exitCode != 0)
            throw std::runtime_error("ffmpeg: " + made.output);
        core::SongFiles songs;
        core::EditValues values;
        values[songtidy::tags::Index(songtidy::tags::Field::Artist)] = u"First artist";
        core::SongError error;
        if (!songs.Write(model, values, error))
            throw std::runtime_error("first save failed");
        const testing_support::Bytes bytes = testing_support::ReadBytes(model);
        fs::remove(model);
        char name[32];
        for (int i = 0; i < count; ++i) {
            std::snprintf(name, sizeof name, "song%05d.flac", i);
            paths.push_back((dir / name).string());
            testing_support::WriteBytes(paths.back(), bytes);
        }
    }
};

FlacFolder& Listed() {
    static FlacFolder folder(10000, 0.1);
    return folder;
}
FlacFolder& Songs() {
    static FlacFolder folder(1000, 43); // 5.1 MB each
    return folder;
}

void PerFile(benchmark::State& state, std::size_t files) {
    state.counters["per_file"] = benchmark::Counter(static_cast<double>(files),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_ReadFlac_10000(benchmark::State& state) {
    core::SongFiles songs;
    for (auto _ : state)
        for (const std::string& path : Listed().paths) {
            core::SongError error;
            benchmark::DoNotOptimize(songs.Read(path, error));
        }
    PerFile(state, Listed().paths.size());
}
BENCHMARK(BM_ReadFlac_10000)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_TagLibFileRef_10000Flac(benchmark::State& state) {
    for (auto _ : state)
        for (const std::string& path : Listed().paths) {
            TagLib::FileRef file(path.c_str(), false);
            const TagLib::Tag* tag = file.tag();
            benchmark::DoNotOptimize(tag->title());
            benchmark::DoNotOptimize(tag->artist());
            benchmark::DoNotOptimize(tag->album());
            benchmark::DoNotOptimize(tag->year());
            benchmark::DoNotOptimize(tag->comment());
            benchmark::DoNotOptimize(tag->track());
            benchmark::DoNotOptimize(tag->genre());
        }
    PerFile(state, Listed().paths.size());
}
BENCHMARK(BM_TagLibFileRef_10000Flac)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_SetArtist_1000Flac_5MB(benchmark::State& state) {
    core::SongFiles songs;
    core::Journal journal(Songs().state.path());
    int n = 0;
    for (auto _ : state) {
        core::EditValues values;
        values[songtidy::tags::Index(songtidy::tags::Field::Artist)] =
            n++ % 2 ? u"Artist one" : u"Artist two";
        const core::TagBatchResult batch = core::RunTagBatch(
            journal, core::batch_title::kEdit, Songs().paths,
            [&](std::size_t i, core::SongError& error) {
                return songs.PrepareWrite(Songs().paths[i], values, error);
            },
            [](std::size_t, bool, const core::SongError&) {});
        if (!batch.durable || std::count(batch.done.begin(), batch.done.end(), true) !=
                                  static_cast<long>(batch.done.size()))
            state.SkipWithError("save failed");
    }
    PerFile(state, Songs().paths.size());
}
BENCHMARK(BM_SetArtist_1000Flac_5MB)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_TagLibSetArtist_1000Flac_5MB(benchmark::State& state) {
    int n = 0;
    for (auto _ : state) {
        const char* artist = n++ % 2 ? "Artist one" : "Artist two";
        for (const std::string& path : Songs().paths) {
            TagLib::FLAC::File file(path.c_str(), false);
            file.xiphComment(true)->setArtist(artist);
            if (!file.save())
                state.SkipWithError("TagLib save failed");
        }
        const int fd = ::open(Songs().paths.front().c_str(), O_RDONLY | O_CLOEXEC);
        ::syncfs(fd);
        ::close(fd);
    }
    PerFile(state, Songs().paths.size());
}
BENCHMARK(BM_TagLibSetArtist_1000Flac_5MB)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"BM_ReadFlac_10000", "BM_TagLibFileRef_10000Flac"},
                                 {"BM_SetArtist_1000Flac_5MB", "BM_TagLibSetArtist_1000Flac_5MB"}});
}
