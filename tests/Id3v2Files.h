#pragma once

// MP3 files with ID3v2 tags for the tests: made by ffmpeg, or with frames written by TagLib
// itself (Latin-1 frames holding code-page bytes, pictures).

#include "TestSupport.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// An MP3 made by ffmpeg: `version` 3 or 4 writes an ID3v2 tag of that version (0: none), with
// `metadata` ("title=...") in it; `id3v1` adds a trailer with the same texts.
std::filesystem::path MakeMp3(const TempDir& dir, const std::string& name, int version, bool id3v1,
                              const std::vector<std::string>& metadata = {});

// Frames written into the file's ID3v2 tag with TagLib, saved as `version`: each `latin1`
// frame holds its bytes as Latin-1 characters (GBK bytes, say), each `unicode` one its text;
// `picture` adds an APIC frame with those bytes.
void WriteFrames(const std::filesystem::path& path, int version,
                 const std::vector<std::pair<std::string, std::string>>& latin1,
                 const std::vector<std::pair<std::string, std::u16string>>& unicode = {},
                 const std::string& picture = {});

} // namespace testing_support
