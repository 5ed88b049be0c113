#pragma once

// An MP3 file's texts: the ID3v2 tag at its start, which players read first, and the ID3v1
// trailer at its end, whose bytes are in whatever code page the program that wrote them used.
// The list shows each field from the ID3v2 tag where it has the field, else from the trailer; a
// save writes a changed field into both (the trailer cut to its byte limits), and a file that
// has only one of them gets the other only as the user chose.

#include "TId3v2Tag.h"
#include "TMp3Tag.h"
#include "TaggedFile.h"

class TIDmp3File : public songtidy::tags::TaggedFile {
public:
    static constexpr std::size_t kId3v2Slot = 0, kTrailerSlot = 1;

    int LastError = 0; // after false: an errno value, kNotRegularFile, or 0 for no MP3 file

    bool ReadFromOpenFile(int fd, const struct stat& st) override;
    int ErrorCode() const override { return LastError; }
    const songtidy::io::FileState& StateRead() const override { return trailer_.ReadState; }
    std::string Kinds() const override;
    std::vector<songtidy::tags::TagSlot> Slots() const override;
    void Choose(const songtidy::tags::TagChoices& choices) override { choices_ = choices; }
    void WriteBytesWith(songtidy::tags::BytesOfText bytes) override { bytesOf_ = std::move(bytes); }
    std::size_t ByteLimit(songtidy::tags::Field field) const override;
    int GenreEntry() const override;

    bool Holds(songtidy::tags::Field field) const override;
    std::optional<songtidy::tags::StoredText> Get(songtidy::tags::Field field) const override;
    std::optional<songtidy::tags::StoredText> GetIn(songtidy::tags::Field field,
                                                    std::size_t slot) const override;
    void Set(songtidy::tags::Field field, std::u16string_view text) override;
    std::vector<songtidy::tags::Picture> Pictures(int fd) const override {
        return TID3v2::ReadPictures(fd, trailer_.ReadState.size);
    }
    bool WritesPictures() const override { return true; }
    void SetPictures(std::vector<songtidy::tags::Picture> pictures) override {
        pictures_ = std::move(pictures);
    }
    std::vector<songtidy::tags::UndeclaredText> Undeclared() const override;
    bool
    Reencode(const std::function<std::optional<std::u16string>(std::string_view)>& read) override;
    std::string RepairAdds() const override;
    bool DropSecondTag() override;
    std::optional<songtidy::tags::AudioLayout>
    AudioOf(const songtidy::tags::FileView& view) const override;

protected:
    bool RenderRegions(int fd, songtidy::io::TagRegions& regions) override;

private:
    bool Trailer() const; // the file has a trailer, or gets one by the save
    TIDmp3 trailer_;
    TID3v2 id3v2_;
    songtidy::tags::TagChoices choices_;
    songtidy::tags::BytesOfText bytesOf_;
    TID3v2::Texts set_;        // what a save writes into the ID3v2 tag
    bool trailerSet_ = false;  // a save writes the trailer
    Latin1Rewrite rewrite_;    // a repair of the ID3v2 tag's Latin-1 frames
    bool newTag_ = false;      // a repair puts the trailer's texts into a new ID3v2 tag
    bool dropTrailer_ = false; // a save removes the trailer
    std::optional<std::vector<songtidy::tags::Picture>> pictures_; // what a save writes
};
