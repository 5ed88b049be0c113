#pragma once

// Shared by the benchmark programs: scratch folders and a reporter that prints each benchmark's
// time as a ratio to a baseline measured in the same run.

#include "Journal.h"
#include "TestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// A small MP3 file's bytes ending in an ID3v1 tag (artist "An artist", album 夜雪 in GB18030),
// and where in them the title goes (30 bytes).
struct TaggedMp3 {
    testing_support::Bytes bytes;
    char* title;
    TaggedMp3();
};

// A folder of `count` small MP3 files, each with an ID3v1 tag and a title of its own, made once
// per program run and shared by the benchmarks that read it.
struct TaggedMp3Folder {
    testing_support::TempDir dir;
    std::vector<std::filesystem::path> files;
    explicit TaggedMp3Folder(int count);
};
const TaggedMp3Folder& Mp3Folder();

// Peak resident memory (KiB) of this program started afresh with `args`: a clean process, so
// the figure holds only what that one task needed. main() hands such runs to RunTask first.
long PeakRssOfTask(const std::vector<std::string>& args);

// A one-shot task run as its own process for PeakRssOfTask.
struct Task {
    const char* name;
    void (*run)(const char* argument);
};
// True when argv asks for one of `tasks`, which has then run.
bool RunTask(int argc, char** argv, const std::vector<Task>& tasks);

// Console output as usual, then one line per (measured, baseline) pair: measured / baseline of
// the real time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs)
        : ConsoleReporter(OO_Tabular), pairs_(std::move(pairs)) {}
    void ReportRuns(const std::vector<Run>& runs) override;
    void PrintRatios() const;

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
    std::map<std::string, double> seconds_;
};

// A batch edit of the artist of every file, under the journal, as the window makes one; the
// benchmark is stopped with an error when a file was not saved.
void SetArtists(benchmark::State& state, core::Journal& journal,
                const std::vector<std::string>& paths, const std::u16string& artist);

// Runs the benchmarks selected on the command line and prints the ratios.
int RunWithRatios(int argc, char** argv, std::vector<std::pair<std::string, std::string>> pairs);

} // namespace bench
