#include "SongReader.h"

#include "SongCache.h"

#include <algorithm>

namespace core {

namespace {
SongReader::BeforeRead beforeRead;
constexpr std::size_t kBatchRoom = 8192;
} // namespace

void SongReader::SetBeforeRead(BeforeRead hook) {
    beforeRead = std::move(hook);
}

SongReader::SongReader(const SongOptions& options, std::vector<std::string> paths,
                       std::filesystem::path cacheFile)
    : paths_(std::move(paths)), thread_([this, options, cacheFile] { Run(options, cacheFile); }) {}

SongReader::~SongReader() {
    Cancel();
    thread_.join();
}

void SongReader::Run(SongOptions options, std::filesystem::path cacheFile) {
    SongFiles files(options);
    SongCache cache(std::move(cacheFile), options);
    for (std::size_t i = 0; i < paths_.size() && !cancelled_; ++i) {
        if (beforeRead) {
            beforeRead(i, cancelled_);
            if (cancelled_)
                break;
        }
        Result result{i, std::nullopt, {}};
        result.song = cache.Read(files, paths_[i], result.error);
        const std::lock_guard<std::mutex> lock(mutex_);
        // Room for a batch at once: a row moved at every growth is a copy of all its texts.
        if (results_.capacity() == 0)
            results_.reserve(std::min(kBatchRoom, paths_.size() - i));
        results_.push_back(std::move(result));
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        ready_.notify_one();
    }
    cache.Write(); // after the rows were handed over: nobody waits for it
    idle_ = true;
}

std::vector<SongReader::Result> SongReader::Take(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Rows a batch at a time: the taker is woken early only by the end.
    ready_.wait_for(lock, wait, [this] { return ended_; });
    std::vector<Result> taken;
    taken.swap(results_);
    return taken;
}

void SongReader::Cancel() {
    cancelled_ = true;
}

bool SongReader::Finished() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return ended_ && results_.empty();
}

} // namespace core
