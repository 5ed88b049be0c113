#pragma once

// FLAC files for the tests: made by ffmpeg, their metadata blocks taken apart and put together
// again by a reader of the tests' own (so the program's reader is checked against another), and
// read back by mutagen and ffmpeg.

#include "Field.h"
#include "TaggedFile.h"
#include "TestSupport.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// A FLAC of `seconds` of a tone made by ffmpeg, with `metadata` ("title=...") in its Vorbis
// comment and ffmpeg's 8 KiB of padding.
std::filesystem::path MakeFlac(const TempDir& dir, const std::string& name,
                               const std::vector<std::string>& metadata = {}, double seconds = 0.3);

struct FlacBlock {
    std::uint8_t type = 0;
    Bytes data;
    bool operator==(const FlacBlock&) const = default;
};
// The file's metadata blocks in order (after any ID3v2 tag), and where the audio starts.
std::vector<FlacBlock> FlacBlocks(const std::filesystem::path& path,
                                  std::uint64_t* audio = nullptr);
// Writes the file again with these blocks before its audio (the last one marked last).
void WriteFlacBlocks(const std::filesystem::path& path, const std::vector<FlacBlock>& blocks);
// A Vorbis comment block's data of these entries ("KEY=value", as bytes).
Bytes VorbisComment(const std::vector<std::string>& entries, const std::string& vendor = "test");

// Gives the file's Vorbis comment block these entries.
void SetComments(const std::filesystem::path& path, const std::vector<std::string>& entries);
// Gives an Ogg Vorbis or Opus file's comment these entries (bytes, as given), through the unit.
void SetOggComments(const std::filesystem::path& path, const std::vector<std::string>& entries);

// Reads the file with a format's unit, sets the texts and writes them the way every save does.
// Answers whether the save was written in place.
bool SaveWithUnit(songtidy::tags::TaggedFile& unit, const std::filesystem::path& path,
                  const std::vector<std::pair<songtidy::tags::Field, std::u16string>>& texts);

// The tags as mutagen reads them (a Vorbis comment, MP4 items): upper-cased key to its values
// joined by "|".
std::map<std::string, std::string> MutagenTags(const std::filesystem::path& path);
// "key<TAB>value" lines, as the peers' scripts print them, by key.
std::map<std::string, std::string> KeyedLines(const std::string& output);
// The MD5 of the decoded audio, by ffmpeg: equal before and after a save that kept the audio.
std::string AudioMd5(const std::filesystem::path& path);

} // namespace testing_support
