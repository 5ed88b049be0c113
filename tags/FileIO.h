#pragma once

// Small POSIX file helpers shared by the tag units, and the one writer of a file's tag regions.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/uio.h>
#include <vector>

// The file layer's failures beside the system's errno values (no system call gives them), in
// errno and the units' LastError; Reason::OfErrno names them. Anything but a regular file (a
// FIFO, a device, a folder) is no song file; a file another program wrote while it was being
// saved was left alone; a file whose permissions say nobody may write it is not saved (its
// owner made it read-only on purpose).
inline constexpr int kNotRegularFile = 0x5354;
inline constexpr int kChangedDuringSave = 0x5355;
inline constexpr int kReadOnlyFile = 0x5356;

namespace songtidy::io {

// FNV-1a, 64 bits: a byte-at-a-time hash of short things (checksums of records, keys of
// names), continued from `hash` when a run of bytes comes in pieces.
constexpr std::uint64_t kFnvSeed = 0xcbf29ce484222325ull;
inline std::uint64_t Fnv1a(const std::uint8_t* data, std::size_t n, std::uint64_t hash = kFnvSeed) {
    for (std::size_t i = 0; i < n; ++i) {
        hash ^= data[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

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

// Opens a regular file for reading (or reading and writing). The open never waits: a FIFO, a
// socket or a device named like a song would otherwise hold the program up for ever, and none of
// them is a song file. On failure the handle is invalid and errno tells why; anything but a
// regular file gives kNotRegularFile.
// `info`, when given, gets the file's status from the same look that checked its kind.
FileHandle OpenRead(const std::filesystem::path& path, struct stat* info = nullptr);
FileHandle OpenReadWrite(const std::filesystem::path& path, struct stat* info = nullptr);

// errno after an open that found no file to open: missing, a folder on the way that is not one,
// a loop of links.
bool NoSuchFile(int error);

// Size of an open file, or -1.
std::int64_t FileSize(int fd);

// Reads exactly n bytes at offset; false on a short read or an error.
bool ReadAt(int fd, std::uint64_t offset, void* data, std::size_t n);
// Writes every piece, in order, in as few calls as the system takes: at `offset`, or where the
// file stands when it is negative. False with errno; part of them may be written.
bool WriteVectors(int fd, std::vector<iovec> vectors, std::int64_t offset = -1);
// Reads up to n bytes at offset: how many there were (fewer at the file's end), -1 on an error.
std::int64_t ReadUpTo(int fd, std::uint64_t offset, void* data, std::size_t n);

// While it lives, small reads of the open file `fd` on this thread (ReadAt, ReadUpTo) are
// served from 4 KB blocks, each read from the file once: a listing reads a song's start, the
// end of its tag and its trailer in three calls, however many small reads its parsers make.
// Only for reading: nothing may write the file meanwhile.
class ReadCache {
public:
    ReadCache(int fd, std::uint64_t size);
    ~ReadCache();
    ReadCache(const ReadCache&) = delete;
    ReadCache& operator=(const ReadCache&) = delete;
    // The bytes from the blocks, or -1 when this read is not for the cache (another file, a
    // big read, a block that could not be read).
    std::int64_t Serve(int fd, std::uint64_t offset, void* data, std::size_t n);

private:
    static constexpr std::size_t kBlock = 4096, kBlocks = 4;
    struct Block {
        std::uint64_t at = ~std::uint64_t{0};
        std::size_t length = 0;
        unsigned char bytes[kBlock];
    };
    int fd_;
    std::uint64_t size_;
    std::unique_ptr<Block[]> blocks_;
    std::size_t next_ = 0; // the block to reuse next
    ReadCache* outer_;
};
// Writes exactly n bytes at offset; false on a short write or an error.
bool WriteAt(int fd, std::uint64_t offset, const void* data, std::size_t n);

// Copies n bytes from in at inOffset to out at outOffset in bounded chunks (the kernel's
// copy_file_range where it can, a fixed buffer otherwise). False on any error or short copy.
bool CopyRange(int in, std::uint64_t inOffset, int out, std::uint64_t outOffset, std::uint64_t n);

// The system's text for the current errno (or for `error`).
std::string ErrnoText();
std::string ErrnoText(int error);

// What identifies one state of a file: which file it is, how long and when it was last written.
struct FileState {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t mtimeSec = 0, mtimeNsec = 0;
    bool operator==(const FileState&) const = default;
};
// The state a look at a file found.
FileState StateFrom(const struct stat& st);
// The state of an open file; false when the system cannot tell.
bool StateOf(int fd, FileState& state);
// The state of the file at `path`, through symbolic links; false (errno set) without one.
bool StateAt(const std::filesystem::path& path, FileState& state);

// A new file beside `target`, written in full and then put in the target's place by one rename,
// so the target is either the old file or the new one, never half of either. The target's
// permission bits (and, where allowed, owner, group and extended attributes) carry over.
// Destroyed without Commit(), it removes the temporary file.
//
// The temporary file is named ".<target's name>.songtidy-save-XXXXXX", so a person can tell
// what it is and whose, and it stays locked (flock) while it is ours: a file of that name that
// can be locked was left by a save that was killed, and IsStaleSaveFile says so.
// Fault points: a test sets a hook that runs at a named step of a save (another program
// writing, a kill), so what happens there does not depend on timing. Nothing else sets one.
using FaultHook = void (*)(std::string_view point);
void SetFaultHook(FaultHook hook);
void FaultPoint(std::string_view point);

// The lock every save and undo of ours holds on a song file from its first look at it to its
// last write, so that two of our programs (two batches, the window and the command line) never
// interleave on one file: flock on the file itself, released when the file is closed. Where the
// file's system has no working flock (ENOLCK, EOPNOTSUPP: some network shares), a lock file
// named after the song's device and inode in a folder on a local disk that all our programs
// share (the journal's), held by this object; without such a folder the file is not locked and
// the save is refused (ENOLCK): it never goes on unlocked.
class SongLock {
public:
    SongLock() = default;
    SongLock(SongLock&&) noexcept = default;
    SongLock& operator=(SongLock&& other) noexcept;
    ~SongLock();
    // Waits for the lock on the open file `fd`. False with errno.
    bool Take(int fd);

private:
    void Release();
    FileHandle file_; // the shared folder's lock file, when flock failed on the song
    std::filesystem::path path_;
};
// Where the lock files go: set by the journal to a folder of its own.
void SetSharedLockFolder(std::filesystem::path folder);
// For tests: flock as song files see it (a share's answer, say); nothing restores ::flock.
using FlockFunction = int (*)(int fd, int operation);
void SetSongFlock(FlockFunction flock);

// Takes `lock` on the file a save opened. After waiting it checks that the path still names
// that file: a save that waited for another one that replaced the file finds it changed
// (kChangedDuringSave). `st` gets the file's status as of the lock. False with errno.
bool LockForSave(int fd, const std::filesystem::path& path, struct stat& st, SongLock& lock);

// The path an open file has now (links resolved), in one look; empty on failure.
std::filesystem::path PathOf(int fd);

class ReplacementFile {
public:
    // `target` must already be resolved (no symbolic link as its last component). On failure
    // valid() is false and errno tells why.
    explicit ReplacementFile(std::filesystem::path target);
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    // Flushes to disk, renames over the target and flushes the folder. The target must still be
    // in `expected`, the state it was read in: a file that another program wrote meanwhile is
    // left alone (errno kChangedDuringSave), since the rename would throw its writing away.
    // False leaves the target as it was, removes the temporary file and sets errno.
    // `flushed`: the caller has flushed the new file already (a batch flushes its new files
    // together), so it is not flushed again here.
    bool Commit(const FileState& expected, bool flushed = false);

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    FileHandle fd_;
};

// Durability of a batch of saves. Outside a batch, a save flushes its file (and the folder of a
// file it replaced) before it answers. While a BatchSync lives on this thread, saves leave that
// to it: Finish() flushes each file system the batch wrote to once (syncfs) and each folder it
// renamed files in once, so a batch of a thousand files pays for two flushes, not two thousand.
// The new file of a replacing save is still flushed before its rename, so a name never points
// at data that is not on disk.
class BatchSync {
public:
    BatchSync();
    ~BatchSync(); // finishes, when Finish() was not called
    BatchSync(const BatchSync&) = delete;
    BatchSync& operator=(const BatchSync&) = delete;
    // False (errno set) when a flush failed: the batch may not say its files are on disk.
    bool Finish();

private:
    friend bool SyncData(int fd);
    friend void Written(int fd);
    friend void SyncFolderOf(const std::filesystem::path& file);
    void Add(int fd);
    BatchSync* outer_;
    bool finished_ = false;
    std::vector<std::pair<std::uint64_t, FileHandle>> systems_; // device, an open file on it
    std::vector<std::string> folders_;
};

// A save's change to a file: its first oldHead.size() bytes become `head` and its last
// oldTail.size() bytes become `tail`; what lies between (the audio) stays as it is. The old
// bytes are the file's as the save read them.
struct TagRegions {
    std::string oldHead, head, oldTail, tail;
    bool Changes() const { return head != oldHead || tail != oldTail; }
    // The new bytes go over the old ones: the head keeps its size, the tail keeps its size, is
    // appended to a file that had none, or is cut off (an undo of such an append).
    bool InPlace() const {
        return head.size() == oldHead.size() &&
               (tail.size() == oldTail.size() || oldTail.empty() || tail.empty());
    }
};

// The one way a file's tags are written (every save and undo): in place when the new regions
// fit the old ones, writing only the bytes that differ; else a new file beside the old one with
// the new regions and the audio, put in its place by one rename. `target` is the file's path,
// links resolved (empty: the path the open file has now); `asRead` its state when the regions
// were read: a file changed since is left alone (kChangedDuringSave).
//
// In two steps for a batch: Stage() writes a replacing save's new file (and nothing in place);
// the batch flushes all staged files with one flush and calls Flushed(); Apply() then writes in
// place or renames. Outside a batch, Apply() alone does both, flushing as it goes.
class RegionWrite {
public:
    RegionWrite(int fd, const FileState& asRead, std::filesystem::path target,
                const TagRegions& regions);
    bool Stage();
    int StagedFd() const; // the staged new file, -1 without one
    void Flushed() { flushed_ = true; }
    // A small file whose regions change size is written over in place, whole, instead of
    // through a new file: `old` is every byte of it as read, which the caller has made safe
    // (the batch's journal holds them, synced). A write that fails puts them back.
    void OverWhole(std::string_view old) { whole_ = old; }
    bool Apply();
    bool replaced() const { return replaced_; }
    bool touched() const { return touched_; } // some byte of the file may have changed

private:
    int fd_;
    FileState asRead_;
    std::filesystem::path target_;
    const TagRegions& regions_;
    std::optional<ReplacementFile> out_;
    std::string_view whole_; // data() null: not written over whole
    bool flushed_ = false, replaced_ = false, touched_ = false;
};

// Writes `parts`, one after another, over the open file `fd` from its start and cuts it to their
// length, flushed now or with the running batch. False with errno; the file may then hold part
// of them.
bool WriteWhole(int fd, std::initializer_list<std::string_view> parts);
// Both steps at once; false with errno.
bool WriteRegions(int fd, const FileState& asRead, const std::filesystem::path& target,
                  const TagRegions& regions, bool* replaced = nullptr);

// A tag unit's own save of the file at `path`, as every save of the program goes: the file
// opened, refused when nobody may write it (kReadOnlyFile), locked (LockForSave), its regions
// rendered by `render`, then written in place or by a new file put in the place of the file a
// link points to (the link stays). False with `error` (an errno value or a code above), or
// with what `render` said when it answered false. `opened` tells whether the file was opened.
using RenderRegions = std::function<bool(int fd, const FileState& asRead, TagRegions& regions)>;
bool SaveFileRegions(const std::filesystem::path& path, const RenderRegions& render, int& error,
                     bool* opened = nullptr);

// Where two buffers of n bytes differ: [first, last), empty when they do not.
std::pair<std::size_t, std::size_t> DifferingSpan(const char* a, const char* b, std::size_t n);

// After an in-place write: flushes the file's data now, or with the running batch.
bool SyncData(int fd);
// After a write that is not flushed on its own (the ID3v1 trailer): flushed with the running
// batch, if any.
void Written(int fd);
// After a rename into a folder: flushes the folder now, or once with the running batch.
void SyncFolderOf(const std::filesystem::path& file);

// Whether `name` (a file name, no folder) is a temporary file of a save, by its pattern.
bool IsSaveFileName(std::string_view name);
// Removes `path` when it is a save's temporary file that no running save holds: one left by a
// save that was killed part-way. True when it removed it.
bool RemoveStaleSaveFile(const std::filesystem::path& path);

// The path with every symbolic link resolved, so a save replaces the file a link points to and
// leaves the link alone. Empty on failure.
std::filesystem::path ResolvedPath(const std::filesystem::path& path);

} // namespace songtidy::io
