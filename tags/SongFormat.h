#pragma once

// Which file formats the program reads, and which one a file is: by its name's extension, as a
// collection names its songs, and by its first bytes, which say what it really is.

#include "TaggedFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace songtidy::tags {

enum class Format {
    Unknown,
    Mp3,
    Wma,
    Flac,
    Ogg, // Vorbis
    Opus,
    Mp4,
    Ape,
    WavPack,
    Wave,
    Aiff,
};

struct FormatInfo {
    Format format;
    std::string_view name;      // as the window and the command line name it: "FLAC"
    std::string_view extension; // lower case, with its dot
    // Its tag unit.
    std::unique_ptr<TaggedFile> (*unit)();
    // Whether a file whose name claims no format is taken by its first bytes as this one.
    bool bySignature;
    // The media types desktops know it by, separated by ';' (the desktop entry's and the
    // AppStream data's lists are made of these).
    std::string_view mimeTypes;
};

// The formats' names, each once, in the registry's order: "MP3, WMA, ... and AIFF".
std::string FormatNames();

// The formats the program lists, reads and writes, in the order a folder's files are listed.
std::span<const FormatInfo> SongFormats();

// The format a name's extension claims (any letter case, the whole extension: ".mp3x" is
// none); Unknown for a name no format claims.
Format FormatOfName(std::string_view path);

// What a file's first bytes say it is. An MP3 may start with anything before its first frame,
// so only a signature no MP3 starts with (another format's) answers anything but Unknown;
// ID3v2 followed by "fLaC" is FLAC. `head` is the first bytes of the file (kSniffBytes or all
// of a shorter file); `afterId3v2` the 4 bytes after an ID3v2 tag at its start, when known.
inline constexpr std::size_t kSniffBytes = 36;
Format FormatOfContent(std::span<const std::uint8_t> head,
                       std::span<const std::uint8_t> afterId3v2 = {});

// The same look at an open file: its first bytes, and after an ID3v2 tag at the start the 4
// that follow it. Unknown when the file cannot be read.
Format FormatOfFile(int fd);

std::string_view FormatName(Format format);

// Whether a file whose name says `format` may hold what its bytes say, `content`: the same
// format, or another codec in the same container (Opus in a file named ".ogg" is common and
// allowed).
bool Holds(Format format, Format content);

// A new tag unit for a format of SongFormats(); nothing for any other.
std::unique_ptr<TaggedFile> NewTaggedFile(Format format);

} // namespace songtidy::tags
