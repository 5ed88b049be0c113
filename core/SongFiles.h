#pragma once

// Reading a song file into the texts the program shows, and writing chosen fields back, with the
// collection's rules: ID3v2 before the ID3v1 trailer field by field, trailer bytes in the code
// page (Windows-1252 where the code page refuses them), ID3v2 Latin-1 frames as the settings say.
// The window and the command line both read and write through here.

#include "CodePage.h"
#include "FileIO.h"
#include "Plans.h"
#include "TId3v2Tag.h"
#include "TMp3Tag.h"
#include "TWmaTag.h"

#include <memory>
#include <optional>
#include <string>

namespace core {

class IniFile;

struct SongOptions {
    std::string codePage = "GB18030";         // settings key CodePage
    Latin1Frames latin1 = Latin1Frames::Auto; // settings key Id3v2Latin1
    bool addId3v2 = false;                    // settings key AddId3v2
    // The settings file's choices ([Form] CodePage, Id3v2Latin1, AddId3v2).
    static SongOptions FromSettings(const IniFile& settings);
};

struct SongInfo {
    bool mp3 = false;
    SongTexts texts;
    // The genre list's entry: the ID3v1 number + 1, 0 for none, -1 for a name the list lacks.
    int genreEntry = 0;
    // WMA only.
    std::u16string copyright, url, encodedBy, lyrics, userUrl, version, composer;
    std::string tagKinds; // "ID3v2.3 + ID3v1", "ID3v1", "" ...
    std::optional<songtidy::io::FileState> file;
};

// Why a file could not be read or written: an errno value, kNotRegularFile or
// kChangedDuringSave (TagErrors.h), 0 for "not a file of its kind", or the message of a tag that
// could not be parsed.
struct SongError {
    int error = 0;
    bool mp3 = false;
    std::string message; // set when the tag was malformed
};

class SongFiles {
public:
    explicit SongFiles(const SongOptions& options = {});
    ~SongFiles();
    const CodePage& Page() const { return *codePage_; }
    const SongOptions& Options() const { return options_; }

    // MP3 by the ".mp3" extension (any letter case), anything else as WMA, as the window lists.
    static bool IsMp3(std::string_view path);

    std::optional<SongInfo> Read(const std::string& path, SongError& error);
    // Writes the fields that have values (trimmed, the trailer's byte limits cut at character
    // boundaries of the code page) and leaves the others as the file has them.
    bool Write(const std::string& path, const EditValues& values, SongError& error);

    // What "修复乱码" does to an MP3 file: nothing (a file that needs no repair, or cannot be
    // read), rewrite the ID3v2 text frames that were read through the code page as Unicode, or
    // give a file whose only tag is a trailer of code-page text an ID3v2.3 tag of the same texts.
    struct Repair {
        bool newTag = false;
        TID3v2::Texts texts; // for a new tag
    };
    std::optional<Repair> RepairOf(const std::string& path);
    bool ApplyRepair(const std::string& path, const Repair& repair, SongError& error);

    // Screen text of trailer bytes: up to the first NUL, in the code page, else Windows-1252.
    std::u16string FromTagBytes(const std::string& bytes) const;
    // Trailer bytes of a text: trimmed, then cut to `limit` bytes of the code page.
    std::string ToTagBytes(std::u16string_view text, std::size_t limit) const;
    CodePageDecoder Decoder() const;

private:
    SongOptions options_;
    std::unique_ptr<CodePage> codePage_, western_;
    TIDmp3 mp3_;
    TID3v2 id3v2_;
    TIDwma wma_;
};

} // namespace core
