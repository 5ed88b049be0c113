/*
 * Makes small tagged MP3 files to measure on, runs single tasks in a fresh process to learn their
 * peak memory, and prints chosen timings as ratios. PeakRssOfTask and RunTask are the two ends of
 * one pipe: the parent starts this same executable, and the child prints its figure on stdout.
 * RunWithRatios gives the benchmark library a reporter that gathers seconds in ReportRuns, which
 * PrintRatios reads once the runs are over.
 */
#include "BenchSupport.h"

#include "Batches.h"
#include "SongFiles.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

TaggedMp3::TaggedMp3() : bytes(testing_support::ReadBytes(testing_support::Fixture("plain.mp3"))) {
    // The zeroed bytes added at the end become the tag. The pointers are taken after the resize,
    // which may move the buffer; for the same reason title is valid only while bytes keeps its
    // storage.
    bytes.resize(bytes.size() + 128, 0);
    std::uint8_t* tag = bytes.data() + bytes.size() - 128;
    std::memcpy(tag, "TAG", 3);
    std::memcpy(tag + 33, "An artist", 9);
    std::memcpy(tag + 63, "\xD2\xB9\xD1\xA9", 4); // 夜雪 in GB18030
    tag[127] = 13;
    title = reinterpret_cast<char*>(tag + 3);
}

TaggedMp3Folder::TaggedMp3Folder(int count) {
    TaggedMp3 mp3;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "song%05d.mp3", i);
        // The limit of 30 allows 29 characters and a NUL, so the artist at offset 33 stays whole.
        std::snprintf(mp3.title, 30, "Title %05d", i);
        files.push_back(dir.path() / name);
        testing_support::WriteBytes(files.back(), mp3.bytes);
    }
}

const TaggedMp3Folder& Mp3Folder() {
    static const TaggedMp3Folder folder(10000);
    return folder;
}

long PeakRssOfTask(const std::vector<std::string>& args) {
    // The child reports its own high-water mark (VmHWM belongs to the memory image that exec
    // made, so nothing of ours is counted) on a pipe.
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv{const_cast<char*>("/proc/self/exe")};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    // This process must drop its own write end before reading: while a copy is still open, read
    // waits for more instead of returning 0 at the end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n = 0;
    while (rc == 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    if (rc != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::atol(out.c_str()) : -1;
}

bool RunTask(int argc, char** argv, const std::vector<Task>& tasks) {
    if (argc != 3)
        return false;
    for (const Task& task : tasks) {
        if (std::string(argv[1]) == task.name) {
            task.run(argv[2]);
            // Read once the task has finished, so the peak includes it. From a line such as
            // "VmHWM:  5120 kB", atol starts after the six characters of the label, skips the
            // blanks and yields 5120.
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("VmHWM:", 0) == 0)
                    std::printf("%ld\n", std::atol(line.c_str() + 6));
            return true;
        }
    }
    return false;
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    // With repetitions the median stands for the benchmark; without, its one run does.
    for (const Run& run : runs) {
        bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        // A later match replaces the entry under its key, so a median reported after its
        // repetitions wins. The key is the function name plus its arguments, as in BM_X/8, without
        // suffixes such as min_time; the pairs must be spelled the same way.
        if ((run.run_type == Run::RT_Iteration || median) && run.iterations > 0)
            seconds_[run.run_name.function_name +
                     (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
                run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
}

void RatioReporter::PrintRatios() const {
    for (const auto& [measured, baseline] : pairs_) {
        auto m = seconds_.find(measured);
        auto b = seconds_.find(baseline);
        // A benchmark left out by a filter has no entry, and its pair is skipped. 30 ms measured
        // against 20 ms prints 1.50.
        if (m == seconds_.end() || b == seconds_.end() || b->second <= 0)
            continue;
        std::printf("ratio %-40s / %-40s = %.2f\n", measured.c_str(), baseline.c_str(),
                    m->second / b->second);
    }
}

int RunWithRatios(int argc, char** argv, std::vector<std::pair<std::string, std::string>> pairs) {
    core::KeepFreedMemory(); // as the program's faces do
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}

void SetArtists(benchmark::State& state, core::Journal& journal,
                const std::vector<std::string>& paths, const std::u16string& artist) {
    core::SongFiles songs;
    core::EditValues values;
    values[songtidy::tags::Index(songtidy::tags::Field::Artist)] = artist;
    const core::TagBatchResult batch = core::RunTagBatch(
        journal, core::batch_title::kEdit, paths,
        [&](std::size_t i, core::Reason& error) {
            return songs.PrepareWrite(paths[i], values, error);
        },
        [](std::size_t, bool, const core::Reason&) {});
    // One unsaved file is enough: 999 true flags out of 1,000 stop the benchmark.
    if (!batch.durable || std::count(batch.done.begin(), batch.done.end(), true) !=
                              static_cast<long>(batch.done.size()))
        state.SkipWithError("save failed");
}

} // namespace bench
