#pragma once

// What a listing read from each song, kept between runs so that a second look at an unchanged
// collection opens no song file: an SQLite file in the user's cache folder, keyed by the path's
// bytes and checked against the file's device, inode, size, modification and change times. It
// only ever answers what a read would show; every save reads the file it writes, as it would
// without it. A cache that cannot be opened, is damaged or was written by another version is
// made again, and one that cannot be made at all leaves reading as it is.

#include "SongFiles.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace core {

class SongCache {
public:
    // $XDG_CACHE_HOME/SongTidy/songs.sqlite, else ~/.cache/SongTidy/songs.sqlite.
    static std::filesystem::path DefaultFile();
    // `options`: the reading's settings; a song read with others is read again.
    SongCache(std::filesystem::path file, const SongOptions& options);
    ~SongCache(); // what was put is kept
    SongCache(const SongCache&) = delete;
    SongCache& operator=(const SongCache&) = delete;
    bool Usable() const { return db_ != nullptr; }
    // A file changed within this many seconds is not kept: a change in the same tick of the
    // file system's clock could leave its times as they were (tests that change no file in
    // between set 0).
    static void SetSettleSeconds(int seconds);

    struct Entry {
        std::optional<SongInfo> song;
        Reason error; // when `song` is empty
    };
    // What a read of the file at `path` (found as `st`, through links) showed, when the very
    // file was read in that state.
    std::optional<Entry> Find(const std::string& path, const struct stat& st);
    // Kept for Write(), or when the cache goes.
    void Put(const std::string& path, const struct stat& st, const Entry& entry);
    void Write();
    // Reads `path` as `files` does: an unchanged file from the cache without opening it, any
    // other from the file, which the cache then keeps.
    std::optional<SongInfo> Read(SongFiles& files, const std::string& path, Reason& error);

private:
    bool Open();
    void Close();
    bool Begin();
    void Commit();
    bool Stat(const std::string& path, struct stat& st);
    void Load(std::string_view folder);
    struct Kept;
    const Kept* Row(const std::string& path); // the row kept for `path`, if any

    std::filesystem::path file_;
    std::string options_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* find_ = nullptr;
    sqlite3_stmt* put_ = nullptr;
    bool inTransaction_ = false;
    std::string folder_; // the folder of the last file looked at, held open as folderFd_
    int folderFd_ = -1;
    // The rows of the folder last asked for (names and data in kept_), sorted by name.
    struct Kept {
        std::size_t name, data, end; // offsets into kept_
        std::uint64_t device, inode;
        std::int64_t size, mtime, ctime;
    };
    std::string_view NameOf(const Kept& row) const {
        return std::string_view(kept_).substr(row.name, row.data - row.name);
    }
    std::string loaded_;
    bool loadedAny_ = false;
    std::string kept_;
    std::vector<Kept> rows_;
    struct Pending {
        std::string path;
        std::uint64_t device, inode;
        std::int64_t size, mtime, ctime;
        std::string data;
    };
    std::vector<Pending> pending_;
};

} // namespace core
