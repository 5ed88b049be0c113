#include "FileIO.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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

bool IsRegularFile(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

FileHandle OpenRead(const std::filesystem::path& path) {
    return FileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

FileHandle OpenReadWrite(const std::filesystem::path& path) {
    return FileHandle(::open(path.c_str(), O_RDWR | O_CLOEXEC));
}

std::int64_t FileSize(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return -1;
    return st.st_size;
}

bool ReadAt(int fd, std::uint64_t offset, void* data, std::size_t n) {
    auto* p = static_cast<unsigned char*>(data);
    while (n > 0) {
        ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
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
    return std::strerror(errno);
}

std::filesystem::path ResolvedPath(const std::filesystem::path& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return {};
    std::filesystem::path resolved(real);
    std::free(real);
    return resolved;
}

ReplacementFile::ReplacementFile(std::filesystem::path target) : target_(std::move(target)) {
    struct stat st {};
    if (::stat(target_.c_str(), &st) != 0)
        return;
    // A short fixed name: the target's own name may already be as long as a name can be.
    std::string pattern = (target_.parent_path() / ".songtidy-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return;
    fd_ = FileHandle(fd);
    temp_ = name.data();
    // Owner and group first: fchown may clear set-id bits, which fchmod then restores.
    if (::fchown(fd, ::geteuid() == 0 ? st.st_uid : static_cast<uid_t>(-1), st.st_gid) != 0) {
        // Not allowed to give the file that group: it keeps ours, as any new file would.
    }
    if (::fchmod(fd, st.st_mode & 07777) != 0) {
        fd_.close();
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

ReplacementFile::~ReplacementFile() {
    if (!temp_.empty()) {
        fd_.close();
        ::unlink(temp_.c_str());
    }
}

bool ReplacementFile::Commit() {
    if (!fd_.valid())
        return false;
    bool ok = ::fsync(fd_.get()) == 0;
    ok = fd_.close() && ok;
    if (!ok || ::rename(temp_.c_str(), target_.c_str()) != 0)
        return false; // the destructor removes the temporary file
    temp_.clear();
    // The rename is only durable once the folder is on disk too; the file is already in place,
    // so a failure here changes nothing for the caller.
    FileHandle dir(::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
    return true;
}

} // namespace songtidy::io
