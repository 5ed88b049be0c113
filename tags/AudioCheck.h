#pragma once

// What a save must never change: the audio. Each format says where its audio lies in a file
// (byte ranges, in order) and what else playback depends on (MP4 chunk offsets relative to
// their media data, Ogg packet boundaries and granule positions), read by our own bounded
// parsers over a view of the file; a save is carried out only when the file as it would leave
// it holds the same audio as the file as it is.

#include "FileIO.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace songtidy::tags {

// The bytes of an open file, or of that file as a save's regions would leave it, read without
// writing anything.
class FileView {
public:
    FileView(int fd, std::uint64_t fileSize, const io::TagRegions* regions = nullptr);
    std::uint64_t Size() const { return size_; }
    // Exactly n bytes at `at`; false past the end or when the file cannot be read.
    bool Read(std::uint64_t at, void* out, std::size_t n) const;
    // Where [at, at + n) is the file's own bytes, unchanged by the regions: their offset in the
    // file. Nothing when some of them are new bytes.
    std::optional<std::uint64_t> FileOffset(std::uint64_t at, std::uint64_t n) const;

    // Numbers at `at`, big- and little-endian; nothing past the end.
    std::optional<std::uint32_t> U32BE(std::uint64_t at) const;
    std::optional<std::uint64_t> U64BE(std::uint64_t at) const;
    std::optional<std::uint32_t> U32LE(std::uint64_t at) const;
    std::optional<std::uint64_t> U64LE(std::uint64_t at) const;
    bool Matches(std::uint64_t at, std::string_view bytes) const;
    // Whether both views read the same open file.
    bool SameFile(const FileView& other) const { return fd_ == other.fd_; }

private:
    std::optional<std::uint64_t> Number(std::uint64_t at, std::size_t width, bool bigEndian) const;
    bool ReadFile(std::uint64_t at, char* out, std::size_t n) const;
    int fd_;
    std::uint64_t fileSize_, size_;
    const io::TagRegions* regions_;
    // The last stretch of the file read: parsers read many small headers near each other.
    mutable std::string window_;
    mutable std::uint64_t windowAt_ = 0;
    mutable std::size_t windowSize_ = 2048;
};

// Where a file's audio lies and a hash of what else playback depends on.
struct AudioLayout {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges; // [from, to), in order
    std::uint64_t layout = 0xcbf29ce484222325ull;
    void Hash(std::uint64_t value);                 // adds a value to `layout`
    void Add(std::uint64_t from, std::uint64_t to); // adds a range, joined to the last one
};

// Whether two files hold the same audio: the same layout and the same bytes in their ranges.
// Bytes both views take from one place of the same open file are the same without reading
// them.
bool SameAudio(const FileView& a, const AudioLayout& x, const FileView& b, const AudioLayout& y);

} // namespace songtidy::tags
