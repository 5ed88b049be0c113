#pragma once

// The Vorbis comment of an Ogg Vorbis or Opus file (.ogg, .opus): the stream's second packet.
// Entries keep their bytes and order, and whatever follows them in the packet (Vorbis's framing
// bit, Opus's padding) is kept. A save goes through TagLib's Ogg pages, which may renumber every
// page after the comment; the regions that changed are cut from the saved file.

#include "Field.h"
#include "FileIO.h"
#include "TagErrors.h"
#include "TaggedFile.h"
#include "VorbisComment.h"

#include <string>
#include <string_view>
#include <sys/stat.h>

class TIDogg : public songtidy::tags::VorbisCommentFile {
public:
    enum class Codec { Vorbis, Opus };

    TIDogg();

    Codec Stream;  // as read: a stream of either codec is read, whichever name the file has
    int LastError; // after false: an errno value, kNotRegularFile, or 0 for no Ogg stream of ours
    songtidy::io::FileState ReadState;

    void Reset();
    // False (LastError) for a file that cannot be read or is no Vorbis or Opus stream; a
    // comment whose lengths run past its packet raises EReadError.
    bool ReadFromOpenFile(int fd, const struct stat& st) override;
    int ErrorCode() const override { return LastError; }
    const songtidy::io::FileState& StateRead() const override { return ReadState; }
    std::string Kinds() const override { return "Vorbis comment"; }

    void Set(songtidy::tags::Field field, std::u16string_view text) override;
    std::vector<songtidy::tags::Picture> Pictures(int) const override { return Tag.Pictures(); }
    void SetPictures(std::vector<songtidy::tags::Picture> pictures) override {
        Tag.SetPictures(pictures);
    }
    std::optional<songtidy::tags::AudioLayout>
    AudioOf(const songtidy::tags::FileView& view) const override;

protected:
    bool RenderRegions(int fd, songtidy::io::TagRegions& regions) override;

private:
    std::string_view Magic() const; // what starts the comment packet
    std::string after_;             // the packet's bytes after the entries
};
