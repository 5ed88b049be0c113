/*
 * Picks a file's cover, works out which pictures an edit leaves, finds and loads an image from an
 * album folder, and writes a picture out as a file. PicturesAfter decides on lists in memory alone
 * and touches no file; it takes the new image from the edit as given, so bytes found by
 * FolderImage and loaded by ReadCoverImage must be in the edit before the call. ExtractImage goes
 * the other way, from a picture to disk, naming the file by the image's own bytes. An empty folder
 * stands for the current directory throughout. Nothing is kept between calls.
 */
#include "Covers.h"

#include "FileIO.h"
#include "FileRename.h"
#include "Utf.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

std::optional<std::size_t> CoverIndex(const std::vector<Picture>& pictures) {
    for (std::size_t i = 0; i < pictures.size(); ++i)
        if (pictures[i].type == static_cast<std::uint32_t>(songtidy::tags::PictureType::Front))
            return i;
    if (pictures.empty())
        return std::nullopt;
    // No front cover, so the first picture stands in: types {other, front} give 1, {other, other}
    // give 0.
    return 0;
}

std::optional<std::vector<Picture>> PicturesAfter(const std::vector<Picture>& now,
                                                  const CoverEdit& edit, bool* larger) {
    constexpr auto kFront = static_cast<std::uint32_t>(songtidy::tags::PictureType::Front);
    if (larger != nullptr)
        *larger = false;
    std::vector<Picture> after;
    switch (edit.kind) {
    case CoverEdit::Kind::SetFront: {
        const songtidy::tags::ImageInfo image = songtidy::tags::ReadImageInfo(edit.image);
        const auto pixels = [](const songtidy::tags::ImageInfo& i) {
            // The first factor is widened before multiplying, so the product is computed in 64
            // bits.
            return std::uint64_t{i.width} * i.height;
        };
        // Strictly more pixels keeps the old cover: 1000x1000 stays against a new 600x600, while
        // an equal 600x600 is replaced. One larger front cover among several is enough to leave
        // the whole file as it is.
        for (const Picture& picture : now)
            if (edit.neverSmaller && picture.type == kFront &&
                pixels(songtidy::tags::ReadImageInfo(picture.data)) > pixels(image)) {
                if (larger != nullptr)
                    *larger = true;
                return std::nullopt;
            }
        after.push_back({kFront, image.mime, {}, edit.image});
        for (const Picture& picture : now)
            if (picture.type != kFront)
                after.push_back(picture);
        // A front cover already first with these very bytes is the cover asked for.
        if (!now.empty() && now.front().type == kFront && now.front().data == edit.image &&
            std::count_if(now.begin(), now.end(),
                          [](const Picture& p) { return p.type == kFront; }) == 1)
            return std::nullopt;
        break;
    }
    case CoverEdit::Kind::RemoveAll:
        break;
    // Without a front cover nothing is copied, so a file holding only other types ends with no
    // pictures.
    case CoverEdit::Kind::KeepFront:
        for (const Picture& picture : now)
            if (picture.type == kFront) {
                after.push_back(picture);
                break;
            }
        break;
    }
    // Catches edits with no effect, such as RemoveAll on an empty list or KeepFront on a lone
    // front cover.
    if (after == now)
        return std::nullopt;
    return after;
}

std::optional<std::string> FolderImage(const std::string& folder) {
    // An empty folder gets no slash, which would turn it into the root directory.
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(base.empty() ? "." : base.c_str()),
                                            &::closedir);
    if (!dir)
        return std::nullopt;
    constexpr std::string_view kStems[] = {"cover", "folder", "front", "封面"};
    constexpr std::string_view kExtensions[] = {".jpg", ".jpeg", ".png"};
    std::optional<std::pair<std::size_t, std::string>> best; // (rank, name)
    // Directory order is arbitrary, so the scan goes through every entry instead of stopping at
    // the first match.
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        for (std::size_t s = 0; s < std::size(kStems); ++s)
            for (std::size_t e = 0; e < std::size(kExtensions); ++e) {
                const std::string_view stem = kStems[s], extension = kExtensions[e];
                // The length test makes the match exact and keeps both substr calls within the
                // name.
                if (name.size() != stem.size() + extension.size() ||
                    !songtidy::utf::EqualIgnoringAsciiCase(name.substr(0, stem.size()), stem) ||
                    !songtidy::utf::EqualIgnoringAsciiCase(name.substr(stem.size()), extension))
                    continue;
                // The stem outweighs the extension: "cover.png" ranks 0*3+2 = 2 and beats
                // "folder.jpg" at 1*3+0 = 3.
                const std::size_t rank = s * std::size(kExtensions) + e;
                // Names that differ only in case rank alike: the first in byte order wins.
                if (!best || rank < best->first || (rank == best->first && name < best->second))
                    best = {rank, std::string(name)};
            }
    }
    if (!best)
        return std::nullopt;
    return base + best->second;
}

std::optional<std::string> ReadCoverImage(const std::string& path) {
    constexpr std::uint64_t kMost = 64u << 20;
    struct stat st {};
    songtidy::io::FileHandle fd = songtidy::io::OpenRead(path, &st);
    if (!fd.valid())
        return std::nullopt;
    std::string bytes;
    // The size is checked before the buffer is allocated; directories, devices and files over the
    // limit fall through to EINVAL.
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= kMost) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        if (!songtidy::io::ReadAt(fd.get(), 0, bytes.data(), bytes.size()))
            return std::nullopt;
        const songtidy::tags::ImageInfo info = songtidy::tags::ReadImageInfo(bytes);
        if (!info.mime.empty() && !info.damaged)
            return bytes;
    }
    errno = EINVAL;
    return std::nullopt;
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
    // With O_NOFOLLOW a symbolic link fails to open and so counts as not holding the bytes, even
    // if its target does.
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
        // Saved because unlink may overwrite the errno the caller is to see.
        const int error = errno;
        ::unlink(hidden.c_str());
        errno = error;
        return std::nullopt;
    };
    if (!songtidy::io::WriteAt(file.get(), 0, picture.data.data(), picture.data.size()) ||
        ::fsync(file.get()) != 0)
        return fail();
    file.close();
    // Tries "cover.jpg", then "cover (2).jpg", up to "cover (9999).jpg".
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
        // Only a taken name leads to the next number; another error would recur with each name, so
        // it ends the search.
        if (errno != EEXIST)
            return fail();
    }
    // Every name was taken by a file with different contents.
    errno = EEXIST;
    return fail();
}

} // namespace core
