#include "TMp3Tag.h"

#include "Field.h"
#include "FileIO.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Trailer = std::array<std::uint8_t, 128>;
using namespace songtidy::io;

// Drops every trailing byte of value 32 or less (blanks, NULs, control bytes).
std::string_view TrimRight(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return text;
}

std::string StoreText(std::string_view text, std::size_t limit) {
    return std::string(TrimRight(text).substr(0, limit));
}

std::string FieldText(const Trailer& buffer, std::size_t offset, std::size_t length) {
    std::string_view raw(reinterpret_cast<const char*>(buffer.data()) + offset, length);
    return std::string(TrimRight(raw));
}

void PutField(Trailer& buffer, std::size_t offset, std::size_t width, const std::string& text) {
    std::memcpy(buffer.data() + offset, text.data(), std::min(width, text.size()));
}

bool HasTagMarker(const Trailer& buffer) {
    return std::memcmp(buffer.data(), "TAG", 3) == 0;
}

// The ID3v1.1 marker: a zero (or blank) byte before a non-zero (non-blank) track byte.
std::uint8_t DetectID3v1Version(const Trailer& buffer) {
    if (buffer[125] == 0 && buffer[126] != 0)
        return 2;
    if (buffer[125] == 32 && buffer[126] != 32)
        return 2;
    return 1;
}

// Reads the last 128 bytes of a file of `size` bytes. A file too short to hold a trailer is no
// MP3 file: false with errno 0.
bool ReadTrailerAt(int fd, Trailer& buffer, std::int64_t size) {
    if (size < 128) {
        errno = 0;
        return false;
    }
    return ReadAt(fd, static_cast<std::uint64_t>(size - 128), buffer.data(), 128);
}

// A false answer, its reason kept in `error`.
bool Failed(int& error) {
    error = errno;
    return false;
}

// The trailer holding the tag's fields.
Trailer Render(const TIDmp3& tag) {
    Trailer buffer{};
    std::memcpy(buffer.data(), "TAG", 3);
    // The fields are public, so a caller may have stored more than a field holds: never more
    // than the field's width is copied.
    PutField(buffer, 3, 30, tag.Title);
    PutField(buffer, 33, 30, tag.Artist);
    PutField(buffer, 63, 30, tag.Album);
    PutField(buffer, 93, 4, tag.Year);
    PutField(buffer, 97, 30, tag.Comment);
    if (tag.Track != 0) {
        buffer[125] = 0;
        buffer[126] = tag.Track;
    }
    buffer[127] = tag.GenreID;
    return buffer;
}

// The trailer's save as every save of the program goes: a read-only file refused, the trailer
// region rendered and handed to the one region writer (in place where the file keeps its size,
// else a new file put in place by one rename; an append cut short is cut off again). `trailer`
// is the new trailer, or empty to remove the old one.
bool WriteTrailer(const std::filesystem::path& path, std::string_view trailer, int& error) {
    return songtidy::io::SaveFileRegions(
        path,
        [&](int fd, const FileState& asRead, songtidy::io::TagRegions& regions) {
            Trailer old{};
            if (!ReadTrailerAt(fd, old, static_cast<std::int64_t>(asRead.size)))
                return Failed(error);
            if (HasTagMarker(old))
                regions.oldTail.assign(reinterpret_cast<const char*>(old.data()), old.size());
            regions.tail = trailer;
            return true;
        },
        error);
}

} // namespace

TIDmp3::TIDmp3() {
    Reset();
}

void TIDmp3::Reset() {
    HasTag = false;
    Version = 1;
    Title.clear();
    Artist.clear();
    Album.clear();
    Year.clear();
    Comment.clear();
    Track = 0;
    GenreID = 255;
    LastError = 0;
    StartsWithId3v2 = false;
    ReadState = {};
}

bool TIDmp3::ReadFromFile(const std::filesystem::path& path) {
    Reset();
    struct stat st {};
    FileHandle file = OpenRead(path, &st);
    if (!file.valid())
        return Failed(LastError);
    if (!ReadFromOpenFile(file.get(), st))
        return false;
    return file.close() || Failed(LastError);
}

bool TIDmp3::ReadFromOpenFile(int fd, const struct stat& st) {
    Reset();
    Trailer buffer{};
    char start[3] = {};
    // While the file is open anyway, whether an ID3v2 tag is there costs one read, not another
    // open.
    if (!ReadTrailerAt(fd, buffer, st.st_size) || !ReadAt(fd, 0, start, 3))
        return Failed(LastError);
    ReadState = StateFrom(st);
    StartsWithId3v2 = std::memcmp(start, "ID3", 3) == 0;
    if (!HasTagMarker(buffer))
        return true;
    HasTag = true;
    Version = DetectID3v1Version(buffer);
    Title = FieldText(buffer, 3, 30);
    Artist = FieldText(buffer, 33, 30);
    Album = FieldText(buffer, 63, 30);
    Year = FieldText(buffer, 93, 4);
    if (Version == 1) {
        Comment = FieldText(buffer, 97, 30);
    } else {
        Comment = FieldText(buffer, 97, 28);
        Track = buffer[126];
    }
    GenreID = buffer[127];
    return true;
}

bool TIDmp3::RemoveFromFile(const std::filesystem::path& path) {
    LastError = 0;
    return WriteTrailer(path, {}, LastError);
}

bool TIDmp3::SaveToFile(const std::filesystem::path& path) {
    LastError = 0;
    return WriteTrailer(path, RenderTrailer(), LastError);
}

std::string TIDmp3::RenderTrailer() const {
    const Trailer buffer = Render(*this);
    return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

void TIDmp3::SetTitle(std::string_view text) {
    Title = StoreText(text, 30);
}
void TIDmp3::SetArtist(std::string_view text) {
    Artist = StoreText(text, 30);
}
void TIDmp3::SetAlbum(std::string_view text) {
    Album = StoreText(text, 30);
}
void TIDmp3::SetYear(std::string_view text) {
    Year = StoreText(text, 4);
}
void TIDmp3::SetComment(std::string_view text) {
    Comment = StoreText(text, 30);
}
void TIDmp3::SetTrack(std::uint8_t value) {
    Track = value;
}
void TIDmp3::SetGenreID(std::uint8_t value) {
    GenreID = value;
}

namespace {

char16_t LowerAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

} // namespace

std::uint8_t Id3v1Track(std::u16string_view text) {
    std::optional<std::int32_t> number = songtidy::tags::ParseTrackNumber(text);
    if (!number || *number <= 0 || *number > 255)
        return 0;
    return static_cast<std::uint8_t>(*number);
}

std::uint8_t Id3v1Genre(std::u16string_view text) {
    for (std::size_t g = 0; g < GenreNames.size(); ++g) {
        std::string_view name = GenreNames[g];
        if (name.size() == text.size() &&
            std::equal(name.begin(), name.end(), text.begin(), [](char a, char16_t b) {
                return LowerAscii(static_cast<char16_t>(static_cast<unsigned char>(a))) ==
                       LowerAscii(b);
            }))
            return static_cast<std::uint8_t>(g);
    }
    return 255;
}
