// Saves at the speed of the disk: setting the artist of many WMA files (second save onwards,
// journal and flush included) against TagLib's save of the same files followed by one sync; the
// ID3v1 trailer's read and save, and the WMA header's read, against the bare system calls.

#include "Batches.h"
#include "BenchSupport.h"
#include "Journal.h"
#include "SongFiles.h"
#include "TMp3Tag.h"
#include "TWmaTag.h"

#include <fcntl.h>
#include <filesystem>
#include <taglib/asffile.h>
#include <taglib/tag.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// `count` WMA files of about `megabytes` each, real ones made by ffmpeg (128 kbit/s), saved once
// already, so they carry the room later saves fit in.
struct WmaFolder {
    testing_support::TempDir dir, state;
    std::vector<std::string> paths;
    WmaFolder(int count, long megabytes) {
        const std::string model = (dir / "model.wma").string();
        const testing_support::ProcessResult made = testing_support::Run(
            {"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
             "sine=frequency=440:duration=" + std::to_string(megabytes * 64), "-c:a", "wmav2",
             "-b:a", "128k", "-metadata", "title=Song", "-metadata", "artist=Band", model});
        if (made.exitCode != 0)
            throw std::runtime_error("ffmpeg: " + made.output);
        const testing_support::Bytes bytes = testing_support::ReadBytes(model);
        fs::remove(model);
        for (int i = 0; i < count; ++i) {
            paths.push_back((dir / ("song" + std::to_string(i) + ".wma")).string());
            testing_support::WriteBytes(paths.back(), bytes);
            TIDwma tag;
            tag.ReadFromFile(paths.back());
            tag.SetAuthor(u"First artist");
            tag.SaveToFile(paths.back());
        }
    }
};

WmaFolder& Small() {
    static WmaFolder folder(1000, 1);
    return folder;
}
WmaFolder& Large() {
    static WmaFolder folder(100, 50);
    return folder;
}

// The batch as the window and the command line run it: journal first, the saves, one flush,
// the done mark.
void SongTidySetArtist(benchmark::State& state, WmaFolder& folder) {
    core::SongFiles songs;
    core::Journal journal(folder.state.path());
    int n = 0;
    for (auto _ : state) {
        core::EditValues values;
        values[static_cast<std::size_t>(core::EditField::Artist)] =
            n++ % 2 ? u"Artist one" : u"Artist two";
        const core::TagBatchResult batch = core::RunTagBatch(
            journal, "批量修改", folder.paths,
            [&](std::size_t i, core::SongError& error) {
                return songs.PrepareWrite(folder.paths[i], values, error);
            },
            [](std::size_t, bool, const core::SongError&) {});
        if (!batch.durable || std::count(batch.done.begin(), batch.done.end(), true) !=
                                  static_cast<long>(batch.done.size()))
            state.SkipWithError("save failed");
    }
    state.counters["per_file"] = benchmark::Counter(static_cast<double>(folder.paths.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// TagLib writes each file's tag in place, then one sync makes the batch durable.
void TagLibSetArtist(benchmark::State& state, WmaFolder& folder) {
    int n = 0;
    for (auto _ : state) {
        const char* artist = n++ % 2 ? "Artist one" : "Artist two";
        for (const std::string& path : folder.paths) {
            TagLib::ASF::File file(path.c_str(), false);
            file.tag()->setArtist(artist);
            if (!file.save())
                state.SkipWithError("TagLib save failed");
        }
        const int fd = ::open(folder.paths.front().c_str(), O_RDONLY | O_CLOEXEC);
        ::syncfs(fd);
        ::close(fd);
    }
    state.counters["per_file"] = benchmark::Counter(static_cast<double>(folder.paths.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_SetArtist_1000Wma_1MB(benchmark::State& state) {
    SongTidySetArtist(state, Small());
}
BENCHMARK(BM_SetArtist_1000Wma_1MB)->Unit(benchmark::kMillisecond)->MinTime(2);
void BM_TagLibSetArtist_1000Wma_1MB(benchmark::State& state) {
    TagLibSetArtist(state, Small());
}
BENCHMARK(BM_TagLibSetArtist_1000Wma_1MB)->Unit(benchmark::kMillisecond)->MinTime(2);
void BM_SetArtist_100Wma_50MB(benchmark::State& state) {
    SongTidySetArtist(state, Large());
}
BENCHMARK(BM_SetArtist_100Wma_50MB)->Unit(benchmark::kMillisecond)->MinTime(2);
void BM_TagLibSetArtist_100Wma_50MB(benchmark::State& state) {
    TagLibSetArtist(state, Large());
}
BENCHMARK(BM_TagLibSetArtist_100Wma_50MB)->Unit(benchmark::kMillisecond)->MinTime(2);

// The ID3v1 trailer of 10,000 files: the unit's read and save against the bare calls.
const std::vector<fs::path>& Mp3s() {
    return bench::Mp3Folder().files;
}

void BM_Id3v1Read(benchmark::State& state) {
    TIDmp3 tag;
    for (auto _ : state)
        for (const fs::path& path : Mp3s())
            tag.ReadFromFile(path);
}
BENCHMARK(BM_Id3v1Read)->Unit(benchmark::kMillisecond);

void BM_BareOpenPreadClose(benchmark::State& state) {
    char buffer[128];
    for (auto _ : state) {
        for (const fs::path& path : Mp3s()) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ::pread(fd, buffer, 128, static_cast<off_t>(fs::file_size(path)) - 128);
            ::close(fd);
        }
    }
}
BENCHMARK(BM_BareOpenPreadClose)->Unit(benchmark::kMillisecond);

void BM_Id3v1Save(benchmark::State& state) {
    std::vector<TIDmp3> tags(Mp3s().size());
    for (std::size_t i = 0; i < tags.size(); ++i)
        tags[i].ReadFromFile(Mp3s()[i]);
    for (auto _ : state)
        for (std::size_t i = 0; i < tags.size(); ++i)
            tags[i].SaveToFile(Mp3s()[i]);
}
BENCHMARK(BM_Id3v1Save)->Unit(benchmark::kMillisecond);

void BM_BareOpenPwriteClose(benchmark::State& state) {
    std::vector<testing_support::Bytes> trailers;
    for (const fs::path& path : Mp3s()) {
        const testing_support::Bytes bytes = testing_support::ReadBytes(path);
        trailers.emplace_back(bytes.end() - 128, bytes.end());
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < trailers.size(); ++i) {
            const int fd = ::open(Mp3s()[i].c_str(), O_RDWR | O_CLOEXEC);
            ::pwrite(fd, trailers[i].data(), 128,
                     static_cast<off_t>(fs::file_size(Mp3s()[i])) - 128);
            ::close(fd);
        }
    }
}
BENCHMARK(BM_BareOpenPwriteClose)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"BM_SetArtist_1000Wma_1MB", "BM_TagLibSetArtist_1000Wma_1MB"},
                                 {"BM_SetArtist_100Wma_50MB", "BM_TagLibSetArtist_100Wma_50MB"},
                                 {"BM_Id3v1Read", "BM_BareOpenPreadClose"},
                                 {"BM_Id3v1Save", "BM_BareOpenPwriteClose"}});
}
