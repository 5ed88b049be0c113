#pragma once

// CUE sheets: the text files beside a whole-album image (one FLAC, APE or WAV) that name its
// tracks. Chinese albums bring them in GBK or Big5, which players on Linux show garbled; the
// repair writes them again as UTF-8. A sheet is untrusted input: any bytes are read without
// harm, and what is no sheet is said to be none.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Sheets are a few kilobytes; a file larger than this is no sheet.
inline constexpr std::size_t kCueSheetLimit = 1 << 20;

struct CueSheet {
    struct Text {
        std::string command;   // "TITLE", "PERFORMER", "REM GENRE", "FILE"...
        std::string_view text; // its value's bytes, without the quotes
    };
    // Every value a command gives, in the order of the lines: the texts the guess reads.
    std::vector<Text> texts;
    // The names the FILE lines give, as bytes.
    std::vector<std::string_view> files;
    bool bom = false; // the bytes start with UTF-8's byte-order mark
};

// The sheet in `bytes` (which it points into): nothing for bytes that are no sheet (larger than
// kCueSheetLimit, a NUL byte, or no FILE and no TRACK line).
std::optional<CueSheet> ParseCueSheet(std::string_view bytes);

// Whether a path names a CUE sheet by its extension (any case).
bool IsCueSheetName(std::string_view path);

// The CUE sheets in the folders of these files, each once, in byte order.
std::vector<std::string> CueSheetsBeside(const std::vector<std::string>& paths);

} // namespace core
