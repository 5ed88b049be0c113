#pragma once

// The APEv2 tag at the end of a Monkey's Audio (.ape) or WavPack (.wv) file, before an ID3v1
// trailer when there is one. A save writes the tag again from its items: the fields' text items
// as they are set, every other item (pictures, replay gain, keys of other programs) byte for
// byte, the trailer and the audio untouched. A tag that keeps its size is written in place;
// one that grows or shrinks goes through a new file and a rename, so the file is always whole.

#include "Field.h"
#include "FileIO.h"
#include "TagErrors.h"
#include "TaggedFile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

class TIDape : public songtidy::tags::TaggedFile {
public:
    struct Item {
        std::string key; // ASCII, as the file spells it
        std::uint32_t flags = 0;
        std::string value; // bytes: UTF-8 for a text item
        bool IsText() const { return (flags & 6) == 0; }
    };

    bool HasTag;
    std::vector<Item> Items;
    int LastError; // after false: an errno value, kNotRegularFile, or 0 for no APE/WavPack file
    songtidy::io::FileState ReadState;

    TIDape();
    void Reset();

    // False (LastError) for a file that cannot be read or does not start as a Monkey's Audio or
    // WavPack stream; a tag whose sizes run past the file or whose items break the format's
    // rules raises EReadError ("Stream read error").
    bool ReadFromOpenFile(int fd, const struct stat& st) override;
    int ErrorCode() const override { return LastError; }
    const songtidy::io::FileState& StateRead() const override { return ReadState; }
    std::string Kinds() const override;
    std::vector<songtidy::tags::TagSlot> Slots() const override;

    bool Holds(songtidy::tags::Field field) const override;
    std::optional<songtidy::tags::StoredText> Get(songtidy::tags::Field field) const override;
    void Set(songtidy::tags::Field field, std::u16string_view text) override;
    // Text items that are not UTF-8.
    std::vector<songtidy::tags::UndeclaredText> Undeclared() const override;
    bool
    Reencode(const std::function<std::optional<std::u16string>(std::string_view)>& read) override;
    // Binary "Cover Art (...)" items: a file name or description, a zero, the image.
    std::vector<songtidy::tags::Picture> Pictures(int) const override;
    bool WritesPictures() const override { return true; }
    // As "Cover Art (Front)", "(Back)", then "(Other)", "(Other 2)"... (keys are unique), where
    // the first picture item stood; an item that holds one of them already keeps its bytes.
    void SetPictures(std::vector<songtidy::tags::Picture> pictures) override;

    // The tag and the trailer after it as they are and as they will be.
    std::optional<songtidy::tags::AudioLayout>
    AudioOf(const songtidy::tags::FileView& view) const override;

protected:
    bool RenderRegions(int fd, songtidy::io::TagRegions& regions) override;

public:
private:
    std::uint64_t tagStart_ = 0; // where the tag begins, or where one would go
    std::uint64_t size_ = 0;
    bool trailer_ = false; // an ID3v1 trailer follows
    int version_ = 0;      // 1000 or 2000 as read
};
