#pragma once

// The texts of a WAV or AIFF file: an ID3v2 tag in a chunk of its own ("ID3 " or "id3 "), the
// one players on every system read; a WAV file's RIFF INFO list is read where the ID3v2 tag
// lacks a field, and kept. A save goes through TagLib, which rewrites the ID3v2 chunk (at the
// end of the file) and the container's size; the INFO list is rewritten only when a field it
// holds is changed, so that no player shows an old text beside the new one.

#include "TId3v2Tag.h"
#include "TaggedFile.h"

#include <map>

namespace TagLib {
class IOStream;
}
#include <string>

class TIDriff : public songtidy::tags::TaggedFile {
public:
    int LastError = 0; // after false: an errno value, kNotRegularFile, or 0 for no such file
    songtidy::io::FileState ReadState;

    bool ReadFromOpenFile(int fd, const struct stat& st) override;
    int ErrorCode() const override { return LastError; }
    const songtidy::io::FileState& StateRead() const override { return ReadState; }
    std::string Kinds() const override;
    std::vector<songtidy::tags::TagSlot> Slots() const override;

    bool Holds(songtidy::tags::Field field) const override;
    std::optional<songtidy::tags::StoredText> Get(songtidy::tags::Field field) const override;
    void Set(songtidy::tags::Field field, std::u16string_view text) override;
    std::vector<songtidy::tags::UndeclaredText> Undeclared() const override;
    bool
    Reencode(const std::function<std::optional<std::u16string>(std::string_view)>& read) override;
    std::optional<songtidy::tags::AudioLayout>
    AudioOf(const songtidy::tags::FileView& view) const override;

    std::vector<songtidy::tags::Picture> Pictures(int) const override { return pictures_; }
    bool WritesPictures() const override { return true; }
    void SetPictures(std::vector<songtidy::tags::Picture> pictures) override {
        newPictures_ = std::move(pictures);
    }

protected:
    explicit TIDriff(bool aiff) : aiff_(aiff) {}
    bool RenderRegions(int fd, songtidy::io::TagRegions& regions) override;

private:
    // Whether the file `stream` now holds reads back with the texts the save gave it; raises
    // otherwise.
    bool ReadsBack(TagLib::IOStream& stream) const;
    bool aiff_;
    int version_ = 0; // of the ID3v2 tag read; 0 for none
    songtidy::id3v2::TagTexts id3_;
    std::vector<songtidy::tags::Picture> pictures_;                   // the ID3v2 chunk's
    std::optional<std::vector<songtidy::tags::Picture>> newPictures_; // what a save writes
    std::map<songtidy::tags::Field, std::string> info_;    // the INFO list's texts, as bytes
    TID3v2::Texts set_;                                    // what a save writes into the ID3v2 tag
    std::map<songtidy::tags::Field, std::string> infoSet_; // INFO fields rewritten (empty: gone)
    Latin1Rewrite rewrite_;
};

class TIDwav : public TIDriff {
public:
    TIDwav() : TIDriff(false) {}
};

class TIDaiff : public TIDriff {
public:
    TIDaiff() : TIDriff(true) {}
};
