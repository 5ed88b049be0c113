#include "FileIO.h"

#include <algorithm>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace songtidy::io {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

FileHandle::~FileHandle() {
    close();
}

int FileHandle::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

bool FileHandle::close() {
    if (fd_ < 0)
        return true;
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
}

namespace {

FileHandle OpenRegular(const std::filesystem::path& path, int mode, struct stat* info) {
    // O_NONBLOCK: opening a FIFO or a device must not wait for a peer. It changes nothing for
    // reading and writing a regular file.
    FileHandle file(::open(path.c_str(), mode | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file.valid()) {
        if (errno == EISDIR)
            errno = kNotRegularFile; // a folder opened for writing
        return file;
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0)
        return {};
    if (!S_ISREG(st.st_mode)) {
        file.close();
        errno = kNotRegularFile;
    }
    if (info != nullptr)
        *info = st;
    return file;
}

} // namespace

FileHandle OpenRead(const std::filesystem::path& path, struct stat* info) {
    return OpenRegular(path, O_RDONLY, info);
}

FileHandle OpenReadWrite(const std::filesystem::path& path, struct stat* info) {
    return OpenRegular(path, O_RDWR, info);
}

bool NoSuchFile(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == kNotRegularFile;
}

std::int64_t FileSize(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return -1;
    return st.st_size;
}

namespace {
thread_local ReadCache* activeCache = nullptr;

std::int64_t ReadFromFile(int fd, std::uint64_t offset, void* data, std::size_t n) {
    auto* p = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}
} // namespace

ReadCache::ReadCache(int fd, std::uint64_t size)
    : fd_(fd), size_(size), blocks_(std::make_unique<Block[]>(kBlocks)), outer_(activeCache) {
    activeCache = this;
}

ReadCache::~ReadCache() {
    activeCache = outer_;
}

std::int64_t ReadCache::Serve(int fd, std::uint64_t offset, void* data, std::size_t n) {
    if (fd != fd_ || n > kBlock)
        return -1;
    if (offset >= size_)
        return 0; // past the end it had when the file was opened
    auto* out = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    while (done < n && offset + done < size_) {
        const std::uint64_t at = (offset + done) / kBlock * kBlock;
        Block* block = nullptr;
        for (std::size_t i = 0; i < kBlocks; ++i)
            if (blocks_[i].at == at)
                block = &blocks_[i];
        if (block == nullptr) {
            block = &blocks_[next_];
            next_ = (next_ + 1) % kBlocks;
            block->at = ~std::uint64_t{0};
            const std::int64_t got =
                ReadFromFile(fd, at, block->bytes,
                             static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size_ - at)));
            if (got < 0)
                return -1;
            block->at = at;
            block->length = static_cast<std::size_t>(got);
        }
        const std::size_t from = static_cast<std::size_t>(offset + done - at);
        if (from >= block->length)
            break; // the file ended before the size it had
        const std::size_t take = std::min(n - done, block->length - from);
        std::memcpy(out + done, block->bytes + from, take);
        done += take;
    }
    return static_cast<std::int64_t>(done);
}

bool WriteVectors(int fd, std::vector<iovec> vectors, std::int64_t offset) {
    std::size_t first = 0;
    while (first < vectors.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(vectors.size() - first, IOV_MAX));
        const ssize_t n = offset < 0 ? ::writev(fd, vectors.data() + first, count)
                                     : ::pwritev(fd, vectors.data() + first, count, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        if (offset >= 0)
            offset += n;
        // Steps over what was written, which may end inside a piece.
        auto left = static_cast<std::size_t>(n);
        while (first < vectors.size() && left >= vectors[first].iov_len)
            left -= vectors[first++].iov_len;
        if (left > 0) {
            vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + left;
            vectors[first].iov_len -= left;
        }
    }
    return true;
}

std::int64_t ReadUpTo(int fd, std::uint64_t offset, void* data, std::size_t n) {
    if (activeCache != nullptr)
        if (const std::int64_t got = activeCache->Serve(fd, offset, data, n); got >= 0)
            return got;
    return ReadFromFile(fd, offset, data, n);
}

bool ReadAt(int fd, std::uint64_t offset, void* data, std::size_t n) {
    if (activeCache != nullptr) {
        if (const std::int64_t got = activeCache->Serve(fd, offset, data, n); got >= 0) {
            if (static_cast<std::size_t>(got) == n)
                return true;
            errno = EIO; // the file ended early
            return false;
        }
    }
    auto* p = static_cast<unsigned char*>(data);
    while (n > 0) {
        ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            errno = EIO; // the file ended early: it shrank since its size was taken
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

bool WriteAt(int fd, std::uint64_t offset, const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (n > 0) {
        ssize_t put = ::pwrite(fd, p, n, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put == 0)
            errno = ENOSPC;
        if (put <= 0)
            return false;
        p += put;
        n -= static_cast<std::size_t>(put);
        offset += static_cast<std::uint64_t>(put);
    }
    return true;
}

bool CopyRange(int in, std::uint64_t inOffset, int out, std::uint64_t outOffset, std::uint64_t n) {
    constexpr std::uint64_t kChunk = 1 << 20;
    bool kernelCopy = true;
    while (n > 0) {
        std::size_t want = static_cast<std::size_t>(n < kChunk ? n : kChunk);
        if (kernelCopy) {
            loff_t inOff = static_cast<loff_t>(inOffset);
            loff_t outOff = static_cast<loff_t>(outOffset);
            ssize_t got = ::copy_file_range(in, &inOff, out, &outOff, want, 0);
            if (got > 0) {
                n -= static_cast<std::uint64_t>(got);
                inOffset += static_cast<std::uint64_t>(got);
                outOffset += static_cast<std::uint64_t>(got);
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 0)
                return false; // the source ended early
            if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
                return false;
            kernelCopy = false; // not across these file systems: fall back to a buffer
        }
        static thread_local std::vector<unsigned char> buffer(kChunk);
        if (!ReadAt(in, inOffset, buffer.data(), want) ||
            !WriteAt(out, outOffset, buffer.data(), want))
            return false;
        n -= want;
        inOffset += want;
        outOffset += want;
    }
    return true;
}

std::string ErrnoText() {
    return ErrnoText(errno);
}

std::string ErrnoText(int error) {
    return std::strerror(error);
}

FileState StateFrom(const struct stat& st) {
    FileState state;
    state.device = st.st_dev;
    state.inode = st.st_ino;
    state.size = static_cast<std::uint64_t>(st.st_size);
    state.mtimeSec = st.st_mtim.tv_sec;
    state.mtimeNsec = st.st_mtim.tv_nsec;
    return state;
}

bool StateOf(int fd, FileState& state) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    state = StateFrom(st);
    return true;
}

bool StateAt(const std::filesystem::path& path, FileState& state) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    state = StateFrom(st);
    return true;
}

std::filesystem::path ResolvedPath(const std::filesystem::path& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return {};
    std::filesystem::path resolved(real);
    std::free(real);
    return resolved;
}

namespace {

constexpr std::string_view kSaveMark = ".songtidy-save-";
constexpr std::size_t kRandomPart = 6; // mkostemp's XXXXXX

// Extended attributes (file managers' tags, backup marks, ACLs) of `from` onto `to`, as far as
// the system lets us: an attribute it refuses is not the save's business.
void CopyAttributes(const std::filesystem::path& from, int to) {
    ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
    if (size <= 0)
        return;
    std::vector<char> names(static_cast<std::size_t>(size));
    size = ::listxattr(from.c_str(), names.data(), names.size());
    if (size <= 0)
        return;
    std::vector<char> value;
    for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
        const char* name = names.data() + at;
        at += std::strlen(name) + 1;
        ssize_t length = ::getxattr(from.c_str(), name, nullptr, 0);
        if (length < 0)
            continue;
        value.resize(static_cast<std::size_t>(length));
        length = ::getxattr(from.c_str(), name, value.data(), value.size());
        if (length >= 0 &&
            ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(length), 0) != 0) {
            // Not allowed here (security.*, another file system): the file goes without it.
        }
    }
}

} // namespace

bool IsSaveFileName(std::string_view name) {
    if (name.size() < 1 + kSaveMark.size() + kRandomPart || name[0] != '.')
        return false;
    std::size_t mark = name.size() - kRandomPart - kSaveMark.size();
    if (name.substr(mark, kSaveMark.size()) != kSaveMark)
        return false;
    for (char c : name.substr(name.size() - kRandomPart))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

bool RemoveStaleSaveFile(const std::filesystem::path& path) {
    if (!IsSaveFileName(path.filename().native()))
        return false;
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    struct stat st {};
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // A save that is running holds the lock; one that was killed released it with its life.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    return ::unlink(path.c_str()) == 0;
}

ReplacementFile::ReplacementFile(std::filesystem::path target) : target_(std::move(target)) {
    struct stat st {};
    if (::stat(target_.c_str(), &st) != 0)
        return;
    // The target's name as far as a name can hold it beside the mark and the random part.
    std::string name = target_.filename().string();
    const std::size_t room = NAME_MAX - 1 - kSaveMark.size() - kRandomPart;
    if (name.size() > room)
        name.resize(room);
    std::string pattern =
        (target_.parent_path() / ("." + name + std::string(kSaveMark) + "XXXXXX")).string();
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        return;
    fd_ = FileHandle(fd);
    temp_ = path.data();
    ::flock(fd, LOCK_EX | LOCK_NB); // a new file of our own: nobody else can hold it
    // Owner and group first: fchown may clear set-id bits, which fchmod then restores. A file
    // that is ours already in both is left as it is (one call less per save in a batch).
    static const uid_t euid = ::geteuid();
    static const gid_t egid = ::getegid();
    const bool owner = euid == 0 && st.st_uid != euid;
    if ((owner || st.st_gid != egid) &&
        ::fchown(fd, owner ? st.st_uid : static_cast<uid_t>(-1), st.st_gid) != 0) {
        // Not allowed to give the file that group: it keeps ours, as any new file would.
    }
    CopyAttributes(target_, fd);
    if (::fchmod(fd, st.st_mode & 07777) != 0) {
        int error = errno;
        fd_.close();
        ::unlink(temp_.c_str());
        temp_.clear();
        errno = error;
    }
}

ReplacementFile::~ReplacementFile() {
    if (!temp_.empty()) {
        int error = errno;
        fd_.close();
        ::unlink(temp_.c_str());
        errno = error;
    }
}

namespace {
FaultHook faultHook = nullptr;
} // namespace

void SetFaultHook(FaultHook hook) {
    faultHook = hook;
}

void FaultPoint(std::string_view point) {
    if (faultHook != nullptr)
        faultHook(point);
}

namespace {
std::filesystem::path sharedLockFolder;
FlockFunction songFlock = ::flock;
} // namespace

void SetSharedLockFolder(std::filesystem::path folder) {
    sharedLockFolder = std::move(folder);
}

void SetSongFlock(FlockFunction flock) {
    songFlock = flock;
}

SongLock& SongLock::operator=(SongLock&& other) noexcept {
    if (this != &other) {
        Release();
        file_ = std::move(other.file_);
        path_ = std::move(other.path_);
    }
    return *this;
}

SongLock::~SongLock() {
    Release();
}

void SongLock::Release() {
    // Removed while it is still held: whoever waits for it finds it gone and takes a new one.
    if (file_.valid())
        ::unlink(path_.c_str());
    file_.close();
    path_.clear();
}

bool SongLock::Take(int fd) {
    Release();
    int result = 0;
    while ((result = songFlock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (result == 0)
        return true;
    if (errno != ENOLCK && errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    struct stat st {};
    if (sharedLockFolder.empty() || ::fstat(fd, &st) != 0) {
        errno = ENOLCK;
        return false;
    }
    if (::mkdir(sharedLockFolder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    const std::filesystem::path path =
        sharedLockFolder / (std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino));
    for (;;) {
        FileHandle file(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.valid())
            return false;
        while (::flock(file.get(), LOCK_EX) != 0)
            if (errno != EINTR)
                return false;
        // The holder before removed it as it let go: then this one is no lock, take anew.
        struct stat held {
        }, named{};
        if (::fstat(file.get(), &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            file_ = std::move(file);
            path_ = path;
            return true;
        }
    }
}

bool LockForSave(int fd, const std::filesystem::path& path, struct stat& st, SongLock& lock) {
    FaultPoint("save: locking");
    if (!lock.Take(fd))
        return false;
    struct stat now {};
    if (::fstat(fd, &st) != 0 || ::stat(path.c_str(), &now) != 0)
        return false;
    if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        errno = kChangedDuringSave;
        return false;
    }
    return true;
}

std::filesystem::path PathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target || target[0] != '/')
        return {};
    return std::filesystem::path(std::string(target, static_cast<std::size_t>(n)));
}

bool ReplacementFile::Commit(const FileState& expected, bool flushed) {
    if (!fd_.valid())
        return false;
    if (!flushed && ::fsync(fd_.get()) != 0)
        return false; // the destructor removes the temporary file
    FaultPoint("replace: new file written");
    // Another program that wrote to the file since it was read would lose what it wrote.
    struct stat now {};
    if (::stat(target_.c_str(), &now) != 0 || !(StateFrom(now) == expected)) {
        errno = kChangedDuringSave;
        return false;
    }
    // The temporary file stays open, and so locked, until it carries the target's name.
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        return false;
    temp_.clear();
    fd_.close();
    // The rename is only durable once the folder is on disk too; the file is already in place,
    // so a failure here changes nothing for the caller.
    SyncFolderOf(target_);
    return true;
}

namespace {
thread_local BatchSync* runningBatch = nullptr;

void FlushFolder(const std::string& folder, bool& ok) {
    FileHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid() || ::fsync(dir.get()) != 0)
        ok = false;
}
} // namespace

BatchSync::BatchSync() : outer_(runningBatch) {
    runningBatch = this;
}

BatchSync::~BatchSync() {
    if (!finished_)
        Finish();
    runningBatch = outer_;
}

void BatchSync::Add(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return;
    for (const auto& [device, file] : systems_)
        if (device == st.st_dev)
            return;
    // A new open of the same file, not a copy of the descriptor: a copy would keep the save's
    // lock on the file until the batch ends, and another name of that file later in the batch
    // would wait for it for ever.
    FileHandle other(::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC));
    if (!other.valid())
        other = FileHandle(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    systems_.emplace_back(st.st_dev, std::move(other));
}

bool BatchSync::Finish() {
    finished_ = true;
    bool ok = true;
    int error = 0;
    for (auto& [device, file] : systems_) {
        if (!file.valid() || ::syncfs(file.get()) != 0) {
            ok = false;
            error = errno;
        }
    }
    systems_.clear();
    for (const std::string& folder : folders_)
        FlushFolder(folder, ok);
    folders_.clear();
    if (!ok && error != 0)
        errno = error;
    return ok;
}

bool SyncData(int fd) {
    if (runningBatch == nullptr)
        return ::fdatasync(fd) == 0;
    runningBatch->Add(fd);
    return true;
}

void Written(int fd) {
    if (runningBatch != nullptr)
        runningBatch->Add(fd);
}

void SyncFolderOf(const std::filesystem::path& file) {
    const std::string folder = file.parent_path().empty() ? "." : file.parent_path().string();
    if (runningBatch == nullptr) {
        bool ok = true;
        FlushFolder(folder, ok);
        return;
    }
    if (std::find(runningBatch->folders_.begin(), runningBatch->folders_.end(), folder) ==
        runningBatch->folders_.end())
        runningBatch->folders_.push_back(folder);
    // The file system holds the folder too: its syncfs covers it, the fsync makes it explicit.
}

// Compared a block at a time from both ends, as a tag's picture is most of its bytes and stays
// as it was.
std::pair<std::size_t, std::size_t> DifferingSpan(const char* a, const char* b, std::size_t n) {
    constexpr std::size_t kBlock = 64;
    std::size_t first = 0;
    while (n - first >= kBlock && std::memcmp(a + first, b + first, kBlock) == 0)
        first += kBlock;
    while (first < n && a[first] == b[first])
        ++first;
    std::size_t last = n;
    while (last - first >= kBlock && std::memcmp(a + last - kBlock, b + last - kBlock, kBlock) == 0)
        last -= kBlock;
    while (last > first && a[last - 1] == b[last - 1])
        --last;
    return {first, last};
}

namespace {
bool WriteBytes(int fd, std::uint64_t at, const std::string& bytes) {
    return bytes.empty() || WriteAt(fd, at, bytes.data(), bytes.size());
}
} // namespace

RegionWrite::RegionWrite(int fd, const FileState& asRead, std::filesystem::path target,
                         const TagRegions& regions)
    : fd_(fd), asRead_(asRead), target_(std::move(target)), regions_(regions) {}

bool WriteWhole(int fd, std::initializer_list<std::string_view> parts) {
    // The first part (a song's new tag) alone, then the rest in one call, with a fault point
    // between them: a kill there leaves the file torn, which is what the journal's copy of the
    // old file is for.
    std::uint64_t length = 0;
    for (const std::string_view part : parts)
        length += part.size();
    const std::string_view head = parts.size() > 0 ? *parts.begin() : std::string_view();
    if (!WriteAt(fd, 0, head.data(), head.size()))
        return false;
    FaultPoint("save: whole file half written");
    std::vector<iovec> rest;
    for (auto part = parts.begin() + (parts.size() > 0 ? 1 : 0); part != parts.end(); ++part)
        if (!part->empty())
            rest.push_back({const_cast<char*>(part->data()), part->size()});
    if (!WriteVectors(fd, std::move(rest), static_cast<std::int64_t>(head.size())))
        return false;
    if (::ftruncate(fd, static_cast<off_t>(length)) != 0)
        return false;
    return SyncData(fd);
}

bool RegionWrite::Stage() {
    if (regions_.InPlace() || out_ || whole_.data() != nullptr)
        return true;
    const TagRegions& r = regions_;
    if (r.oldHead.size() + r.oldTail.size() > asRead_.size) {
        errno = EINVAL;
        return false;
    }
    const std::uint64_t body = asRead_.size - r.oldHead.size() - r.oldTail.size();
    if (target_.empty())
        target_ = PathOf(fd_); // the file a link points to: the link stays
    if (target_.empty())
        return false;
    out_.emplace(target_);
    if (!out_->valid() || !WriteBytes(out_->fd(), 0, r.head) ||
        !CopyRange(fd_, r.oldHead.size(), out_->fd(), r.head.size(), body) ||
        !WriteBytes(out_->fd(), r.head.size() + body, r.tail)) {
        const int error = errno;
        out_.reset(); // the temporary file goes
        errno = error;
        return false;
    }
    return true;
}

int RegionWrite::StagedFd() const {
    return out_ && out_->valid() ? out_->fd() : -1;
}

bool RegionWrite::Apply() {
    const TagRegions& r = regions_;
    if (!r.Changes())
        return true;
    if (!r.InPlace() && whole_.data() != nullptr) {
        FileState now;
        if (!StateOf(fd_, now))
            return false;
        if (!(now == asRead_) || whole_.size() != asRead_.size ||
            r.oldHead.size() + r.oldTail.size() > whole_.size()) {
            errno = kChangedDuringSave;
            return false;
        }
        touched_ = true;
        if (WriteWhole(fd_, {r.head,
                             whole_.substr(r.oldHead.size(),
                                           whole_.size() - r.oldHead.size() - r.oldTail.size()),
                             r.tail}))
            return true;
        const int error = errno;
        if (!WriteWhole(fd_, {whole_})) {
            // The journal still holds the old bytes: undo puts them back.
        }
        errno = error;
        return false;
    }
    if (!r.InPlace()) {
        if (!Stage())
            return false;
        if (!out_->Commit(asRead_, flushed_))
            return false;
        replaced_ = touched_ = true;
        return true;
    }
    FileState now;
    if (!StateOf(fd_, now))
        return false;
    if (!(now == asRead_)) {
        errno = kChangedDuringSave;
        return false;
    }
    // Only the bytes that differ are written: a new artist changes a few bytes, not the picture
    // after it, and the disk has that much less to take.
    touched_ = true;
    const auto [first, last] = DifferingSpan(r.head.data(), r.oldHead.data(), r.head.size());
    if (first != last && !WriteAt(fd_, first, r.head.data() + first, last - first))
        return false;
    FaultPoint("save: head written");
    if (r.tail != r.oldTail) {
        const std::uint64_t at = asRead_.size - r.oldTail.size();
        if (r.tail.empty()) {
            if (::ftruncate(fd_, static_cast<off_t>(at)) != 0)
                return false;
        } else if (!WriteBytes(fd_, at, r.tail)) {
            // An append cut short is cut off again: the file ends where it ended.
            if (r.oldTail.empty()) {
                const int error = errno;
                if (::ftruncate(fd_, static_cast<off_t>(asRead_.size)) != 0) {
                    // The answer is false already.
                }
                errno = error;
            }
            return false;
        }
    }
    return SyncData(fd_);
}

bool SaveFileRegions(const std::filesystem::path& path, const RenderRegions& render, int& error,
                     bool* opened) {
    struct stat st {};
    FileHandle file = OpenReadWrite(path, &st);
    if (opened != nullptr)
        *opened = file.valid();
    if (!file.valid()) {
        error = errno;
        return false;
    }
    SongLock lock;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        error = kReadOnlyFile;
        return false;
    }
    if (!LockForSave(file.get(), path, st, lock)) {
        error = errno;
        return false;
    }
    const FileState asRead = StateFrom(st);
    TagRegions regions;
    if (!render(file.get(), asRead, regions))
        return false;
    if (!regions.Changes())
        return true;
    const std::filesystem::path target = regions.InPlace() ? path : ResolvedPath(path);
    if (target.empty() || !WriteRegions(file.get(), asRead, target, regions) || !file.close()) {
        error = errno;
        return false;
    }
    return true;
}

bool WriteRegions(int fd, const FileState& asRead, const std::filesystem::path& target,
                  const TagRegions& regions, bool* replaced) {
    RegionWrite write(fd, asRead, target, regions);
    const bool ok = write.Apply();
    if (replaced != nullptr)
        *replaced = write.replaced();
    return ok;
}

} // namespace songtidy::io
