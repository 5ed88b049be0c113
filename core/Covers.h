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
