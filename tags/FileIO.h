#pragma once

// Small POSIX file helpers shared by the tag units. Nothing here is part of the units' interface.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace songtidy::io {

// Owns one file descriptor; closes it on every path.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    ~FileHandle();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    bool close(); // false when the system reports an error on close

private:
    int fd_ = -1;
};

// A regular file (following links) is there: what the tag units call "the file exists".
bool IsRegularFile(const std::filesystem::path& path);

// Opens for reading; on failure errno is kept and the handle is invalid.
FileHandle OpenRead(const std::filesystem::path& path);
FileHandle OpenReadWrite(const std::filesystem::path& path);

// Size of an open file, or -1.
std::int64_t FileSize(int fd);

// Reads exactly n bytes at offset; false on a short read or an error.
bool ReadAt(int fd, std::uint64_t offset, void* data, std::size_t n);
// Writes exactly n bytes at offset; false on a short write or an error.
bool WriteAt(int fd, std::uint64_t offset, const void* data, std::size_t n);

// Copies n bytes from in at inOffset to out at outOffset in bounded chunks (the kernel's
// copy_file_range where it can, a fixed buffer otherwise). False on any error or short copy.
bool CopyRange(int in, std::uint64_t inOffset, int out, std::uint64_t outOffset, std::uint64_t n);

// The system's text for the current errno.
std::string ErrnoText();

// A new file beside `target`, written in full and then put in the target's place by one rename,
// so the target is either the old file or the new one, never half of either. The target's
// permission bits (and, where allowed, owner and group) carry over. Destroyed without Commit(),
// it removes the temporary file.
class ReplacementFile {
public:
    // `target` must already be resolved (no symbolic link as its last component).
    explicit ReplacementFile(std::filesystem::path target);
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    // Flushes to disk, renames over the target and flushes the folder. False leaves the target
    // as it was and removes the temporary file.
    bool Commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    FileHandle fd_;
};

// The path with every symbolic link resolved, so a save replaces the file a link points to and
// leaves the link alone. Empty on failure.
std::filesystem::path ResolvedPath(const std::filesystem::path& path);

} // namespace songtidy::io
