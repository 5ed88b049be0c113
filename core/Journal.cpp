#include "Journal.h"

#include "ByteReader.h"
#include "FileNames.h"
#include "FileRename.h"
#include "Plans.h"
#include "TagErrors.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace core {

namespace {

using songtidy::io::FileHandle;
using Buffer = std::vector<std::uint8_t>;

constexpr std::string_view kMagic = "SongTidy journal 1\n";
constexpr std::string_view kDone = "DONE";
// Longest path or title a batch file may claim: longer is damage, not a name.
constexpr std::uint32_t kMaxText = 1 << 16;
// Where the old files of replacing saves are kept, in the journal's folder.
constexpr const char* kKeptFolder = "kept";

using songtidy::io::Fnv1a;
using songtidy::io::kFnvSeed;

// The hash of 'U' records' tag regions and chunks: eight bytes at a time in four lanes, so
// hashing a batch's pictures costs little beside writing them (a byte-at-a-time hash cost more
// than the saves). It finds damage and tells states apart; it is no defence against an attacker,
// who could write the file anyway. Words are read in the machine's order: a journal stays on the
// machine that wrote it.
class StreamHash {
public:
    void Add(const void* data, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        total_ += n;
        if (have_ > 0) {
            const std::size_t take = std::min(n, sizeof buffer_ - have_);
            std::memcpy(buffer_ + have_, p, take);
            have_ += take;
            p += take;
            n -= take;
            if (have_ < sizeof buffer_)
                return;
            Block(buffer_);
            have_ = 0;
        }
        for (; n >= sizeof buffer_; p += sizeof buffer_, n -= sizeof buffer_)
            Block(p);
        std::memcpy(buffer_, p, n);
        have_ = n;
    }
    void Add(std::string_view bytes) { Add(bytes.data(), bytes.size()); }
    std::uint64_t Value() const {
        std::uint64_t h =
            Rotl(lanes_[0], 1) + Rotl(lanes_[1], 7) + Rotl(lanes_[2], 12) + Rotl(lanes_[3], 18);
        h ^= total_ * kP1;
        for (std::size_t i = 0; i < have_; ++i)
            h = Rotl(h ^ (buffer_[i] * kP3), 11) * kP1;
        h ^= h >> 33;
        h *= kP2;
        h ^= h >> 29;
        h *= kP3;
        return h ^ (h >> 32);
    }

private:
    static constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ull, kP2 = 0xC2B2AE3D27D4EB4Full,
                                   kP3 = 0x165667B19E3779F9ull;
    static std::uint64_t Rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
    void Block(const std::uint8_t* p) {
        for (int lane = 0; lane < 4; ++lane) {
            std::uint64_t word = 0;
            std::memcpy(&word, p + 8 * lane, 8);
            lanes_[lane] = Rotl(lanes_[lane] + word * kP2, 31) * kP1;
        }
    }
    std::uint64_t lanes_[4] = {kP1 + kP2, kP2, 0, 0 - kP1};
    std::uint8_t buffer_[32] = {};
    std::size_t have_ = 0;
    std::uint64_t total_ = 0;
};

std::uint64_t HashOf(std::string_view bytes) {
    StreamHash hash;
    hash.Add(bytes);
    return hash.Value();
}

void PutBytes(Buffer& out, std::string_view bytes) {
    songtidy::io::PutU32(out, static_cast<std::uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void PutChecksum(Buffer& out, std::size_t from) {
    songtidy::io::PutU64(out, Fnv1a(out.data() + from, out.size() - from));
}

bool WriteAll(int fd, const Buffer& bytes) {
    return songtidy::io::WriteVectors(fd,
                                      {{const_cast<std::uint8_t*>(bytes.data()), bytes.size()}});
}

bool SyncFolder(const std::filesystem::path& folder) {
    FileHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.valid() && ::fsync(dir.get()) == 0;
}

bool MakeFolders(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        errno = error.value();
        return false;
    }
    ::chmod(folder.c_str(), 0700); // old tags and names are the user's business only
    return true;
}

// Batch files by number, oldest first: "00000042.batch" (and "00000042.damaged").
std::vector<std::pair<unsigned long, std::string>> Numbered(const std::filesystem::path& folder,
                                                            bool damagedToo) {
    std::vector<std::pair<unsigned long, std::string>> files;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return files;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        const std::size_t dot = name.find('.');
        if (dot != 8 || !std::all_of(name.begin(), name.begin() + 8,
                                     [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const std::string_view suffix = name.substr(dot);
        if (suffix == ".batch" || (damagedToo && suffix == ".damaged"))
            files.emplace_back(std::strtoul(std::string(name.substr(0, 8)).c_str(), nullptr, 10),
                               std::string(name));
    }
    ::closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

// A batch file as written.
struct Batch {
    char kind = 0;
    std::string title;
    struct Move {
        std::string from, to;
        std::uint32_t step = 0;
        // The file the move moves (device, inode), in records that say it: undo and keep then
        // go by where that file is, never by which names exist.
        bool identified = false;
        std::uint64_t dev = 0, ino = 0, size = 0, mtime = 0; // mtime in nanoseconds
        // A folder is its device and inode alone: renaming the files in it changes its size
        // and time.
        bool folder = false;
    };
    std::vector<Move> moves;
    struct Tags {
        std::string path;
        bool hasOld = false;
        // The file was written over whole in place: `head` holds all its old bytes.
        bool whole = false;
        std::uint64_t oldSize = 0;
        std::string head, tail;
        // The file (device, inode as read, inode of a replacing save's new file), and each
        // region's length and hash before and after.
        std::uint64_t dev = 0, oldIno = 0, newIno = 0, oldMtime = 0;
        std::uint64_t oldHeadLen = 0, oldHeadHash = 0, oldTailLen = 0, oldTailHash = 0;
        std::uint64_t newHeadLen = 0, newHeadHash = 0, newTailLen = 0, newTailHash = 0;
        // The old head is kept whole, or, for a head rewritten in its room, only the bytes the
        // save changed: `head` holds the old head's bytes from `keptFrom` on.
        std::uint64_t keptFrom = 0;
        // A block the save moved within the head (a picture after a text that grew) is not
        // kept: its `movedLength` bytes, at `movedAt` of the kept stretch, are the new head's
        // from `movedFrom`, and `head` holds the stretch without them.
        std::uint64_t movedAt = 0, movedLength = 0, movedFrom = 0;
        // Or the old file itself is kept, under this name in the journal's folder.
        std::string kept;
    };
    std::vector<Tags> tags;
    bool finished = false;
    std::vector<std::uint8_t> done; // per rename step or tag file
    std::vector<std::uint64_t> hashes;
    std::uint64_t recordEnd = 0; // where the done mark goes
    std::size_t Entries() const { return kind == 'R' ? moves.size() : tags.size(); }
    // Files the batch changes: a rename through a temporary name is two moves of one file.
    std::size_t Files() const {
        if (kind != 'R')
            return tags.size();
        std::vector<std::uint32_t> steps;
        for (const Move& move : moves)
            if (!move.folder)
                steps.push_back(move.step);
        std::sort(steps.begin(), steps.end());
        return static_cast<std::size_t>(std::unique(steps.begin(), steps.end()) - steps.begin());
    }
    std::size_t Folders() const {
        return static_cast<std::size_t>(
            std::count_if(moves.begin(), moves.end(), [](const Move& m) { return m.folder; }));
    }
};

// Hands [from, from + n) of a file to `take` in bounded pieces; raises when it cannot be read.
template <class Take>
void ReadPieces(int fd, std::uint64_t from, std::uint64_t n, Take take) {
    Buffer piece(64 * 1024);
    for (std::uint64_t at = from; at < from + n;) {
        const auto size =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), from + n - at));
        if (!songtidy::io::ReadAt(fd, at, piece.data(), size))
            throw EReadError();
        take(piece.data(), size);
        at += size;
    }
}

// The checksum of a stretch of a file: as older records sum theirs, and as 'U' chunks do.
std::uint64_t ChecksumOf(int fd, std::uint64_t from, std::uint64_t n) {
    std::uint64_t hash = kFnvSeed;
    ReadPieces(fd, from, n,
               [&hash](const std::uint8_t* p, std::size_t k) { hash = Fnv1a(p, k, hash); });
    return hash;
}

std::uint64_t StreamChecksumOf(int fd, std::uint64_t from, std::uint64_t n) {
    StreamHash hash;
    ReadPieces(fd, from, n, [&hash](const std::uint8_t* p, std::size_t k) { hash.Add(p, k); });
    return hash.Value();
}

// The done mark after a record, when it is whole; a torn or damaged one counts as none.
bool ReadDoneMark(songtidy::io::ByteReader& in, Batch& batch) {
    if (in.remaining() == 0)
        return true;
    try {
        const Buffer mark = in.Bytes(std::min<std::uint64_t>(in.remaining(), kDone.size()));
        if (mark.size() < kDone.size() || !std::equal(mark.begin(), mark.end(), kDone.begin()))
            return true;
        Buffer section(mark);
        const std::uint32_t entries = in.U32();
        songtidy::io::PutU32(section, entries);
        if (batch.kind == 'T' && entries != batch.Entries())
            return true;
        if (entries > in.remaining() / 9)
            return true;
        std::vector<std::uint8_t> done;
        std::vector<std::uint64_t> hashes;
        for (std::uint32_t i = 0; i < entries; ++i) {
            done.push_back(in.U8());
            hashes.push_back(in.U64());
            section.push_back(done.back());
            songtidy::io::PutU64(section, hashes.back());
        }
        if (in.U64() != Fnv1a(section.data(), section.size()))
            return true;
        batch.finished = true;
        batch.done = std::move(done);
        batch.hashes = std::move(hashes);
    } catch (const EStreamError&) {
    }
    return true;
}

// A 'U' record's chunks: 'C', a count, the entries, a checksum. A chunk cut short is the end of
// the record (it was being written when the batch stopped, and none of its files was touched);
// a whole chunk whose checksum is wrong is damage.
bool ReadTagChunks(int fd, songtidy::io::ByteReader& in, Batch& batch, bool bytes) {
    batch.recordEnd = in.pos();
    while (in.remaining() > 0) {
        const std::uint64_t start = in.pos();
        std::vector<Batch::Tags> chunk;
        try {
            if (in.U8() != 'C')
                break; // the done mark
            const std::uint32_t count = in.U32();
            if (count > in.remaining() / 8)
                throw EReadError();
            for (std::uint32_t i = 0; i < count; ++i) {
                Batch::Tags tags;
                const std::uint32_t n = in.U32();
                if (n > kMaxText)
                    return false;
                const Buffer path = in.Bytes(n);
                tags.path.assign(path.begin(), path.end());
                for (std::uint64_t* part :
                     {&tags.dev, &tags.oldIno, &tags.newIno, &tags.oldSize, &tags.oldMtime,
                      &tags.oldHeadLen, &tags.oldHeadHash, &tags.oldTailLen, &tags.oldTailHash,
                      &tags.newHeadLen, &tags.newHeadHash, &tags.newTailLen, &tags.newTailHash})
                    *part = in.U64();
                // 0 nothing kept, 1 old bytes, 2 a link, 3 old bytes but a moved block, 4 the
                // whole old file
                const std::uint8_t how = in.U8();
                tags.hasOld = how != 0;
                if (how == 4) {
                    tags.whole = true;
                    if (tags.oldSize > in.remaining() || tags.newIno != 0)
                        throw EReadError();
                    if (bytes) {
                        const Buffer b = in.Bytes(static_cast<std::size_t>(tags.oldSize));
                        tags.head.assign(b.begin(), b.end());
                    } else {
                        in.Skip(tags.oldSize);
                    }
                } else if (how == 2) {
                    const std::uint32_t k = in.U32();
                    if (k > kMaxText)
                        return false;
                    const Buffer name = in.Bytes(k);
                    tags.kept.assign(name.begin(), name.end());
                    if (tags.kept.find('/') != std::string::npos || tags.kept.empty() ||
                        tags.kept[0] == '.')
                        return false;
                } else if (how == 1 || how == 3) {
                    tags.keptFrom = in.U64();
                    std::uint64_t keptLength = in.U64();
                    if (tags.keptFrom > tags.oldHeadLen ||
                        keptLength > tags.oldHeadLen - tags.keptFrom ||
                        (keptLength < tags.oldHeadLen && tags.oldHeadLen != tags.newHeadLen))
                        return false;
                    if (how == 3) {
                        tags.movedAt = in.U64();
                        tags.movedLength = in.U64();
                        tags.movedFrom = in.U64();
                        if (tags.oldHeadLen != tags.newHeadLen || tags.movedLength > keptLength ||
                            tags.movedAt > keptLength - tags.movedLength ||
                            tags.movedFrom > tags.newHeadLen ||
                            tags.movedLength > tags.newHeadLen - tags.movedFrom)
                            return false;
                        keptLength -= tags.movedLength;
                    }
                    for (auto [part, length] : {std::pair{&tags.head, keptLength},
                                                std::pair{&tags.tail, tags.oldTailLen}}) {
                        if (length > in.remaining())
                            throw EReadError();
                        if (bytes) {
                            const Buffer b = in.Bytes(static_cast<std::size_t>(length));
                            part->assign(b.begin(), b.end());
                        } else {
                            in.Skip(length);
                        }
                    }
                }
                if (tags.oldHeadLen + tags.oldTailLen > tags.oldSize)
                    return false;
                chunk.push_back(std::move(tags));
            }
            const std::uint64_t end = in.pos();
            const std::uint64_t checksum = in.U64();
            if (bytes && checksum != StreamChecksumOf(fd, start, end - start))
                return false;
        } catch (const EStreamError&) {
            break; // torn: the record ends before this chunk
        }
        for (Batch::Tags& tags : chunk)
            batch.tags.push_back(std::move(tags));
        batch.recordEnd = in.pos();
    }
    return true;
}

// Reads a batch file; `bytes` false skips the old tag bytes (and the check of the record, which
// needs them). False when the file is damaged.
bool ReadBatch(int fd, Batch& batch, bool bytes) {
    const std::int64_t size = songtidy::io::FileSize(fd);
    if (size < 0)
        return false;
    try {
        songtidy::io::ByteReader in(fd, 0, static_cast<std::uint64_t>(size));
        auto text = [&in] {
            const std::uint32_t n = in.U32();
            if (n > kMaxText)
                throw EReadError();
            const Buffer b = in.Bytes(n);
            return std::string(b.begin(), b.end());
        };
        const Buffer magic = in.Bytes(kMagic.size());
        if (!std::equal(magic.begin(), magic.end(), kMagic.begin()))
            return false;
        batch.kind = static_cast<char>(in.U8());
        // 'M': renames of files and folders, each move with the identity of what it moves and
        // whether that is a folder; 'N': of files, with their identity; 'R': of files, without.
        const bool identified = batch.kind == 'N' || batch.kind == 'M';
        const bool folders = batch.kind == 'M';
        if (identified)
            batch.kind = 'R';
        if (batch.kind == 'U') {
            batch.kind = 'T';
            batch.title = text();
            if (!ReadTagChunks(fd, in, batch, bytes))
                return false;
            songtidy::io::ByteReader rest(fd, batch.recordEnd, static_cast<std::uint64_t>(size));
            return ReadDoneMark(rest, batch);
        }
        if (batch.kind != 'R')
            return false;
        batch.title = text();
        const std::uint32_t count = in.U32();
        // Every entry takes at least 8 bytes: a count past what the file holds is damage.
        if (count > in.remaining() / 8)
            return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            Batch::Move move;
            move.from = text();
            move.to = text();
            move.step = in.U32();
            if (identified) {
                move.identified = true;
                move.dev = in.U64();
                move.ino = in.U64();
                move.size = in.U64();
                move.mtime = in.U64();
            }
            if (folders)
                move.folder = in.U8() != 0;
            batch.moves.push_back(std::move(move));
        }
        // The record's checksum is checked where its old bytes are needed, for an undo.
        const std::uint64_t recordSize = in.pos();
        const std::uint64_t checksum = in.U64();
        if (bytes && checksum != ChecksumOf(fd, 0, recordSize))
            return false;
        batch.recordEnd = in.pos();
        return ReadDoneMark(in, batch);
    } catch (const EStreamError&) {
        return false;
    }
}

// A file is its device and inode, and, since a freed inode number is soon given to a new file,
// its size and modification time (a rename changes neither).
std::array<std::uint64_t, 4> Identity(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size),
            static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u +
                static_cast<std::uint64_t>(st.st_mtim.tv_nsec)};
}

bool IsSwapName(const std::string& path) {
    return path.find("/.songtidy-swap-") != std::string::npos;
}

bool Locked(int fd) {
    return ::flock(fd, LOCK_EX | LOCK_NB) != 0;
}

// Reads [at, at + n) of a file into `out`.
bool ReadRegion(int fd, std::uint64_t at, std::uint64_t n, std::string& out) {
    out.resize(static_cast<std::size_t>(n));
    return n == 0 || songtidy::io::ReadAt(fd, at, out.data(), out.size());
}

// Which inode took the place of which when an undo had to write a new file: (device, inode
// before) -> inode after. An earlier batch's file is still its very file under the new inode.
using Successors = std::multimap<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t>;

constexpr std::string_view kSuccessorsFile = "inodes";
// Successions kept: far more than twenty batches can make.
constexpr std::size_t kKeptSuccessors = 1 << 16;

// The successions undos made, oldest first: records of device, inode before, inode after and a
// checksum of the three; a damaged record is skipped.
std::vector<std::array<std::uint64_t, 3>>
ReadSuccessorRecords(const std::filesystem::path& folder) {
    std::vector<std::array<std::uint64_t, 3>> records;
    FileHandle fd = songtidy::io::OpenRead(folder / kSuccessorsFile);
    const std::int64_t size = fd.valid() ? songtidy::io::FileSize(fd.get()) : 0;
    for (std::int64_t at = 0; at + 32 <= size; at += 32) {
        std::uint8_t record[32];
        if (!songtidy::io::ReadAt(fd.get(), static_cast<std::uint64_t>(at), record, 32))
            break;
        const std::array<std::uint64_t, 3> step{songtidy::io::LoadU64(record),
                                                songtidy::io::LoadU64(record + 8),
                                                songtidy::io::LoadU64(record + 16)};
        if (songtidy::io::LoadU64(record + 24) == Fnv1a(record, 24))
            records.push_back(step);
    }
    return records;
}

Successors ReadSuccessors(const std::filesystem::path& folder) {
    Successors successors;
    for (const auto& [dev, from, to] : ReadSuccessorRecords(folder))
        successors.insert({{dev, from}, to});
    return successors;
}

bool AddSuccessors(const std::filesystem::path& folder,
                   const std::vector<std::array<std::uint64_t, 3>>& steps) {
    std::vector<std::array<std::uint64_t, 3>> records = ReadSuccessorRecords(folder);
    const bool rewrite = records.size() + steps.size() > kKeptSuccessors;
    Buffer bytes;
    auto put = [&bytes](const std::array<std::uint64_t, 3>& step) {
        const std::size_t from = bytes.size();
        for (std::uint64_t part : step)
            songtidy::io::PutU64(bytes, part);
        songtidy::io::PutU64(bytes, Fnv1a(bytes.data() + from, 24));
    };
    if (rewrite) {
        records.erase(records.begin(), records.begin() + static_cast<long>(std::min(
                                                             records.size(), kKeptSuccessors / 2)));
        for (const auto& step : records)
            put(step);
    }
    for (const auto& step : steps)
        put(step);
    FileHandle fd(::open((folder / kSuccessorsFile).c_str(),
                         O_WRONLY | O_CREAT | O_CLOEXEC | (rewrite ? O_TRUNC : O_APPEND), 0600));
    return fd.valid() && WriteAll(fd.get(), bytes) && ::fdatasync(fd.get()) == 0;
}

// Whether inode `ino` is `from` or took its place through the successions.
// `after`: only through at least one succession (a file given the number of the one it
// replaced, as file systems soon give a freed inode number again).
bool IsOrFollows(const Successors& successors, std::uint64_t dev, std::uint64_t ino,
                 std::uint64_t from, bool after = false) {
    std::vector<std::uint64_t> next;
    if (after)
        for (auto [it, last] = successors.equal_range({dev, from}); it != last; ++it)
            next.push_back(it->second);
    else
        next.push_back(from);
    std::set<std::uint64_t> seen;
    while (!next.empty()) {
        const std::uint64_t at = next.back();
        next.pop_back();
        if (at == ino)
            return true;
        if (at == 0 || !seen.insert(at).second)
            continue;
        for (auto [it, last] = successors.equal_range({dev, at}); it != last; ++it)
            next.push_back(it->second);
    }
    return false;
}

// What tells a batch's files from others that took their names or inode numbers since: the
// inodes our own saves and undos put in their place, and when the batch's record was made.
struct Lineage {
    Successors successors;
    // Where the system tells files' birth times: the record's. A file born no later is the
    // very file a move moved, whatever saves changed its bytes since; a new file that was given
    // a freed inode number is born later.
    std::optional<std::pair<std::int64_t, std::uint32_t>> born;
};

std::optional<std::pair<std::int64_t, std::uint32_t>> BirthOf(int dirfd, const char* path,
                                                              int flags) {
    struct statx sx {};
    if (::statx(dirfd, path, flags, STATX_BTIME, &sx) != 0 || (sx.stx_mask & STATX_BTIME) == 0)
        return std::nullopt;
    return std::pair{static_cast<std::int64_t>(sx.stx_btime.tv_sec), sx.stx_btime.tv_nsec};
}

// The lineage of the batch in `file` (open as `fd`): the successions undos recorded, and the
// inodes every later tag batch's replacing saves made, recorded before their renames.
Lineage LineageAfter(const std::filesystem::path& folder, const std::filesystem::path& file,
                     int fd) {
    Lineage lineage;
    lineage.successors = ReadSuccessors(folder);
    lineage.born = BirthOf(fd, "", AT_EMPTY_PATH);
    for (const auto& [number, name] : Numbered(folder, false)) {
        if (name <= file.filename().string())
            continue;
        FileHandle later = songtidy::io::OpenRead(folder / name);
        Batch batch;
        if (!later.valid() || !ReadBatch(later.get(), batch, false))
            continue;
        for (const Batch::Tags& tags : batch.tags)
            if (tags.newIno != 0)
                lineage.successors.insert({{tags.dev, tags.oldIno}, tags.newIno});
    }
    return lineage;
}

// Whether `path` names the very file a move moved (no link followed): the inode it moved,
// unchanged or born before the batch, or one our saves and undos put in its place (which may
// carry the same number again).
bool IsFile(const std::string& path, const Batch::Move& move, const Lineage& lineage) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != move.dev)
        return false;
    if (move.folder) {
        // A folder removed and another made may get its inode number: one born after the
        // record is another folder.
        const auto born = BirthOf(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
        return S_ISDIR(st.st_mode) && static_cast<std::uint64_t>(st.st_ino) == move.ino &&
               (!born || !lineage.born || *born <= *lineage.born);
    }
    if (!S_ISREG(st.st_mode))
        return false;
    if (Identity(st) == std::array{move.dev, move.ino, move.size, move.mtime})
        return true;
    const auto ino = static_cast<std::uint64_t>(st.st_ino);
    if (ino != move.ino)
        return IsOrFollows(lineage.successors, move.dev, ino, move.ino);
    const auto born = BirthOf(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
    return (born && lineage.born && *born <= *lineage.born) ||
           IsOrFollows(lineage.successors, move.dev, ino, move.ino, true);
}

// Puts the old file a replacing save kept back in its place, by one rename: only the very file
// the batch read (its inode, size and time, its regions as they were), never a copy.
void RestoreKept(const Batch::Tags& tags, const std::filesystem::path& journal, int fd,
                 Journal::UndoResult& result) {
    const std::filesystem::path kept = journal / kKeptFolder / tags.kept;
    FileHandle old(::open(kept.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    std::string head, tail;
    if (!old.valid() || ::fstat(old.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_dev) != tags.dev ||
        static_cast<std::uint64_t>(st.st_ino) != tags.oldIno ||
        static_cast<std::uint64_t>(st.st_size) != tags.oldSize ||
        static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u +
                static_cast<std::uint64_t>(st.st_mtim.tv_nsec) !=
            tags.oldMtime ||
        !ReadRegion(old.get(), 0, tags.oldHeadLen, head) ||
        !ReadRegion(old.get(), tags.oldSize - tags.oldTailLen, tags.oldTailLen, tail) ||
        HashOf(head) != tags.oldHeadHash || HashOf(tail) != tags.oldTailHash) {
        result.refused.push_back({tags.path, Why::NoOldBytes});
        return;
    }
    // The name must still be the file this undo holds the lock of.
    struct stat now {
    }, named{};
    if (::fstat(fd, &now) != 0 || ::lstat(tags.path.c_str(), &named) != 0 ||
        named.st_dev != now.st_dev || named.st_ino != now.st_ino) {
        result.refused.push_back({tags.path, Why::ChangedSince});
        return;
    }
    if (::rename(kept.c_str(), tags.path.c_str()) != 0) {
        result.refused.push_back({tags.path, Reason::OfErrno(errno)});
        return;
    }
    songtidy::io::SyncFolderOf(tags.path);
    result.rewritten.push_back(tags.path);
    ++result.restored;
}

// Whether the file of a 'U' entry is the file the batch read and holds exactly its old state.
bool HoldsOldState(const Batch::Tags& tags) {
    FileHandle file(::open(tags.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    std::string head, tail;
    return file.valid() && ::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<std::uint64_t>(st.st_dev) == tags.dev &&
           static_cast<std::uint64_t>(st.st_size) == tags.oldSize &&
           ReadRegion(file.get(), 0, tags.oldHeadLen, head) &&
           ReadRegion(file.get(), tags.oldSize - tags.oldTailLen, tags.oldTailLen, tail) &&
           HashOf(head) == tags.oldHeadHash && HashOf(tail) == tags.oldTailHash;
}

// Gives one file of a 'U' record its old tag regions back: only the very file the batch saved
// (no link followed, the same device, the inode it had or the one its save made), and only when
// its head and its tail are each exactly as before or exactly as the batch wrote them (a kill
// between the two writes leaves one of each). Anything else is another program's doing, and is
// left alone.
// Gives a file that was written over whole in place its old bytes back: when it holds the new
// state exactly (its new head and tail hashes, the old audio between), or, where `torn` allows
// it (the write or an undo of it may have been cut short), whatever part of either it holds.
enum class Whole { Old, New, Other, Unreadable };
Whole WholeStateOf(const Batch::Tags& tags, int fd, std::uint64_t size) {
    const std::string& old = tags.head;
    const std::uint64_t body = tags.oldSize - tags.oldHeadLen - tags.oldTailLen;
    if (size > 2 * tags.oldSize + (1u << 20))
        return Whole::Other;
    std::string now;
    if (!ReadRegion(fd, 0, size, now))
        return Whole::Unreadable;
    if (now == old)
        return Whole::Old;
    const std::string_view v(now);
    return size == tags.newHeadLen + body + tags.newTailLen &&
                   HashOf(v.substr(0, tags.newHeadLen)) == tags.newHeadHash &&
                   v.substr(tags.newHeadLen, body) ==
                       std::string_view(old).substr(tags.oldHeadLen, body) &&
                   HashOf(v.substr(tags.newHeadLen + body)) == tags.newTailHash
               ? Whole::New
               : Whole::Other;
}

void UndoWhole(const Batch::Tags& tags, int fd, std::uint64_t size, bool done, bool torn,
               Journal::UndoResult& result) {
    const Whole state = WholeStateOf(tags, fd, size);
    if (state == Whole::Unreadable) {
        result.refused.push_back({tags.path, Reason::OfErrno(errno)});
        return;
    }
    if (state == Whole::Old) {
        if (done) {
            result.rewritten.push_back(tags.path);
            ++result.restored;
        }
        return;
    }
    if (state == Whole::Other && !torn) {
        result.refused.push_back({tags.path, Why::ChangedSince});
        return;
    }
    if (!songtidy::io::WriteWhole(fd, {tags.head})) {
        result.refused.push_back({tags.path, Reason::OfErrno(errno)});
        return;
    }
    result.rewritten.push_back(tags.path);
    ++result.restored;
}

void UndoTags(const Batch::Tags& tags, bool done, bool torn, const std::filesystem::path& journal,
              Journal::UndoResult& result, Successors& successors) {
    FileHandle file(
        ::open(tags.path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.valid()) {
        const int error = errno;
        result.refused.push_back({tags.path, error == ELOOP ? Reason(Why::ChangedSince)
                                             : songtidy::io::NoSuchFile(error)
                                                 ? Reason(Why::Gone)
                                                 : Reason::OfErrno(error)});
        return;
    }
    // Our saves hold this lock from their first look to their last write.
    songtidy::io::SongLock lock;
    if (!lock.Take(file.get())) {
        result.refused.push_back({tags.path, Reason::OfErrno(errno)});
        return;
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
        result.refused.push_back({tags.path, Reason::OfErrno(errno)});
        return;
    }
    const auto ino = static_cast<std::uint64_t>(st.st_ino);
    // A file made read-only since is the user's choice, as it is for a save.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        result.refused.push_back({tags.path, Why::ReadOnlyNotUndone});
        return;
    }
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_dev) != tags.dev ||
        !(IsOrFollows(successors, tags.dev, ino, tags.oldIno) ||
          IsOrFollows(successors, tags.dev, ino, tags.newIno))) {
        result.refused.push_back({tags.path, Why::ChangedSince});
        return;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (tags.whole) {
        UndoWhole(tags, file.get(), size, done, torn, result);
        return;
    }
    const std::uint64_t body = tags.oldSize - tags.oldHeadLen - tags.oldTailLen;
    struct Region {
        std::uint64_t length, hash;
    };
    const Region heads[] = {{tags.oldHeadLen, tags.oldHeadHash},
                            {tags.newHeadLen, tags.newHeadHash}};
    const Region tails[] = {{tags.oldTailLen, tags.oldTailHash},
                            {tags.newTailLen, tags.newTailHash}};
    songtidy::io::TagRegions regions;
    bool known = false, old = false, fresh = false;
    for (int h = 0; h < 2 && !known; ++h) {
        for (int t = 0; t < 2 && !known; ++t) {
            if (size != body + heads[h].length + tails[t].length)
                continue;
            if (!ReadRegion(file.get(), 0, heads[h].length, regions.oldHead) ||
                !ReadRegion(file.get(), size - tails[t].length, tails[t].length, regions.oldTail)) {
                result.refused.push_back({tags.path, Reason::OfErrno(errno)});
                return;
            }
            known = HashOf(regions.oldHead) == heads[h].hash &&
                    HashOf(regions.oldTail) == tails[t].hash;
            old = known && h == 0 && t == 0;
            // A region the save left as it was matches its old state first.
            fresh =
                known &&
                (h == 1 ||
                 (heads[0].length == heads[1].length && heads[0].hash == heads[1].hash)) &&
                (t == 1 || (tails[0].length == tails[1].length && tails[0].hash == tails[1].hash));
        }
    }
    if (!known) {
        result.refused.push_back({tags.path, Why::ChangedSince});
        return;
    }
    if (old) {
        // Holds its old tags already: never saved, or undone before (by an undo that was cut
        // short, say). A file the batch saved is undone all the same.
        if (done) {
            result.rewritten.push_back(tags.path);
            ++result.restored;
        }
        return;
    }
    if (!tags.kept.empty()) {
        // A save that kept the old file replaced the file whole: old or new, nothing between.
        if (fresh)
            RestoreKept(tags, journal, file.get(), result);
        else
            result.refused.push_back({tags.path, Why::ChangedSince});
        return;
    }
    if (!tags.hasOld) {
        result.refused.push_back({tags.path, Why::NoOldBytes});
        return;
    }
    if (tags.head.size() == tags.oldHeadLen) {
        regions.head = tags.head;
    } else {
        // Only the changed bytes were kept: the head as it is with them put back (as it is, when
        // it holds the old head already), a moved block taken from where the save put it.
        regions.head = regions.oldHead;
        if (regions.head.size() == tags.newHeadLen && HashOf(regions.head) == tags.newHeadHash) {
            std::string span = tags.head;
            span.insert(static_cast<std::size_t>(tags.movedAt), regions.oldHead,
                        static_cast<std::size_t>(tags.movedFrom),
                        static_cast<std::size_t>(tags.movedLength));
            regions.head.replace(static_cast<std::size_t>(tags.keptFrom), span.size(), span);
            if (HashOf(regions.head) != tags.oldHeadHash) {
                result.refused.push_back({tags.path, Why::NoOldBytes});
                return;
            }
        }
    }
    regions.tail = tags.tail;
    songtidy::io::RegionWrite write(file.get(), songtidy::io::StateFrom(st), tags.path, regions);
    struct stat made {};
    bool staged = write.Stage() && (write.StagedFd() < 0 || ::fstat(write.StagedFd(), &made) == 0);
    if (staged && write.StagedFd() >= 0) {
        // The file that held the old state (its inode as the batch read it) goes on as the new
        // inode, for this batch and the ones before it: said on disk before the rename, so an
        // undo cut short between the two still knows the file.
        const std::array<std::uint64_t, 3> step{tags.dev, tags.oldIno,
                                                static_cast<std::uint64_t>(made.st_ino)};
        staged = AddSuccessors(journal, {step});
        if (staged)
            successors.insert({{step[0], step[1]}, step[2]});
    }
    if (!staged || !write.Apply()) {
        result.refused.push_back({tags.path, Reason::OfErrno(errno)});
        return;
    }
    result.rewritten.push_back(tags.path);
    ++result.restored;
}

// A block of the old head that the new head holds elsewhere: old [at, at + length) is new
// [from, from + length).
struct Move {
    std::size_t at, length, from;
};

// The block ending where the changed stretch [first, last) of two heads of one size ends: what
// a text that grew or shrank pushed along (a picture after it), moved by at most 64 KiB (a room
// holds no more). Found by the stretch's last bytes, tried at each distance, and grown backwards
// while the bytes agree; the first of 1 KiB or more is taken (bytes that repeat agree at more
// than one distance, and each such block is as good). Nothing when none is.
std::optional<Move> MovedBlock(std::string_view old, std::string_view now, std::size_t first,
                               std::size_t last) {
    constexpr std::size_t kProbe = 64, kLeast = 1024, kFarthest = 64 << 10;
    if (last - first < kLeast)
        return std::nullopt;
    // The new head's stretch ends with the block (it moved back), or the old one's does; the
    // nearest shift first, both ways at each (the other way may match nowhere, and searching it
    // all first would cost a pass over the picture for every shift).
    const std::size_t farthest = std::min(kFarthest, last - first - kProbe);
    for (std::size_t shift = 1; shift <= farthest; ++shift) {
        for (const bool newEnds : {true, false}) {
            const std::string_view in = newEnds ? old : now, ends = newEnds ? now : old;
            const char* probe = ends.data() + last - kProbe;
            std::size_t inAt = last - kProbe - shift, endsAt = last - kProbe;
            if (in[inAt] != probe[0] || std::memcmp(in.data() + inAt, probe, kProbe) != 0)
                continue;
            // [inAt, inAt + n) of `in` is [endsAt, endsAt + n) of `ends`.
            std::size_t n = kProbe;
            // Back while the bytes agree: a block at a time (a picture is tens of kilobytes),
            // then byte by byte.
            constexpr std::size_t kBlock = 256;
            while (inAt - first >= kBlock &&
                   std::memcmp(in.data() + inAt - kBlock, ends.data() + endsAt - kBlock, kBlock) ==
                       0) {
                inAt -= kBlock;
                endsAt -= kBlock;
                n += kBlock;
            }
            while (inAt > first && in[inAt - 1] == ends[endsAt - 1]) {
                --inAt;
                --endsAt;
                ++n;
            }
            if (n >= kLeast)
                return newEnds ? Move{inAt, n, endsAt} : Move{endsAt, n, inAt};
        }
    }
    return std::nullopt;
}

// A second name in the journal's "kept" folder for the open file `fd`: the very file, through
// /proc, never whatever its path names meanwhile. False where the folder is on another file
// system or the file system has no links.
bool KeepFile(const std::filesystem::path& journal, int fd, const std::string& name) {
    const std::filesystem::path folder = journal / kKeptFolder;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const std::filesystem::path link = folder / name;
    ::unlink(link.c_str()); // one a kill left before this batch's record said so
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, link.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

} // namespace

std::filesystem::path Journal::DefaultFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return std::filesystem::path(state) / "SongTidy";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/tmp") / ".local/state/SongTidy";
}

Journal::Journal(std::filesystem::path folder) : folder_(std::move(folder)) {
    // Song files on a share without locks are locked here, where every program of ours looks.
    songtidy::io::SetSharedLockFolder(folder_ / "locks");
}

bool Journal::Begin(const std::string& record) {
    if (!MakeFolders(folder_))
        return false;
    const auto existing = Numbered(folder_, true);
    unsigned long number = existing.empty() ? 1 : existing.back().first + 1;
    for (;; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "%08lu.batch", number % 100000000ul);
        running_ = folder_ / name;
        runningFd_ =
            FileHandle(::open(running_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (runningFd_.valid())
            break;
        if (errno != EEXIST)
            return false;
    }
    ::flock(runningFd_.get(), LOCK_EX); // ours while it runs: no one else takes it for dead
    const Buffer bytes(record.begin(), record.end());
    if (!WriteAll(runningFd_.get(), bytes) || ::fdatasync(runningFd_.get()) != 0 ||
        !SyncFolder(folder_)) {
        const int error = errno;
        Abandon();
        errno = error;
        return false;
    }
    return true;
}

bool Journal::BeginRenames(const std::string& title, const std::vector<RenameMove>& moves) {
    Buffer record(kMagic.begin(), kMagic.end());
    record.push_back('M');
    PutBytes(record, title);
    songtidy::io::PutU32(record, static_cast<std::uint32_t>(moves.size()));
    // Which file each move moves: the one at its source now, or, for a move out of a temporary
    // name, the one an earlier move put there.
    std::map<std::string, std::pair<std::array<std::uint64_t, 4>, bool>> at;
    for (const RenameMove& move : moves) {
        auto id = at.find(move.from);
        if (id == at.end()) {
            struct stat st {};
            if (::lstat(move.from.c_str(), &st) != 0) {
                errno = ENOENT;
                return false; // the plan is stale: nothing is touched
            }
            const bool folder = S_ISDIR(st.st_mode);
            std::array<std::uint64_t, 4> identity = Identity(st);
            if (folder)
                identity[2] = identity[3] = 0;
            id = at.emplace(move.from, std::pair{identity, folder}).first;
        }
        const auto [identity, folder] = id->second;
        at.erase(id);
        at[move.to] = {identity, folder};
        PutBytes(record, move.from);
        PutBytes(record, move.to);
        songtidy::io::PutU32(record, static_cast<std::uint32_t>(move.step));
        for (std::uint64_t part : identity)
            songtidy::io::PutU64(record, part);
        record.push_back(folder ? 1 : 0);
    }
    PutChecksum(record, 0);
    runningKind_ = 'R';
    return Begin(std::string(record.begin(), record.end()));
}

bool Journal::BeginTags(const std::string& title) {
    Buffer record(kMagic.begin(), kMagic.end());
    record.push_back('U');
    PutBytes(record, title);
    runningKind_ = 'U';
    runningEntries_ = 0;
    runningKept_ = 0;
    return Begin(std::string(record.begin(), record.end()));
}

bool Journal::WriteTags(const std::vector<TagChange>& changes) {
    if (!runningFd_.valid() || runningKind_ != 'U') {
        errno = EINVAL;
        return false;
    }
    // The entries' fields go into `fields`; the old bytes are written from where they are,
    // not copied: a chunk of pictures costs one pass of hashing and one write.
    Buffer fields;
    fields.push_back('C');
    songtidy::io::PutU32(fields, static_cast<std::uint32_t>(changes.size()));
    struct Piece {
        std::size_t from, to; // in `fields`, when `bytes` is empty
        std::string_view bytes;
    };
    std::vector<Piece> pieces;
    std::size_t mark = 0;
    auto cut = [&] {
        pieces.push_back({mark, fields.size(), {}});
        mark = fields.size();
    };
    for (const TagChange& change : changes) {
        const songtidy::io::TagRegions& r = *change.regions;
        PutBytes(fields, *change.path);
        const songtidy::io::FileState& state = change.asRead;
        for (std::uint64_t part :
             {state.device, state.inode, change.newInode, state.size,
              static_cast<std::uint64_t>(state.mtimeSec) * 1000000000u +
                  static_cast<std::uint64_t>(state.mtimeNsec),
              std::uint64_t{r.oldHead.size()}, HashOf(r.oldHead), std::uint64_t{r.oldTail.size()},
              HashOf(r.oldTail), std::uint64_t{r.head.size()}, HashOf(r.head),
              std::uint64_t{r.tail.size()}, HashOf(r.tail)})
            songtidy::io::PutU64(fields, part);
        if (change.whole.data() != nullptr) {
            fields.push_back(4);
            runningKept_ += change.whole.size();
            cut();
            pieces.push_back({0, 0, change.whole});
            continue;
        }
        // A head rewritten in its room keeps its old bytes where the save changed it only: a new
        // artist costs the journal a few bytes, not the picture; and a picture the new artist
        // moved is not kept either, as the new head holds it (undo takes it from there once the
        // head is whole as written, which its hash shows).
        std::string_view oldHead = r.oldHead, afterMove;
        std::size_t keptFrom = 0;
        std::optional<Move> move;
        if (r.head.size() == r.oldHead.size()) {
            const auto [first, last] =
                songtidy::io::DifferingSpan(r.head.data(), r.oldHead.data(), r.head.size());
            keptFrom = first;
            oldHead = oldHead.substr(first, last - first);
            move = MovedBlock(r.oldHead, r.head, first, last);
            if (move) {
                afterMove = oldHead.substr(move->at - first + move->length);
                oldHead = oldHead.substr(0, move->at - first);
            }
        }
        // Past the limit a file is still changed, and its entry still says what it held, so
        // undo can tell it was not touched since; only its old bytes are not kept.
        const std::uint64_t old = oldHead.size() + afterMove.size() + r.oldTail.size();
        if (change.newInode != 0 && change.fd >= 0 && old > kLinkAbove) {
            const std::string name = running_.stem().string() + "." +
                                     std::to_string(runningEntries_ + (&change - changes.data()));
            if (KeepFile(folder_, change.fd, name)) {
                fields.push_back(2);
                PutBytes(fields, name);
                continue;
            }
        }
        const bool keep = runningKept_ + old <= kBatchBytes;
        fields.push_back(keep ? (move ? 3 : 1) : 0);
        if (keep) {
            runningKept_ += old;
            songtidy::io::PutU64(fields, keptFrom);
            if (move) {
                songtidy::io::PutU64(fields, oldHead.size() + move->length + afterMove.size());
                for (std::uint64_t part : {std::uint64_t{move->at - keptFrom},
                                           std::uint64_t{move->length}, std::uint64_t{move->from}})
                    songtidy::io::PutU64(fields, part);
            } else {
                songtidy::io::PutU64(fields, oldHead.size());
            }
            cut();
            pieces.push_back({0, 0, oldHead});
            pieces.push_back({0, 0, afterMove});
            pieces.push_back({0, 0, r.oldTail});
        }
    }
    cut();
    StreamHash hash;
    for (const Piece& piece : pieces)
        if (piece.bytes.data() != nullptr)
            hash.Add(piece.bytes);
        else
            hash.Add(fields.data() + piece.from, piece.to - piece.from);
    songtidy::io::PutU64(fields, hash.Value());
    pieces.push_back({mark, fields.size(), {}});
    // `fields` is whole now: the pieces point into it from here on.
    std::vector<iovec> vectors;
    for (const Piece& piece : pieces) {
        if (piece.bytes.data() != nullptr) {
            if (!piece.bytes.empty())
                vectors.push_back({const_cast<char*>(piece.bytes.data()), piece.bytes.size()});
        } else if (piece.to > piece.from) {
            vectors.push_back({fields.data() + piece.from, piece.to - piece.from});
        }
    }
    if (!songtidy::io::WriteVectors(runningFd_.get(), std::move(vectors)))
        return false;
    songtidy::io::FaultPoint("journal: entries written");
    runningEntries_ += changes.size();
    return true;
}

bool Journal::FlushTags(const std::vector<int>& flushWith) const {
    if (!runningFd_.valid()) {
        errno = EINVAL;
        return false;
    }
    // One flush per file system: a syncfs where new files are, the record's own fdatasync
    // where it is alone.
    std::vector<dev_t> flushed;
    std::vector<int> fds(flushWith);
    fds.push_back(runningFd_.get());
    for (int fd : fds) {
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return false;
        if (std::find(flushed.begin(), flushed.end(), st.st_dev) != flushed.end())
            continue;
        flushed.push_back(st.st_dev);
        if (fd == runningFd_.get() ? ::fdatasync(fd) != 0 : ::syncfs(fd) != 0)
            return false;
    }
    return true;
}

bool Journal::Finish(const std::vector<bool>& done) {
    if (!runningFd_.valid())
        return false;
    Buffer section(kDone.begin(), kDone.end());
    songtidy::io::PutU32(section, static_cast<std::uint32_t>(done.size()));
    for (std::size_t i = 0; i < done.size(); ++i) {
        section.push_back(done[i] ? 1 : 0);
        songtidy::io::PutU64(section, 0); // a slot older records kept a hash in
    }
    PutChecksum(section, 0);
    const bool ok = WriteAll(runningFd_.get(), section) && ::fdatasync(runningFd_.get()) == 0;
    const int error = errno;
    runningFd_.close();
    running_.clear();
    Prune();
    errno = error;
    return ok;
}

void Journal::Remove(const std::filesystem::path& batch) {
    ::unlink(batch.c_str());
    ::unlink((folder_ / (batch.stem().string() + ".undoing")).c_str());
    const std::string prefix = batch.stem().string() + ".";
    const std::filesystem::path kept = folder_ / kKeptFolder;
    DIR* dir = ::opendir(kept.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = ::readdir(dir))
        if (std::string_view(entry->d_name).starts_with(prefix))
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    ::closedir(dir);
}

void Journal::Abandon() {
    if (!running_.empty())
        Remove(running_);
    runningFd_.close();
    running_.clear();
}

void Journal::Prune() {
    const auto files = Numbered(folder_, true);
    if (files.size() <= kKeptBatches)
        return;
    // A batch another program still runs (a long one beside many short ones) is its only way
    // back: it stays however old it is.
    for (std::size_t i = 0; i + kKeptBatches < files.size(); ++i) {
        const std::filesystem::path old = folder_ / files[i].second;
        FileHandle fd(::open(old.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.valid() && !Locked(fd.get()))
            Remove(old);
    }
}

std::vector<Journal::Summary> Journal::Batches() const {
    std::vector<Summary> out;
    for (const auto& [number, name] : Numbered(folder_, false)) {
        Summary summary;
        summary.file = folder_ / name;
        FileHandle fd = songtidy::io::OpenRead(summary.file);
        Batch batch;
        summary.held = summary.file != running_ && fd.valid() && Locked(fd.get());
        summary.readable = fd.valid() && ReadBatch(fd.get(), batch, false);
        summary.kind = batch.kind;
        summary.title = batch.title;
        summary.entries = batch.Files();
        summary.folders = batch.Folders();
        summary.finished = batch.finished;
        out.push_back(std::move(summary));
    }
    return out;
}

std::vector<Journal::Summary> Journal::Interrupted() const {
    std::vector<Summary> out;
    for (Summary& summary : Batches()) {
        // A record that cannot be read was cut short while it was written: no file was touched.
        if (!summary.finished && summary.readable && !summary.held && summary.file != running_)
            out.push_back(std::move(summary));
    }
    return out;
}

bool Journal::Keep(const std::filesystem::path& file) {
    FileHandle fd(::open(file.c_str(), O_RDWR | O_CLOEXEC));
    Batch batch;
    if (!fd.valid() || Locked(fd.get()) || !ReadBatch(fd.get(), batch, false))
        return false;
    if (batch.finished)
        return true;
    // A done mark torn by a power cut goes; the new one follows the record directly.
    if (::ftruncate(fd.get(), static_cast<off_t>(batch.recordEnd)) != 0)
        return false;
    runningKind_ = batch.kind == 'T' ? 'U' : batch.kind;
    std::size_t steps = 0;
    for (const Batch::Move& move : batch.moves)
        steps = std::max<std::size_t>(steps, move.step + 1);
    std::vector<bool> done(batch.kind == 'R' ? steps : batch.tags.size(), true);
    // A file the kill came before still holds its old state: not done, so its undo will not
    // count it. A file written over whole that the kill tore cannot be kept: its old bytes go
    // back.
    const bool whole = std::any_of(batch.tags.begin(), batch.tags.end(),
                                   [](const Batch::Tags& tags) { return tags.whole; });
    if (whole) {
        Batch full;
        if (!ReadBatch(fd.get(), full, true))
            return false;
        batch.tags = std::move(full.tags);
    }
    for (std::size_t i = 0; i < batch.tags.size(); ++i) {
        const Batch::Tags& tags = batch.tags[i];
        if (!tags.whole) {
            done[i] = !HoldsOldState(tags);
            continue;
        }
        FileHandle file(::open(tags.path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        songtidy::io::SongLock lock;
        struct stat st {};
        if (!file.valid() || !lock.Take(file.get()) || ::fstat(file.get(), &st) != 0 ||
            static_cast<std::uint64_t>(st.st_dev) != tags.dev ||
            static_cast<std::uint64_t>(st.st_ino) != tags.oldIno) {
            done[i] = false;
            continue;
        }
        const Whole state = WholeStateOf(tags, file.get(), static_cast<std::uint64_t>(st.st_size));
        done[i] = state == Whole::New;
        if (state == Whole::Other && !songtidy::io::WriteWhole(file.get(), {tags.head}))
            return false;
    }
    if (batch.kind == 'R' && !batch.moves.empty() && batch.moves.front().identified) {
        const Lineage lineage = LineageAfter(folder_, file, fd.get());
        // A file the kill left under a hidden temporary name is part of a cycle cut short:
        // the cycle's remaining moves are made (none replaces a file), or, when one cannot be,
        // the cycle's moves so far are taken back. Nothing is kept out of sight.
        const std::vector<Batch::Move>& moves = batch.moves;
        for (std::size_t i = 0; i < moves.size(); ++i) {
            if (!IsSwapName(moves[i].to) || !IsFile(moves[i].to, moves[i], lineage))
                continue;
            std::size_t close = i + 1;
            while (close < moves.size() && moves[close].from != moves[i].to)
                ++close;
            bool forward = close < moves.size();
            for (std::size_t k = i + 1; forward && k <= close; ++k)
                if (IsFile(moves[k].from, moves[k], lineage))
                    forward = RenameNoReplace(moves[k].from, moves[k].to);
            for (std::size_t k = std::min(close, moves.size() - 1) + 1; !forward && k-- > i;)
                if (IsFile(moves[k].to, moves[k], lineage))
                    RenameNoReplace(moves[k].to, moves[k].from);
        }
        // A step is kept done where its file has its new name: under its folders' new names
        // where those moved (folders move last, deepest first).
        std::fill(done.begin(), done.end(), false);
        for (std::size_t k = moves.size(); k-- > 0;) {
            if (IsSwapName(moves[k].to))
                continue;
            std::string to = moves[k].to;
            for (std::size_t j = k + 1; j < moves.size(); ++j)
                if (moves[j].folder && done[moves[j].step])
                    if (std::optional<std::string> after =
                            PathAfterMove(to, moves[j].from, moves[j].to))
                        to = std::move(*after);
            done[moves[k].step] = IsFile(to, moves[k], lineage);
        }
    }
    ::lseek(fd.get(), 0, SEEK_END);
    runningFd_ = std::move(fd);
    running_ = file;
    return Finish(done);
}

Journal::UndoResult Journal::Undo(const std::optional<std::filesystem::path>& which) {
    UndoResult result;
    std::filesystem::path file;
    FileHandle fd;
    // A batch file this undo holds the lock of, and that is still in the journal: another undo
    // that took it first has removed it by the time its lock is free.
    auto take = [](const std::filesystem::path& path) {
        FileHandle handle(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st {};
        if (!handle.valid() || Locked(handle.get()) || ::fstat(handle.get(), &st) != 0 ||
            st.st_nlink == 0)
            handle.close();
        return handle;
    };
    if (which) {
        file = *which;
        fd = take(file);
        if (!fd.valid())
            return result;
    } else {
        // The newest batch no running program holds.
        const auto files = Numbered(folder_, false);
        for (auto it = files.rbegin(); it != files.rend(); ++it) {
            file = folder_ / it->second;
            fd = take(file);
            if (fd.valid())
                break;
        }
        if (!fd.valid())
            return result;
    }
    result.found = true;
    Batch batch;
    if (!ReadBatch(fd.get(), batch, true)) {
        // Never guessed at: set aside, so the batches before it can still be undone.
        result.readable = false;
        std::filesystem::path damaged = file;
        damaged.replace_extension(".damaged");
        ::rename(file.c_str(), damaged.c_str());
        return result;
    }
    result.kind = batch.kind;
    result.title = batch.title;
    auto doneEntry = [&](std::size_t i) {
        return !batch.finished || (i < batch.done.size() && batch.done[i] != 0);
    };
    struct stat st {};
    auto exists = [&st](const std::string& path) { return ::lstat(path.c_str(), &st) == 0; };

    // An undo that writes files over whole says so first: if it is cut short, the next one may
    // find them torn and finish them from the journal.
    const std::filesystem::path undoingMark = folder_ / (file.stem().string() + ".undoing");
    const bool undoing = ::access(undoingMark.c_str(), F_OK) == 0;
    if (!undoing && std::any_of(batch.tags.begin(), batch.tags.end(),
                                [](const Batch::Tags& tags) { return tags.whole; })) {
        FileHandle mark(::open(undoingMark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        if (!mark.valid() || !SyncFolder(folder_)) {
            result.kept = true;
            result.refused.push_back({file.string(), Reason::OfErrno(errno)});
            return result;
        }
    }
    songtidy::io::BatchSync sync; // the files undone are flushed together at the end
    Lineage lineage = LineageAfter(folder_, file, fd.get());
    Successors& successors = lineage.successors;
    if (batch.kind == 'R') {
        for (auto it = batch.moves.rbegin(); it != batch.moves.rend(); ++it) {
            if (!doneEntry(it->step))
                continue;
            if (it->identified) {
                // Only the very file the move moved goes back: a file another program put
                // under the new name stays, and a move an interrupted batch never made is not
                // made backwards.
                if (IsFile(it->to, *it, lineage)) {
                    if (RenameNoReplace(it->to, it->from))
                        (it->folder ? result.folders : result.renamed)
                            .emplace_back(it->to, it->from);
                    else
                        result.refused.push_back({it->to, errno == EEXIST
                                                              ? Reason(Why::NameTaken)
                                                              : Reason::OfErrno(errno)});
                } else if (!IsFile(it->from, *it, lineage) && batch.finished) {
                    result.refused.push_back({it->to, exists(it->to) ? Why::NameTaken : Why::Gone});
                }
                continue;
            }
            const bool there = exists(it->to);
            const bool back = exists(it->from);
            if (!there && back)
                continue; // never moved, or already back
            if (!there) {
                result.refused.push_back({it->to, Why::Gone});
                continue;
            }
            if (back) {
                // After an interruption this can be a move that never happened.
                if (batch.finished)
                    result.refused.push_back({it->to, Why::NameTaken});
                continue;
            }
            if (!RenameNoReplace(it->to, it->from)) {
                result.refused.push_back({it->to, Reason::OfErrno(errno)});
                continue;
            }
            result.renamed.emplace_back(it->to, it->from);
        }
        // Moves through a temporary name count once, by the file's own names.
        for (const auto& [to, from] : result.renamed)
            result.restored += from.find("/.songtidy-swap-") == std::string::npos;
    } else {
        for (std::size_t i = 0; i < batch.tags.size(); ++i) {
            // Also a save that failed: it may have changed the file before it failed, and its
            // bytes decide. A file written over whole may be torn where the batch or an undo
            // of it was cut short.
            const bool torn =
                !batch.finished || i >= batch.done.size() || batch.done[i] == 0 || undoing;
            UndoTags(batch.tags[i], doneEntry(i), torn, folder_, result, successors);
        }
    }
    // Temporary files of saves the batch's kill cut short go with it.
    std::set<std::string> folders;
    for (const Batch::Tags& tags : batch.tags)
        folders.insert(std::string(DirectoryOf(tags.path)));
    for (const std::string& folder : folders)
        RemoveStaleSaveFiles(folder);
    // A file whose folder is gone (a drive unplugged) or that the system failed to reach may
    // come back: the batch stays for another undo then.
    for (const Refusal& refusal : result.refused) {
        const std::string folder(DirectoryOf(refusal.path));
        const Why why = refusal.reason.why;
        const bool forGood = why == Why::ChangedSince || why == Why::NameTaken ||
                             why == Why::NoOldBytes || (why == Why::Gone && exists(folder));
        result.kept = result.kept || !forGood;
    }
    if (!sync.Finish() || result.kept) {
        result.kept = true; // not known to be on disk, or not all done: to be undone again
        return result;
    }
    fd.close();
    Remove(file);
    SyncFolder(folder_);
    return result;
}

} // namespace core
