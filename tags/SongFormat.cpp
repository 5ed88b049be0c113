/*
 * Decides which format a file's name claims and which its bytes show, and makes the tag unit for a
 * format. The table kFormats is the one list behind names, extensions and units; the signatures
 * are tested apart from it, in FormatOfContent. FormatOfFile reads the first bytes, and four more
 * past an ID3v2 tag, and leaves the judgement to FormatOfContent. MP3 has no signature here, so
 * its files come back as Unknown, and a caller must not take Unknown as proof of a foreign file.
 */
#include "SongFormat.h"

#include "FileIO.h"
#include "Id3v2Frames.h"
#include "TApeTag.h"
#include "TFlacTag.h"
#include "TMp3File.h"
#include "TMp4Tag.h"
#include "TOggTag.h"
#include "TRiffTag.h"
#include "TWmaTag.h"
#include "Utf.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace songtidy::tags {

namespace {

// Gives each unit type a plain function of the same signature, whose address can stand in the
// constexpr table.
template <class Unit>
std::unique_ptr<TaggedFile> Make() {
    return std::make_unique<Unit>();
}

// One line for each format: a new one needs its unit, its line here and its signature below.
constexpr FormatInfo kFormats[] = {
    {Format::Mp3, "MP3", ".mp3", Make<TIDmp3File>, false, "audio/mpeg"},
    {Format::Wma, "WMA", ".wma", Make<TIDwma>, true, "audio/x-ms-wma"},
    {Format::Flac, "FLAC", ".flac", Make<TIDflac>, true, "audio/flac"},
    {Format::Ogg, "Ogg", ".ogg", Make<TIDogg>, true, "audio/ogg;audio/x-vorbis+ogg"},
    {Format::Opus, "Opus", ".opus", Make<TIDogg>, true, "audio/x-opus+ogg"},
    {Format::Mp4, "M4A", ".m4a", Make<TIDmp4>, true, "audio/mp4"},
    {Format::Ape, "APE", ".ape", Make<TIDape>, true, "audio/x-ape"},
    {Format::WavPack, "WavPack", ".wv", Make<TIDape>, true, "audio/x-wavpack"},
    {Format::Wave, "WAV", ".wav", Make<TIDwav>, true, "audio/x-wav"},
    {Format::Aiff, "AIFF", ".aiff", Make<TIDaiff>, true, "audio/x-aiff"},
    {Format::Aiff, "AIFF", ".aif", Make<TIDaiff>, true, "audio/x-aiff"},
};

constexpr std::uint8_t kAsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                         0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

// False when `bytes` ends before the magic does, so an empty or short span is simply no match.
bool StartsWith(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view magic) {
    return bytes.size() >= at + magic.size() &&
           std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

// The size of an ID3v2 tag at the start of `head`, header and footer included; 0 for none.
std::uint64_t Id3v2Size(std::span<const std::uint8_t> head) {
    // TagSize gets a bare pointer and no length, so input shorter than a 10-byte header must stop
    // here.
    return head.size() >= 10 ? id3v2::TagSize(head.data()).value_or(0) : 0;
}

} // namespace

std::span<const FormatInfo> SongFormats() {
    return kFormats;
}

std::string FormatNames() {
    std::vector<std::string_view> names;
    // AIFF has two rows for its two extensions and would be named twice without this check.
    for (const FormatInfo& info : kFormats)
        if (std::find(names.begin(), names.end(), info.name) == names.end())
            names.push_back(info.name);
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i)
        out.append(i == 0 ? "" : i + 1 == names.size() ? " and " : ", ").append(names[i]);
    return out;
}

Format FormatOfName(std::string_view path) {
    // Only the last part of the path counts: "/a.mp3/song" has no extension.
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return Format::Unknown;
    const std::string_view extension = name.substr(dot);
    for (const FormatInfo& info : kFormats)
        if (utf::EqualIgnoringAsciiCase(extension, info.extension))
            return info.format;
    return Format::Unknown;
}

Format FormatOfContent(std::span<const std::uint8_t> head,
                       std::span<const std::uint8_t> afterId3v2) {
    // An ID3v2 tag settles the answer here: FLAC if the bytes after it say so, else Unknown, also
    // when those bytes were not given.
    if (Id3v2Size(head) != 0)
        return StartsWith(afterId3v2, 0, "fLaC") ? Format::Flac : Format::Unknown;
    if (head.size() >= 16 && std::equal(std::begin(kAsfHeader), std::end(kAsfHeader), head.data()))
        return Format::Wma;
    if (StartsWith(head, 0, "fLaC"))
        return Format::Flac;
    // An Ogg stream's first page holds its codec's first packet, after a segment table of one.
    if (StartsWith(head, 0, "OggS"))
        return head.size() > 26 && head[26] == 1 && StartsWith(head, 28, "OpusHead") ? Format::Opus
                                                                                     : Format::Ogg;
    if (StartsWith(head, 4, "ftyp"))
        return Format::Mp4;
    if (StartsWith(head, 0, "MAC "))
        return Format::Ape;
    if (StartsWith(head, 0, "wvpk"))
        return Format::WavPack;
    if (StartsWith(head, 0, "RIFF") && StartsWith(head, 8, "WAVE"))
        return Format::Wave;
    if (StartsWith(head, 0, "FORM") && (StartsWith(head, 8, "AIFF") || StartsWith(head, 8, "AIFC")))
        return Format::Aiff;
    return Format::Unknown;
}

Format FormatOfFile(int fd) {
    // The test for Opus looks furthest: 27 bytes of page header, a segment table of one byte and
    // the 8 of "OpusHead" make 36, which is kSniffBytes.
    std::array<std::uint8_t, kSniffBytes> head{};
    const std::int64_t got = io::ReadUpTo(fd, 0, head.data(), head.size());
    if (got <= 0)
        return Format::Unknown;
    const std::span<const std::uint8_t> bytes(head.data(), static_cast<std::size_t>(got));
    // Declared outside the `if` because the span points into it. When the read after the tag
    // fails, the span stays empty and the answer is Unknown.
    std::array<std::uint8_t, 4> after{};
    std::span<const std::uint8_t> afterId3v2;
    if (const std::uint64_t size = Id3v2Size(bytes);
        size != 0 && io::ReadAt(fd, size, after.data(), after.size()))
        afterId3v2 = after;
    return FormatOfContent(bytes, afterId3v2);
}

// Unknown content matches only an Unknown format, so an MP3, whose bytes answer Unknown, needs
// handling of its own by the caller.
bool Holds(Format format, Format content) {
    const auto ogg = [](Format f) { return f == Format::Ogg || f == Format::Opus; };
    return content == format || (ogg(format) && ogg(content));
}

std::unique_ptr<TaggedFile> NewTaggedFile(Format format) {
    // Of a format with several rows the first is taken; different formats may share one unit
    // class, as Ogg and Opus do.
    for (const FormatInfo& info : kFormats)
        if (info.format == format && info.unit != nullptr)
            return info.unit();
    return nullptr;
}

std::string_view FormatName(Format format) {
    for (const FormatInfo& info : kFormats)
        if (info.format == format)
            return info.name;
    return "";
}

} // namespace songtidy::tags
