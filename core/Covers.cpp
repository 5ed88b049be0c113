#include "Covers.h"

#include "FileIO.h"
#include "FileRename.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

std::optional<std::size_t> CoverIndex(const std::vector<Picture>& pictures) {
    for (std::size_t i = 0; i < pictures.size(); ++i)
        if (pictures[i].type == static_cast<std::uint32_t>(songtidy::tags::PictureType::Front))
            return i;
    if (pictures.empty())
        return std::nullopt;
    return 0;
}

std::string ImageExtension(std::string_view bytes) {
    const std::string mime = songtidy::tags::ReadImageInfo(bytes).mime;
    if (mime == "image/jpeg")
        return "jpg";
    if (mime.starts_with("image/"))
        return mime.substr(6);
    return "img";
}

namespace {

// Whether the file at `path` (no link followed) holds exactly `bytes`.
bool Holds(const std::string& path, const std::string& bytes) {
    songtidy::io::FileHandle file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) != bytes.size())
        return false;
    std::string now(bytes.size(), '\0');
    return songtidy::io::ReadAt(file.get(), 0, now.data(), now.size()) && now == bytes;
}

} // namespace

std::optional<ExtractedImage> ExtractImage(const Picture& picture, const std::string& folder,
                                           const std::string& stem) {
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::string extension(1, '.');
    extension += ImageExtension(picture.data);
    // The bytes go to a hidden file first, synced, and take their name by a rename that never
    // replaces a file: no name ever shows a part of an image.
    const std::string hidden = base + ".songtidy-image-" + std::to_string(::getpid()) + extension;
    songtidy::io::FileHandle file(
        ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.valid())
        return std::nullopt;
    auto fail = [&hidden] {
        const int error = errno;
        ::unlink(hidden.c_str());
        errno = error;
        return std::nullopt;
    };
    if (!songtidy::io::WriteAt(file.get(), 0, picture.data.data(), picture.data.size()) ||
        ::fsync(file.get()) != 0)
        return fail();
    file.close();
    for (int n = 1; n < 10000; ++n) {
        const std::string path =
            base + stem + (n == 1 ? "" : " (" + std::to_string(n) + ")") + extension;
        if (Holds(path, picture.data)) {
            ::unlink(hidden.c_str());
            return ExtractedImage{path, true};
        }
        if (RenameNoReplace(hidden, path)) {
            songtidy::io::SyncFolderOf(path);
            return ExtractedImage{path, false};
        }
        if (errno != EEXIST)
            return fail();
    }
    errno = EEXIST;
    return fail();
}

} // namespace core
