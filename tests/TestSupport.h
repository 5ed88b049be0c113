#pragma once

// Helpers shared by the tests: temporary folders, whole-file bytes, child processes.

#include "Reason.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Names of the entries in the folder, sorted.
    std::vector<std::string> Entries() const;

private:
    std::filesystem::path path_;
};

std::filesystem::path Fixture(const std::string& name);
Bytes ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);
// Copies a fixture into dir under name and answers the new path.
std::filesystem::path CopyFixture(const std::string& fixture, const TempDir& dir,
                                  const std::string& name);

struct ProcessResult {
    int exitCode = -1;
    std::string output; // standard output, and standard error unless kept apart
    std::string errors; // standard error, when kept apart
};
// Runs a program directly (no shell) and collects what it prints.
ProcessResult Run(const std::vector<std::string>& argv);
ProcessResult Run(const std::vector<std::string>& argv, bool apart);

// Runs fn in a forked child and answers its exit code (fn's return value), or -1 when the child
// died otherwise. Used for work that changes process limits or identity.
int InChild(const std::function<int()>& fn);

// In a child that cannot write bigger files than `limit` bytes (writes past it fail with EFBIG).
int InChildWithFileSizeLimit(std::uint64_t limit, const std::function<int()>& fn);

// In a child running as the unprivileged user "nobody"; -2 when this process may not switch.
int InChildAsNobody(const std::function<int()>& fn);

// The start of an ffmpeg command that encodes `seconds` of a 440 Hz tone, mono at 22,050 Hz.
std::vector<std::string> FfmpegTone(double seconds);
// A song of such a tone encoded by ffmpeg's `codec` ("libvorbis", "libopus", "aac", "alac",
// "wavpack"), with `metadata` ("title=...") and no tag of ffmpeg's own.
std::filesystem::path MakeSong(const TempDir& dir, const std::string& name,
                               const std::string& codec,
                               const std::vector<std::string>& metadata = {}, double seconds = 0.3);

// Every file of the folder (not its sub-folders' files) by name, with its bytes.
std::map<std::string, Bytes> FolderBytes(const std::filesystem::path& folder);
inline std::map<std::string, Bytes> FolderBytes(const TempDir& dir) {
    return FolderBytes(dir.path());
}

// Every file and folder under `folder` by its path inside it (a folder's ends in "/", with no
// bytes): a tree's names and contents, to compare before and after.
std::map<std::string, Bytes> TreeBytes(const std::filesystem::path& folder);

// The inode of the file at `path`, 0 without one.
std::uint64_t InodeOf(const std::filesystem::path& path);

// UTF-8 of a UTF-16 text, for messages and for comparing with other libraries.
std::string Utf8(const std::u16string& text);

} // namespace testing_support

namespace songtidy::tags {
// A reason in a failed expectation's message: its code and the system's error.
inline std::ostream& operator<<(std::ostream& out, const Reason& reason) {
    return out << "reason " << static_cast<int>(reason.why) << " (errno " << reason.error << ")";
}
} // namespace songtidy::tags
