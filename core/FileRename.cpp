#include "FileRename.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

// Whether `from` and `to` are one directory entry seen under two letter cases, as on a file
// system that ignores case - and not two names (hard links) of one file, which both stand in
// the folder as written and which rename() would leave as they are.
bool OneEntryTwoCases(const std::filesystem::path& from, const std::filesystem::path& to) {
    const std::string a = from.filename().string();
    const std::string b = to.filename().string();
    if (from.parent_path() != to.parent_path() || a.size() != b.size() || a == b)
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    struct stat sa {
    }, sb{};
    if (::lstat(from.c_str(), &sa) != 0 || ::lstat(to.c_str(), &sb) != 0 ||
        sa.st_dev != sb.st_dev || sa.st_ino != sb.st_ino)
        return false;
    std::error_code ec;
    int exact = 0;
    const std::filesystem::path folder = from.has_parent_path() ? from.parent_path() : ".";
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        exact += name == a || name == b;
    }
    return !ec && exact == 1;
}

bool Unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

} // namespace

bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    int error = errno;
    if (error == EEXIST) {
        // On a file system that ignores letter case the "existing" file is this one.
        return OneEntryTwoCases(from, to) && ::rename(from.c_str(), to.c_str()) == 0;
    }
    if (!Unsupported(error))
        return false;
    // The file system cannot rename without replacing.
    if (RenameByLink(from, to))
        return true;
    if (errno == EEXIST || errno == ENOENT)
        return false;
    return RenameOverClaimedName(from, to); // no hard links either (FAT)
}

bool RenameByLink(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    if (::unlink(from.c_str()) == 0)
        return true;
    int error = errno;
    ::unlink(to.c_str());
    errno = error;
    return false;
}

bool RenameOverClaimedName(const std::filesystem::path& from, const std::filesystem::path& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
        return false;
    // A folder claims its name with an empty folder, which rename() replaces as it replaces an
    // empty file with a file; a folder anything was put into meanwhile is not replaced.
    const bool folder = S_ISDIR(st.st_mode);
    if (folder) {
        if (::mkdir(to.c_str(), 0700) != 0)
            return false;
    } else {
        int fd = ::open(to.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    const int error = errno;
    if (folder)
        ::rmdir(to.c_str());
    else
        ::unlink(to.c_str());
    errno = error;
    return false;
}

} // namespace core
