// The formats beside MP3 and WMA against TagLib on the same files in the same run: listing
// 10,000 files of each (their texts, no audio properties) against TagLib's FileRef read of the
// same fields; setting the artist of 1,000 FLAC files of 5 MB (second save onwards, journal and
// flush included) against TagLib's save of the same files followed by one sync; and saves of
// M4A and Ogg files of 5 MB that write the file anew (the tag grows or shrinks, and the audio
// moves) against a copy of each file and its fsync.

#include "Batches.h"
#include "BenchSupport.h"
#include "FileIO.h"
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

// `count` copies of one file made by ffmpeg's `codec`: `seconds` of noise (which no codec can
// shrink much) with a title and an artist, saved once already.
struct SongFolder {
    testing_support::TempDir dir, state;
    std::vector<std::string> paths;
    testing_support::Bytes model; // each file's bytes
    SongFolder(const std::string& codec, const std::string& extension, int count, double seconds,
               std::vector<std::string> extra = {}, bool savedOnce = true) {
        const std::string made = (dir / ("model" + extension)).string();
        std::vector<std::string> argv = {"ffmpeg",
                                         "-v",
                                         "error",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "anoisesrc=color=pink:duration=" + std::to_string(seconds),
                                         "-ac",
                                         "2",
                                         "-ar",
                                         "48000",
                                         "-c:a",
                                         codec};
        extra.insert(extra.end(), {"-metadata", "title=Song", "-metadata", "artist=Band",
                                   "-metadata", "album=Album", made});
        argv.insert(argv.end(), extra.begin(), extra.end());
        const testing_support::ProcessResult run = testing_support::Run(argv);
        if (run.exitCode != 0)
            throw std::runtime_error("ffmpeg: " + run.output);
        core::SongFiles songs;
        core::EditValues values;
        values[songtidy::tags::Index(songtidy::tags::Field::Artist)] = u"First artist";
        core::Reason error;
        if (savedOnce) {
            std::optional<core::SongSave> save = songs.PrepareWrite(made, values, error);
            if (!save || !core::SongFiles::CarryOut(*save, error))
                throw std::runtime_error("first save failed");
        }
        model = testing_support::ReadBytes(made);
        fs::remove(made);
        char name[32];
        for (int i = 0; i < count; ++i) {
            std::snprintf(name, sizeof name, "song%05d", i);
            paths.push_back((dir / (name + extension)).string());
            testing_support::WriteBytes(paths.back(), model);
        }
    }
};

SongFolder& Listed() {
    static SongFolder folder("flac", ".flac", 10000, 0.1);
    return folder;
}
SongFolder& ListedOgg() {
    static SongFolder folder("libvorbis", ".ogg", 10000, 0.1);
    return folder;
}
SongFolder& ListedOpus() {
    static SongFolder folder("libopus", ".opus", 10000, 0.1);
    return folder;
}
SongFolder& ListedM4a() {
    static SongFolder folder("aac", ".m4a", 10000, 0.1);
    return folder;
}
SongFolder& Songs() {
    static SongFolder folder("flac", ".flac", 1000, 28); // 5.1 MB each
    return folder;
}
// As ffmpeg left them, never saved: the boxes before the audio without room to spare (as a
// download shop writes them), the Vorbis comment and the codebooks sharing pages. A tag that
// grows moves the audio.
SongFolder& RewrittenM4a() {
    static SongFolder folder("aac", ".m4a", 100, 160, {"-b:a", "256k", "-movflags", "+faststart"},
                             false);
    return folder;
}
SongFolder& RewrittenOgg() {
    static SongFolder folder("libvorbis", ".ogg", 100, 160, {"-q:a", "8"}, false);
    return folder;
}

void PerFile(benchmark::State& state, std::size_t files) {
    state.counters["per_file"] = benchmark::Counter(static_cast<double>(files),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void ReadAll(benchmark::State& state, const SongFolder& folder) {
    core::SongFiles songs;
    for (auto _ : state)
        for (const std::string& path : folder.paths) {
            core::Reason error;
            if (!songs.Read(path, error))
                state.SkipWithError("unread");
        }
    PerFile(state, folder.paths.size());
}

void FileRefAll(benchmark::State& state, const SongFolder& folder) {
    for (auto _ : state)
        for (const std::string& path : folder.paths) {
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
    PerFile(state, folder.paths.size());
}

void BM_ReadFlac_10000(benchmark::State& state) {
    ReadAll(state, Listed());
}
BENCHMARK(BM_ReadFlac_10000)->Unit(benchmark::kMillisecond)->MinTime(2);
void BM_TagLibFileRef_10000Flac(benchmark::State& state) {
    FileRefAll(state, Listed());
}
BENCHMARK(BM_TagLibFileRef_10000Flac)->Unit(benchmark::kMillisecond)->MinTime(2);
void BM_ReadOgg_10000(benchmark::State& state) {
    ReadAll(state, ListedOgg());
}
BENCHMARK(BM_ReadOgg_10000)->Unit(benchmark::kMillisecond)->MinTime(2);
void BM_TagLibFileRef_10000Ogg(benchmark::State& state) {
    FileRefAll(state, ListedOgg());
}
BENCHMARK(BM_TagLibFileRef_10000Ogg)->Unit(benchmark::kMillisecond)->MinTime(2);
void BM_ReadOpus_10000(benchmark::State& state) {
    ReadAll(state, ListedOpus());
}
BENCHMARK(BM_ReadOpus_10000)->Unit(benchmark::kMillisecond)->MinTime(2);
void BM_TagLibFileRef_10000Opus(benchmark::State& state) {
    FileRefAll(state, ListedOpus());
}
BENCHMARK(BM_TagLibFileRef_10000Opus)->Unit(benchmark::kMillisecond)->MinTime(2);
void BM_ReadM4a_10000(benchmark::State& state) {
    ReadAll(state, ListedM4a());
}
BENCHMARK(BM_ReadM4a_10000)->Unit(benchmark::kMillisecond)->MinTime(2);
void BM_TagLibFileRef_10000M4a(benchmark::State& state) {
    FileRefAll(state, ListedM4a());
}
BENCHMARK(BM_TagLibFileRef_10000M4a)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_SetArtist_1000Flac_5MB(benchmark::State& state) {
    core::Journal journal(Songs().state.path());
    int n = 0;
    for (auto _ : state)
        bench::SetArtists(state, journal, Songs().paths, n++ % 2 ? u"Artist one" : u"Artist two");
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

// Every save here changes the tag's size, so each writes its file anew and renames it over
// the old one (the old file kept by a link for undo).
void Rewrite(benchmark::State& state, const SongFolder& folder) {
    core::Journal journal(folder.state.path());
    for (auto _ : state) {
        state.PauseTiming(); // each file as ffmpeg made it, on disk
        for (const std::string& path : folder.paths)
            testing_support::WriteBytes(path, folder.model);
        ::sync();
        state.ResumeTiming();
        bench::SetArtists(state, journal, folder.paths, u"A longer artist than the band");
    }
    PerFile(state, folder.paths.size());
}

// The same files copied to a new file each and flushed, one by one.
void CopyAndFsync(benchmark::State& state, const SongFolder& folder) {
    for (auto _ : state)
        for (const std::string& path : folder.paths) {
            const std::string copy = path + ".copy";
            songtidy::io::FileHandle in = songtidy::io::OpenRead(path);
            songtidy::io::FileHandle out(
                ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
            const std::int64_t size = songtidy::io::FileSize(in.get());
            if (!songtidy::io::CopyRange(in.get(), 0, out.get(), 0,
                                         static_cast<std::uint64_t>(size)) ||
                ::fsync(out.get()) != 0)
                state.SkipWithError("copy failed");
            ::unlink(copy.c_str());
        }
    PerFile(state, folder.paths.size());
}

void BM_RewriteM4a_100_5MB(benchmark::State& state) {
    Rewrite(state, RewrittenM4a());
}
BENCHMARK(BM_RewriteM4a_100_5MB)->Unit(benchmark::kMillisecond)->MinTime(2);
void BM_CopyFsync_100M4a_5MB(benchmark::State& state) {
    CopyAndFsync(state, RewrittenM4a());
}
BENCHMARK(BM_CopyFsync_100M4a_5MB)->Unit(benchmark::kMillisecond)->MinTime(2);
void BM_RewriteOgg_100_5MB(benchmark::State& state) {
    Rewrite(state, RewrittenOgg());
}
BENCHMARK(BM_RewriteOgg_100_5MB)->Unit(benchmark::kMillisecond)->MinTime(2);
void BM_CopyFsync_100Ogg_5MB(benchmark::State& state) {
    CopyAndFsync(state, RewrittenOgg());
}
BENCHMARK(BM_CopyFsync_100Ogg_5MB)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"BM_ReadFlac_10000", "BM_TagLibFileRef_10000Flac"},
                                 {"BM_ReadOgg_10000", "BM_TagLibFileRef_10000Ogg"},
                                 {"BM_ReadOpus_10000", "BM_TagLibFileRef_10000Opus"},
                                 {"BM_ReadM4a_10000", "BM_TagLibFileRef_10000M4a"},
                                 {"BM_SetArtist_1000Flac_5MB", "BM_TagLibSetArtist_1000Flac_5MB"},
                                 {"BM_RewriteM4a_100_5MB", "BM_CopyFsync_100M4a_5MB"},
                                 {"BM_RewriteOgg_100_5MB", "BM_CopyFsync_100Ogg_5MB"}});
}
