// Saves at the speed of the disk: setting the artist of many WMA files (second save onwards,
// journal and flush included) against TagLib's save of the same files followed by one sync; the
// same for 1,000 MP3 files with a 30 KB picture, once where every tag grows (a new file for
// each) and once where it fits its room; a 300 KB cover put into those files; the peak memory
// of such a batch; the ID3v1 trailer's read and save against the bare system calls.

#include "Batches.h"
#include "BenchSupport.h"
#include "Id3v2Files.h"
#include "Journal.h"
#include "SongFiles.h"
#include "TMp3Tag.h"
#include "TWmaTag.h"

#include <fcntl.h>
#include <filesystem>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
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
    core::Journal journal(folder.state.path());
    int n = 0;
    for (auto _ : state)
        bench::SetArtists(state, journal, folder.paths, n++ % 2 ? u"Artist one" : u"Artist two");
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

// MP3 files as they come: an ID3v2.3 tag with a 30 KB picture and an ID3v1 trailer. `model` keeps
// each file's bytes, so a round can start over.
struct Mp3Batch {
    testing_support::TempDir dir, state;
    std::vector<std::string> paths;
    testing_support::Bytes model;
    // `seconds`: of audio made by ffmpeg (128 kbit/s); 0 for a second of silence.
    explicit Mp3Batch(int count, int seconds = 0) {
        fs::path made = dir / "model.mp3";
        if (seconds == 0) {
            made =
                testing_support::MakeMp3(dir, "model.mp3", 3, true, {"title=Song", "artist=Band"});
        } else {
            const testing_support::ProcessResult ffmpeg =
                testing_support::Run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                      "sine=frequency=440:duration=" + std::to_string(seconds),
                                      "-c:a", "libmp3lame", "-b:a", "128k", "-metadata",
                                      "title=Song", "-metadata", "artist=Band", made.string()});
            if (ffmpeg.exitCode != 0)
                throw std::runtime_error("ffmpeg: " + ffmpeg.output);
            TIDmp3 trailer;
            trailer.SetTitle("Song");
            trailer.SaveToFile(made);
        }
        testing_support::WriteFrames(made, 3, {}, {}, std::string(30 * 1024, '\x5A'));
        model = testing_support::ReadBytes(made);
        fs::remove(made);
        for (int i = 0; i < count; ++i)
            paths.push_back((dir / ("song" + std::to_string(i) + ".mp3")).string());
        Reset();
    }
    // The files are on disk before the round's clock runs: what is still being written of them
    // would otherwise be waited for by whichever flush comes first, in the batch or in the sync
    // after TagLib's saves.
    void Reset() const {
        for (const std::string& path : paths)
            testing_support::WriteBytes(path, model);
        const int fd = ::open(paths.front().c_str(), O_RDONLY | O_CLOEXEC);
        ::syncfs(fd);
        ::close(fd);
    }
};

Mp3Batch& Mp3s1000() {
    static Mp3Batch batch(1000);
    return batch;
}
// Songs of a usual length: 100 of four minutes (about 4 MB).
Mp3Batch& Mp3s100Long() {
    static Mp3Batch batch(100, 240);
    return batch;
}

// An artist longer than any tag's room: every save grows its tag.
const std::string kLongArtist(600, 'L');

bool SongTidyBatch(const std::vector<std::string>& paths, const fs::path& state,
                   const std::u16string& artist) {
    core::SongFiles songs;
    core::Journal journal(state);
    core::EditValues values;
    values[static_cast<std::size_t>(core::EditField::Artist)] = artist;
    const core::TagBatchResult result = core::RunTagBatch(
        journal, "批量修改", paths,
        [&](std::size_t i, core::Reason& error) {
            return songs.PrepareWrite(paths[i], values, error);
        },
        [](std::size_t, bool, const core::Reason&) {});
    return result.durable && std::count(result.done.begin(), result.done.end(), true) ==
                                 static_cast<long>(result.done.size());
}

void TagLibBatch(benchmark::State& state, Mp3Batch& batch, const std::string& artist) {
    for (const std::string& path : batch.paths) {
        TagLib::MPEG::File file(path.c_str(), false);
        file.ID3v2Tag(true)->setArtist(artist);
        if (!file.save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone, TagLib::ID3v2::v3))
            state.SkipWithError("TagLib save failed");
    }
    const int fd = ::open(batch.paths.front().c_str(), O_RDONLY | O_CLOEXEC);
    ::syncfs(fd);
    ::close(fd);
}

// Every tag grows: the files start over before each round (not timed).
void BM_SetArtist_1000Mp3_Grow(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Mp3s1000().Reset();
        state.ResumeTiming();
        if (!SongTidyBatch(Mp3s1000().paths, Mp3s1000().state.path(),
                           std::u16string(kLongArtist.begin(), kLongArtist.end())))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SetArtist_1000Mp3_Grow)->Unit(benchmark::kMillisecond)->MinTime(3);
void BM_TagLibSetArtist_1000Mp3_Grow(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Mp3s1000().Reset();
        state.ResumeTiming();
        TagLibBatch(state, Mp3s1000(), kLongArtist);
    }
}
BENCHMARK(BM_TagLibSetArtist_1000Mp3_Grow)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_SetArtist_100Mp3_4MB_Grow(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Mp3s100Long().Reset();
        state.ResumeTiming();
        if (!SongTidyBatch(Mp3s100Long().paths, Mp3s100Long().state.path(),
                           std::u16string(kLongArtist.begin(), kLongArtist.end())))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SetArtist_100Mp3_4MB_Grow)->Unit(benchmark::kMillisecond)->MinTime(3);
void BM_TagLibSetArtist_100Mp3_4MB_Grow(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Mp3s100Long().Reset();
        state.ResumeTiming();
        TagLibBatch(state, Mp3s100Long(), kLongArtist);
    }
}
BENCHMARK(BM_TagLibSetArtist_100Mp3_4MB_Grow)->Unit(benchmark::kMillisecond)->MinTime(3);

// Every tag fits its room (the files were saved once with a longer artist).
void BM_SetArtist_1000Mp3_InPlace(benchmark::State& state) {
    Mp3s1000().Reset();
    SongTidyBatch(Mp3s1000().paths, Mp3s1000().state.path(), u"A longer artist to make room");
    int n = 0;
    for (auto _ : state)
        if (!SongTidyBatch(Mp3s1000().paths, Mp3s1000().state.path(),
                           n++ % 2 ? u"Artist one" : u"Artist two"))
            state.SkipWithError("save failed");
}
BENCHMARK(BM_SetArtist_1000Mp3_InPlace)->Unit(benchmark::kMillisecond)->MinTime(3);
void BM_TagLibSetArtist_1000Mp3_InPlace(benchmark::State& state) {
    Mp3s1000().Reset();
    TagLibBatch(state, Mp3s1000(), "A longer artist to make room");
    int n = 0;
    for (auto _ : state)
        TagLibBatch(state, Mp3s1000(), n++ % 2 ? "Artist one" : "Artist two");
}
BENCHMARK(BM_TagLibSetArtist_1000Mp3_InPlace)->Unit(benchmark::kMillisecond)->MinTime(3);

// Every tag fits its room, and each artist differs in length from the one before: the picture
// after the texts moves every time. The journal's bytes a file are counted.
void BM_SetArtist_1000Mp3_CoverMoves(benchmark::State& state) {
    Mp3s1000().Reset();
    SongTidyBatch(Mp3s1000().paths, Mp3s1000().state.path(), u"A longer artist to make room");
    int n = 0;
    std::uint64_t journal = 0;
    for (auto _ : state) {
        if (!SongTidyBatch(Mp3s1000().paths, Mp3s1000().state.path(),
                           n++ % 2 ? u"Artist one" : u"The second artist"))
            state.SkipWithError("save failed");
        state.PauseTiming();
        const core::Journal batches(Mp3s1000().state.path());
        journal = fs::file_size(batches.Batches().back().file);
        state.ResumeTiming();
    }
    state.counters["journal_bytes_per_file"] = static_cast<double>(journal) / 1000;
}
BENCHMARK(BM_SetArtist_1000Mp3_CoverMoves)->Unit(benchmark::kMillisecond)->MinTime(3);
void BM_TagLibSetArtist_1000Mp3_CoverMoves(benchmark::State& state) {
    Mp3s1000().Reset();
    TagLibBatch(state, Mp3s1000(), "A longer artist to make room");
    int n = 0;
    for (auto _ : state)
        TagLibBatch(state, Mp3s1000(), n++ % 2 ? "Artist one" : "The second artist");
}
BENCHMARK(BM_TagLibSetArtist_1000Mp3_CoverMoves)->Unit(benchmark::kMillisecond)->MinTime(3);

// A cover of 300 KB (a JPEG's header, then bytes) put into each of the 1,000 MP3 files: a cover
// batch, its journal included, against TagLib adding the APIC frame and one sync. Each round
// starts from the files as they were (not timed). The journal's bytes a file are counted.
std::string Cover300K() {
    const unsigned char header[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x4A,
                                    0x46, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x02,
                                    0x58, 0x02, 0x58, 0x01, 0x01, 0x11, 0x00};
    std::string image(std::begin(header), std::end(header));
    image.resize(300 * 1024, '\x3C');
    return image;
}
void BM_SetCover_1000Mp3(benchmark::State& state) {
    core::CoverEdit edit;
    edit.image = Cover300K();
    std::uint64_t journalBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Mp3s1000().Reset();
        fs::remove_all(Mp3s1000().state.path());
        fs::create_directories(Mp3s1000().state.path());
        state.ResumeTiming();
        core::SongFiles songs;
        core::Journal journal(Mp3s1000().state.path());
        const std::vector<std::string>& paths = Mp3s1000().paths;
        const core::TagBatchResult result = core::RunTagBatch(
            journal, "封面", paths,
            [&](std::size_t i, core::Reason& error) {
                return songs.PrepareCovers(paths[i], edit, std::nullopt, error);
            },
            [](std::size_t, bool, const core::Reason&) {});
        if (!result.durable)
            state.SkipWithError("cover batch failed");
        state.PauseTiming();
        journalBytes = 0;
        for (const auto& entry : fs::recursive_directory_iterator(Mp3s1000().state.path()))
            if (entry.is_regular_file())
                journalBytes += entry.file_size();
        state.ResumeTiming();
    }
    state.counters["journal_bytes_per_file"] = static_cast<double>(journalBytes) / 1000;
}
BENCHMARK(BM_SetCover_1000Mp3)->Unit(benchmark::kMillisecond)->MinTime(3);
void BM_TagLibSetCover_1000Mp3(benchmark::State& state) {
    const std::string image = Cover300K();
    for (auto _ : state) {
        state.PauseTiming();
        Mp3s1000().Reset();
        state.ResumeTiming();
        for (const std::string& path : Mp3s1000().paths) {
            TagLib::MPEG::File file(path.c_str(), false);
            auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
            frame->setMimeType("image/jpeg");
            frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
            frame->setPicture(
                TagLib::ByteVector(image.data(), static_cast<unsigned>(image.size())));
            file.ID3v2Tag(true)->addFrame(frame);
            if (!file.save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone, TagLib::ID3v2::v3))
                state.SkipWithError("TagLib save failed");
        }
        const int fd = ::open(Mp3s1000().paths.front().c_str(), O_RDONLY | O_CLOEXEC);
        ::syncfs(fd);
        ::close(fd);
    }
}
BENCHMARK(BM_TagLibSetCover_1000Mp3)->Unit(benchmark::kMillisecond)->MinTime(3);

// A batch of the folder `argument`'s 1,000 MP3 files, in a process of its own: its peak memory.
void BatchTask(const char* argument) {
    std::vector<std::string> paths;
    for (int i = 0; i < 1000; ++i)
        paths.push_back((fs::path(argument) / ("song" + std::to_string(i) + ".mp3")).string());
    const testing_support::TempDir state;
    if (!SongTidyBatch(paths, state.path(), std::u16string(kLongArtist.begin(), kLongArtist.end())))
        std::exit(1);
}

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
    core::KeepFreedMemory(); // as the program's faces do
    if (bench::RunTask(argc, argv, {{"batch", BatchTask}}))
        return 0;
    Mp3s1000().Reset();
    std::printf("peak RSS of a batch of 1,000 MP3 files with a 30 KB picture: %ld KiB\n",
                bench::PeakRssOfTask({"batch", Mp3s1000().dir.path().string()}));
    return bench::RunWithRatios(
        argc, argv,
        {{"BM_SetArtist_1000Wma_1MB", "BM_TagLibSetArtist_1000Wma_1MB"},
         {"BM_SetArtist_1000Mp3_Grow", "BM_TagLibSetArtist_1000Mp3_Grow"},
         {"BM_SetArtist_100Mp3_4MB_Grow", "BM_TagLibSetArtist_100Mp3_4MB_Grow"},
         {"BM_SetArtist_1000Mp3_InPlace", "BM_TagLibSetArtist_1000Mp3_InPlace"},
         {"BM_SetArtist_1000Mp3_CoverMoves", "BM_TagLibSetArtist_1000Mp3_CoverMoves"},
         {"BM_SetArtist_100Wma_50MB", "BM_TagLibSetArtist_100Wma_50MB"},
         {"BM_SetCover_1000Mp3", "BM_TagLibSetCover_1000Mp3"},
         {"BM_Id3v1Read", "BM_BareOpenPreadClose"},
         {"BM_Id3v1Save", "BM_BareOpenPwriteClose"}});
}
