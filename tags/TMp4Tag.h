#pragma once

// The iTunes-style items of an MP4 file (.m4a: AAC or ALAC): the "ilst" box inside "moov". A
// save goes through TagLib, which rewrites the box, moves what follows it and mends the audio's
// offsets ("stco", "co64"); the regions that changed are cut from the saved file. Items this
// program does not edit (pictures, other programs' keys) are TagLib's to keep.

#include "Field.h"
#include "FileIO.h"
#include "TagErrors.h"
#include "TaggedFile.h"

#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>

class TIDmp4 : public songtidy::tags::TaggedFile {
public:
    int LastError; // after false: an errno value, kNotRegularFile, or 0 for no MP4 file
    songtidy::io::FileState ReadState;

    TIDmp4();
    void Reset();

    bool ReadFromOpenFile(int fd, const struct stat& st) override;
    int ErrorCode() const override { return LastError; }
    const songtidy::io::FileState& StateRead() const override { return ReadState; }
    std::string Kinds() const override { return hasTag_ ? "MP4 items" : ""; }

    bool Holds(songtidy::tags::Field field) const override;
    std::optional<songtidy::tags::StoredText> Get(songtidy::tags::Field field) const override;
    void Set(songtidy::tags::Field field, std::u16string_view text) override;
    // The "covr" item's images: the format keeps no picture types, and players take them as
    // the front cover.
    std::vector<songtidy::tags::Picture> Pictures(int) const override { return pictures_; }
    bool WritesPictures() const override { return true; }
    void SetPictures(std::vector<songtidy::tags::Picture> pictures) override {
        newPictures_ = std::move(pictures);
    }
    // Raises ENotANumber for a track or disc that is no number ("3" or "3/12").
    std::optional<songtidy::tags::AudioLayout>
    AudioOf(const songtidy::tags::FileView& view) const override;

protected:
    bool RenderRegions(int fd, songtidy::io::TagRegions& regions) override;

public:
private:
    bool hasTag_ = false;
    std::map<songtidy::tags::Field, std::u16string> texts_; // as read, then as set
    std::map<songtidy::tags::Field, std::u16string> set_;   // what a save writes
    std::vector<songtidy::tags::Picture> pictures_;
    std::optional<std::vector<songtidy::tags::Picture>> newPictures_; // what a save writes
};
