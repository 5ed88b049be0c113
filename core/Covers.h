#pragma once

// Covers as both faces work with them: which picture of a file is its cover, and an image
// taken out of a song into a file of its own, which never replaces a file.

#include "Picture.h"

#include <optional>
#include <string>
#include <vector>

namespace core {

using songtidy::tags::Picture;

// The picture shown as the file's cover: its first front cover, else its first picture.
std::optional<std::size_t> CoverIndex(const std::vector<Picture>& pictures);

// What a cover batch does to each file's pictures.
struct CoverEdit {
    enum class Kind {
        SetFront,  // `image` becomes the front cover, first; other fronts go, the rest stay
        RemoveAll, // every picture goes
        KeepFront, // every picture but the first front cover goes
    };
    Kind kind = Kind::SetFront;
    std::string image;
    // SetFront: a file whose front cover has more pixels than `image` keeps it.
    bool neverSmaller = false;
    // SetFront: each file's image is the one in its own folder (FolderImage), not `image`.
    bool fromFolder = false;
};

// The cover image of an album folder: "cover", "folder", "front" or "封面" (in that order of
// preference, any letter case) with ".jpg", ".jpeg" or ".png"; nothing when it has none.
std::optional<std::string> FolderImage(const std::string& folder);
// The bytes of an image file for a cover: a whole image of a kind ReadImageInfo knows, of at
// most 64 MiB; nothing (errno set, EINVAL for no such image) otherwise.
std::optional<std::string> ReadCoverImage(const std::string& path);
// The pictures a file holding `now` has after the edit; nothing when the edit changes none (or
// keeps a larger cover: `larger` then says so).
std::optional<std::vector<Picture>> PicturesAfter(const std::vector<Picture>& now,
                                                  const CoverEdit& edit, bool* larger = nullptr);

// The file name extension for an image's bytes: "jpg", "png", "gif", "bmp", "webp"; "img" for
// bytes that are none of those.
std::string ImageExtension(std::string_view bytes);

struct ExtractedImage {
    std::string path;
    bool existed = false; // a file there already held these very bytes: nothing was written
};
// Writes the picture's image into `folder` as `stem` + its extension ("cover.jpg"), or, where
// another file has that name, as "cover (2).jpg", "cover (3).jpg"...: never over a file. A file
// that already holds the same bytes is taken as the image (an album's songs share a cover, so
// it is written once). The file is whole on disk before its name appears. Nothing (errno set)
// when it cannot be written.
std::optional<ExtractedImage> ExtractImage(const Picture& picture, const std::string& folder,
                                           const std::string& stem);

} // namespace core
