#pragma once

#include "Field.h"
#include "FileIO.h"
#include "TagErrors.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// The ID3v1 track byte for the track field: 1 to 255 store themselves; no number, 0 or less,
// and numbers above 255 (which one byte cannot hold) store no track.
std::uint8_t Id3v1Track(std::u16string_view text);

// The ID3v1 genre number for the genre box's text: a genre name (letter case ignored) gives
// its number, anything else (the empty entry included) no genre, 255.
std::uint8_t Id3v1Genre(std::u16string_view text);

// The ID3v1 / ID3v1.1 trailer: the last 128 bytes of an MP3 file. Texts are byte strings in the
// collection's code page; every limit counts bytes. No operation throws: each answers true or
// false, and after false LastError says why: an errno value, kNotRegularFile or kReadOnlyFile
// (FileIO.h), or 0 for a file too short to hold a trailer.
class TIDmp3 {
public:
    bool HasTag;
    std::uint8_t Version; // 1 = ID3v1.0, 2 = ID3v1.1
    std::string Title, Artist, Album, Year, Comment;
    std::uint8_t Track;   // 0 = none
    std::uint8_t GenreID; // 255 = none
    int LastError;
    bool StartsWithId3v2; // the file read last begins with "ID3": an ID3v2 tag may be there
    songtidy::io::FileState ReadState; // the file as the last read found it

    TIDmp3();
    void Reset();
    bool ReadFromFile(const std::filesystem::path& path);
    // The same read from a file already open (`st`: its status), for a caller that reads the
    // file's ID3v2 tag through the same open file.
    bool ReadFromOpenFile(int fd, const struct stat& st);
    // Saves go as every save of the program: a read-only file is refused (kReadOnlyFile), the
    // file is written in place or replaced whole, never left half written.
    bool RemoveFromFile(const std::filesystem::path& path);
    bool SaveToFile(const std::filesystem::path& path);
    // The 128 bytes a save writes.
    std::string RenderTrailer() const;
    void SetTitle(std::string_view text);
    void SetArtist(std::string_view text);
    void SetAlbum(std::string_view text);
    void SetYear(std::string_view text);
    void SetComment(std::string_view text);
    void SetTrack(std::uint8_t value);
    void SetGenreID(std::uint8_t value);
};
