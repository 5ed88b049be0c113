/*
 * Makes FLAC files with ffmpeg, edits their metadata at the byte level, and reads tags and audio
 * back with outside tools. FlacBlocks and WriteFlacBlocks are a pair: one splits the metadata into
 * blocks, the other puts a changed list back before the same audio, and SetComments uses both.
 * SetOggComments and SaveWithUnit go through the program's own code instead, reading, changing,
 * rendering and writing over one open handle. Failures are thrown as runtime_error, with the
 * tool's output or the path in the message.
 */
#include "FlacFiles.h"

#include "TOggTag.h"

#include <stdexcept>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace testing_support {

namespace {

std::uint64_t StreamStart(const Bytes& file) {
    // An ID3v2 size has seven bits to a byte and leaves out the tag's own ten-byte header. Size
    // bytes 00 00 02 01 mean 2 * 128 + 1 = 257, so the stream starts at 267.
    if (file.size() >= 10 && file[0] == 'I' && file[1] == 'D' && file[2] == '3')
        return 10 + (std::uint64_t{file[6]} << 21 | std::uint64_t{file[7]} << 14 |
                     std::uint64_t{file[8]} << 7 | file[9]);
    return 0;
}

// Vorbis comment lengths are little-endian, unlike the big-endian lengths in FLAC block headers.
void PutLe32(Bytes& out, std::size_t n) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(n >> shift));
}

} // namespace

fs::path MakeFlac(const TempDir& dir, const std::string& name,
                  const std::vector<std::string>& metadata, double seconds) {
    const fs::path path = dir / name;
    std::vector<std::string> argv = FfmpegTone(seconds);
    // Drops whatever tags the input carries and keeps the muxer from writing details of its build,
    // so the comment holds little beyond the entries asked for.
    argv.insert(argv.end(), {"-c:a", "flac", "-map_metadata", "-1", "-fflags", "+bitexact"});
    for (const std::string& m : metadata)
        argv.insert(argv.end(), {"-metadata", m});
    argv.insert(argv.end(), {"-f", "flac", "-y", path.string()});
    const ProcessResult r = Run(argv);
    if (r.exitCode != 0)
        throw std::runtime_error("ffmpeg: " + r.output);
    return path;
}

std::vector<FlacBlock> FlacBlocks(const fs::path& path, std::uint64_t* audio) {
    const Bytes file = ReadBytes(path);
    std::uint64_t at = StreamStart(file);
    if (file.size() < at + 4 || std::string(file.begin() + at, file.begin() + at + 4) != "fLaC")
        throw std::runtime_error("no FLAC stream: " + path.string());
    at += 4;
    std::vector<FlacBlock> blocks;
    // The top bit of a block's first byte marks the last block, so at least one block is read, and
    // a file that ends before that mark throws.
    for (bool last = false; !last;) {
        if (file.size() < at + 4)
            throw std::runtime_error("cut short: " + path.string());
        last = (file[at] & 0x80) != 0;
        // The length is 24 bits, high byte first, and does not count the four header bytes: 00 01
        // 02 is 258, and the next block starts 262 bytes on.
        const std::size_t length =
            std::size_t{file[at + 1]} << 16 | file[at + 2] << 8 | file[at + 3];
        if (file.size() < at + 4 + length)
            throw std::runtime_error("cut short: " + path.string());
        // The type is stored without the last-block bit, so equal blocks compare equal wherever
        // they stand; WriteFlacBlocks sets the bit anew.
        blocks.push_back({static_cast<std::uint8_t>(file[at] & 0x7F),
                          Bytes(file.begin() + at + 4, file.begin() + at + 4 + length)});
        at += 4 + length;
    }
    if (audio != nullptr)
        *audio = at;
    return blocks;
}

void WriteFlacBlocks(const fs::path& path, const std::vector<FlacBlock>& blocks) {
    // The whole file is in memory before it is written again under the same path.
    const Bytes file = ReadBytes(path);
    std::uint64_t audio = 0;
    FlacBlocks(path, &audio);
    const std::uint64_t start = StreamStart(file);
    // Keeps any ID3v2 tag and the four bytes of "fLaC" as they are.
    Bytes out(file.begin(), file.begin() + start + 4);
    // The list must not be empty, or no block would carry the last mark. A comment block (type 4)
    // in last place gets the byte 0x84.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::size_t n = blocks[i].data.size();
        out.push_back(
            static_cast<std::uint8_t>(blocks[i].type | (i + 1 == blocks.size() ? 0x80 : 0)));
        // Three length bytes limit a block's data to 16777215 bytes.
        out.insert(out.end(), {static_cast<std::uint8_t>(n >> 16),
                               static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
        out.insert(out.end(), blocks[i].data.begin(), blocks[i].data.end());
    }
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(audio), file.end());
    WriteBytes(path, out);
}

// The layout is vendor length and text, entry count, then each entry behind its length. It has no
// framing bit at the end, which FLAC leaves out.
Bytes VorbisComment(const std::vector<std::string>& entries, const std::string& vendor) {
    Bytes out;
    PutLe32(out, vendor.size());
    out.insert(out.end(), vendor.begin(), vendor.end());
    PutLe32(out, entries.size());
    for (const std::string& entry : entries) {
        PutLe32(out, entry.size());
        out.insert(out.end(), entry.begin(), entry.end());
    }
    return out;
}

void SetComments(const fs::path& path, const std::vector<std::string>& entries) {
    std::vector<FlacBlock> blocks = FlacBlocks(path);
    // Only existing comment blocks are filled; a file without one gets none.
    for (FlacBlock& b : blocks)
        if (b.type == 4)
            b.data = VorbisComment(entries);
    WriteFlacBlocks(path, blocks);
}

void SetOggComments(const fs::path& path, const std::vector<std::string>& entries) {
    struct stat st {};
    // Opening fills st, which the reader needs and which later gives WriteRegions the file's state
    // as it was before the change.
    songtidy::io::FileHandle fd = songtidy::io::OpenReadWrite(path, &st);
    TIDogg ogg;
    if (!ogg.ReadFromOpenFile(fd.get(), st))
        throw std::runtime_error("no Ogg stream: " + path.string());
    ogg.Tag.Comments.clear();
    for (const std::string& entry : entries)
        ogg.Tag.Comments.push_back({entry});
    songtidy::io::TagRegions regions;
    // Render must come first, as it fills the regions to be written; when it fails, nothing is
    // written.
    if (!ogg.Render(fd.get(), regions) ||
        !songtidy::io::WriteRegions(fd.get(), songtidy::io::StateFrom(st), {}, regions))
        throw std::runtime_error("save failed: " + path.string());
}

bool SaveWithUnit(songtidy::tags::TaggedFile& unit, const fs::path& path,
                  const std::vector<std::pair<songtidy::tags::Field, std::u16string>>& texts) {
    struct stat st {};
    songtidy::io::FileHandle fd = songtidy::io::OpenReadWrite(path, &st);
    if (!unit.ReadFromOpenFile(fd.get(), st))
        throw std::runtime_error("unreadable: " + path.string());
    // The texts are set after reading, so they go on top of the file's own tags; fields not listed
    // here are not set.
    for (const auto& [field, text] : texts)
        unit.Set(field, text);
    songtidy::io::TagRegions regions;
    if (!unit.Render(fd.get(), regions) ||
        !songtidy::io::WriteRegions(fd.get(), songtidy::io::StateFrom(st), {}, regions))
        throw std::runtime_error("save failed: " + path.string());
    return regions.InPlace();
}

// The path is passed as an argument of its own, not pasted into the script, so quotes and spaces
// in it need no escaping.
std::map<std::string, std::string> MutagenTags(const fs::path& path) {
    // Values that are not UTF-8 come back as mutagen's escapes; one line per key; an MP4
    // number pair as "3/12", a picture or other binary value by its size.
    const ProcessResult r =
        Run({"/usr/bin/python3", "-c",
             "import sys, mutagen\n"
             "f = mutagen.File(sys.argv[1])\n"
             "t = f.tags if f is not None and f.tags is not None else {}\n"
             "def text(x):\n"
             "    if isinstance(x, bytes): return '%d bytes' % len(x)\n"
             "    if isinstance(x, tuple): return '/'.join(map(str, x))\n"
             "    return str(x)\n"
             "for k in sorted(t.keys()):\n"
             "    v = t[k] if isinstance(t[k], list) else [t[k]]\n"
             "    sys.stdout.buffer.write((k.upper() + '\\t' + '|'.join(map(text, v)) + "
             "'\\n').encode('utf-8', 'surrogateescape'))\n",
             path.string()},
            true);
    if (r.exitCode != 0)
        throw std::runtime_error("mutagen: " + r.errors);
    return KeyedLines(r.output);
}

std::map<std::string, std::string> KeyedLines(const std::string& output) {
    std::map<std::string, std::string> lines;
    std::size_t at = 0;
    while (at < output.size()) {
        // A last line without a newline is still taken: end is then npos and substr runs to the
        // end of the output.
        const std::size_t end = output.find('\n', at);
        const std::string line = output.substr(at, end - at);
        const std::size_t tab = line.find('\t');
        // A line without a tab becomes a key with an empty value, only the first tab splits, and a
        // repeated key keeps its last value.
        lines[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
        at = end == std::string::npos ? output.size() : end + 1;
    }
    return lines;
}

std::string AudioMd5(const fs::path& path) {
    // Maps only the audio streams, so an embedded picture does not change the sum.
    const ProcessResult r = Run({"ffmpeg", "-hide_banner", "-v", "error", "-i", path.string(),
                                 "-map", "0:a", "-f", "md5", "-"},
                                true);
    // rfind from position 0 tests for a prefix. The answer is the whole output, "MD5=" included,
    // meant for comparing with another one.
    if (r.exitCode != 0 || r.output.rfind("MD5=", 0) != 0)
        throw std::runtime_error("ffmpeg md5: " + r.errors);
    return r.output;
}

} // namespace testing_support
