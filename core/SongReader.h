#pragma once

// Songs read on a thread of their own, for a list that must not wait for its files: the window
// takes what has been read a batch at a time and never opens a song file itself while listing.

#include "SongFiles.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace core {

class SongReader {
public:
    struct Result {
        std::size_t index; // into the paths given
        std::optional<SongInfo> song;
        Reason error; // why it could not be read, when `song` is empty
    };
    // Starts reading `paths` in their order, with a reader of its own made from `options`,
    // through the cache in `cacheFile` (none when empty).
    SongReader(const SongOptions& options, std::vector<std::string> paths,
               std::filesystem::path cacheFile = {});
    // Stops after the file being read, and waits for it and for the cache to keep what was
    // read.
    ~SongReader();
    SongReader(const SongReader&) = delete;
    SongReader& operator=(const SongReader&) = delete;

    // What was read since the last call, after `wait` (sooner when reading has ended).
    std::vector<Result> Take(std::chrono::milliseconds wait);
    const std::string& Path(std::size_t index) const { return paths_[index]; }
    // The thread stops after the file it is reading; what was read can still be taken.
    void Cancel();
    // No more results will come (every path read, or cancelled) and all were taken.
    bool Finished();
    // The thread's work is over, the cache's writing included: the reader goes without a wait.
    bool Idle() const { return idle_; }

    // Tests: called on the reading thread before each file is read, with the flag Cancel()
    // sets (a test holds the reading at a chosen file until it is cancelled). Empty: none.
    using BeforeRead = std::function<void(std::size_t index, const std::atomic<bool>& cancelled)>;
    static void SetBeforeRead(BeforeRead hook);

private:
    void Run(SongOptions options, std::filesystem::path cacheFile);

    std::vector<std::string> paths_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<Result> results_; // read, not yet taken
    bool ended_ = false;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> idle_{false};
    std::thread thread_; // last: starts once the rest is there
};

} // namespace core
