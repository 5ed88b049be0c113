#pragma once

#include "Field.h"
#include "FileIO.h"
#include "TagErrors.h"
#include "TaggedFile.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// The extended content description names the tag object knows, in the order it writes them.
extern const std::array<std::u16string_view, 13> DescriptorNames;

// The song information in the header of an ASF (.wma) file: the content description object and
// the extended content description object. Texts are UTF-16; an empty text means no value.
//
// ReadFromFile and SaveToFile answer false for a missing file or one that is not ASF; they raise
// EFOpenError when the file cannot be opened, EReadError ("Stream read error") for a header that
// ends early or is malformed, and SaveToFile raises ETextTooLong for a text longer than 16382
// code units (naming its field). A failed save leaves the file exactly as it was.
// After an answer of false, LastError says why: an errno value, kNotRegularFile or
// kChangedDuringSave (FileIO.h), or 0 for a file that is there but is no ASF file.
class TIDwma : public songtidy::tags::TaggedFile {
public:
    std::u16string SDKVersion;
    std::int64_t HeaderSize;
    std::u16string Title, Author, Copyright, Description, Album, Year, Genre, TrackNumber, Track,
        UserWebURL, URL, Lyrics, EncodedBy;
    std::u16string Composer;    // "WM/Composer"
    std::u16string AlbumArtist; // "WM/AlbumArtist"
    std::u16string PartOfSet;   // "WM/PartOfSet": the disc, "1" or "1/2"
    int LastError;
    songtidy::io::FileState ReadState; // the file as the last read found it

    TIDwma();
    void Reset();
    bool ReadFromFile(const std::filesystem::path& FileName);
    // The same read of a file already open, whose status is `st`.
    bool ReadFromOpenFile(int fd, const struct stat& st) override;
    int ErrorCode() const override { return LastError; }
    const songtidy::io::FileState& StateRead() const override { return ReadState; }
    std::string Kinds() const override { return {}; }
    bool Holds(songtidy::tags::Field) const override { return true; }
    std::optional<songtidy::tags::StoredText> Get(songtidy::tags::Field field) const override;
    // "WM/Picture" values, among the extended descriptors and in the metadata library.
    std::vector<songtidy::tags::Picture> Pictures(int fd) const override;
    bool SaveToFile(const std::filesystem::path& FileName);
    // What SaveToFile would write to the open file, without writing: its header as it is and as
    // it will be. False (LastError) or raises as the save does.
    std::optional<songtidy::tags::AudioLayout>
    AudioOf(const songtidy::tags::FileView& view) const override;

protected:
    bool RenderRegions(int fd, songtidy::io::TagRegions& regions) override;

public:
    // The tag's text that holds a field, and its setter (which trims the end as the others do).
    std::u16string& Text(songtidy::tags::Field field);
    const std::u16string& Text(songtidy::tags::Field field) const;
    void Set(songtidy::tags::Field field, std::u16string_view text) override;
    void SetTitle(std::u16string_view text);
    void SetAuthor(std::u16string_view text);
    void SetCopyright(std::u16string_view text);
    void SetDescription(std::u16string_view text);
    void SetAlbum(std::u16string_view text);
    void SetYear(std::u16string_view text);
    void SetGenre(std::u16string_view text);
    void SetTrackNumber(std::u16string_view text);
    void SetUserWebURL(std::u16string_view text);
    void SetComposer(std::u16string_view text);
    void SetURL(std::u16string_view text);
    void SetLyrics(std::u16string_view text);
    void SetEncodedBy(std::u16string_view text);
    void SetSDKVersion(std::u16string_view text);

    // The content description's texts as read (title, author, copyright, description): an
    // extended descriptor that copies one under the same name follows it when it changes.
    std::array<std::u16string, 4> Described;

private:
    bool ReadHeader(int fd, std::int64_t fileSize);
};
