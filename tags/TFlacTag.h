#pragma once

// The texts of a FLAC file: the Vorbis comment among the metadata blocks before its audio.
// Every other block (stream info, seek table, pictures, cue sheet, application data) and any
// ID3v2 tag before "fLaC" keep their bytes; a save changes the comment block and the padding
// beside it, so a text that fits the padding is written in place and the audio never moves.

#include "Field.h"
#include "FileIO.h"
#include "TagErrors.h"
#include "TaggedFile.h"
#include "VorbisComment.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

class TIDflac : public songtidy::tags::VorbisCommentFile {
public:
    bool HasComment;          // the file has a Vorbis comment block
    std::uint64_t AudioStart; // where the metadata ends and the first audio frame begins
    int LastError;            // after false: an errno value, kNotRegularFile, or 0 for no FLAC file
    songtidy::io::FileState ReadState;

    TIDflac();
    void Reset();

    // Reads the metadata of a file open for reading, whose status is `st`. False (LastError)
    // for a file that cannot be read or is no FLAC file; a file whose blocks run past its end
    // or break the format's rules raises EReadError ("Stream read error").
    bool ReadFromOpenFile(int fd, const struct stat& st) override;
    int ErrorCode() const override { return LastError; }
    const songtidy::io::FileState& StateRead() const override { return ReadState; }
    std::string Kinds() const override { return HasComment ? "Vorbis comment" : ""; }

    void Set(songtidy::tags::Field field, std::u16string_view text) override;
    // PICTURE blocks, then any pictures the comment carries.
    std::vector<songtidy::tags::Picture> Pictures(int fd) const override;
    // As PICTURE blocks, where the first one stood (else after the comment); the comment's
    // picture entries go.
    void SetPictures(std::vector<songtidy::tags::Picture> pictures) override {
        Tag.SetPictures({});
        newPictures_ = std::move(pictures);
    }

    // What a save of the comments as they are now would write: the metadata (from the start
    // of the file to the audio) as it is and as it will be. False (LastError) when the file
    // cannot be read; raises EWriteError for a comment block past the format's 16 MiB.
    std::optional<songtidy::tags::AudioLayout>
    AudioOf(const songtidy::tags::FileView& view) const override;

protected:
    bool RenderRegions(int fd, songtidy::io::TagRegions& regions) override;

public:
private:
    struct Block {
        std::uint8_t type;
        std::uint64_t offset; // of its 4-byte header
        std::uint32_t length; // of its data
    };
    std::uint64_t streamStart_; // "fLaC"
    std::vector<Block> blocks_;
    std::optional<std::vector<songtidy::tags::Picture>> newPictures_; // what a save writes
};
