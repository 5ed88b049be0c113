/*
 * Walks the metadata blocks in front of a FLAC stream's audio and rebuilds them for a save.
 * Reading notes where each block lies and parses the first Vorbis comment; the text setters then
 * change that comment in memory. Rendering takes the noted offsets, reads the old metadata again
 * and lays out the new one block by block, so it needs a successful read of the same file first.
 * Finding the audio is a separate walk over a file view that uses none of the object's state.
 */
#include "TFlacTag.h"

#include "ByteReader.h"
#include "Id3v2Frames.h"
#include "Utf.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

using songtidy::io::ByteReader;
using songtidy::tags::Field;

namespace {

constexpr std::uint8_t kStreamInfo = 0, kPadding = 1, kVorbisComment = 4, kPicture = 6,
                       kInvalid = 127;
// The largest value a 24-bit length field can hold; AudioOf also uses it as the mask that cuts the
// length out of a header word.
constexpr std::uint32_t kMaxBlockLength = 0xFFFFFF;
// More blocks than any encoder writes: a file of nothing but empty headers is refused rather
// than walked header by header.
constexpr std::size_t kMaxBlocks = 1024;
// Room left after the comment when the metadata has to grow anyway, as other taggers leave it,
// so that the next few saves are written in place.
constexpr std::uint32_t kGrowPadding = 4096;
// The most padding a save that takes pictures out leaves.
constexpr std::int64_t kKeptPictureRoom = 64 * 1024;

// Writes the type byte, then the length as 24 bits with the high byte first: 258 becomes 00 01 02.
// Longer lengths would lose their top bits, so callers check against kMaxBlockLength beforehand.
// The last-block flag stays clear here; RenderRegions sets it at the end.
void PutBlockHeader(std::string& out, std::uint8_t type, std::uint32_t length) {
    for (std::uint32_t byte : {std::uint32_t{type}, length >> 16, length >> 8, length})
        out.push_back(static_cast<char>(byte & 0xFF));
}

} // namespace

TIDflac::TIDflac() {
    Reset();
}

// Runs at the start of a read as well, so pictures set but not yet saved are dropped along with
// the old block list.
void TIDflac::Reset() {
    HasComment = false;
    Tag = {};
    AudioStart = 0;
    LastError = 0;
    ReadState = {};
    streamStart_ = 0;
    blocks_.clear();
    newPictures_.reset();
}

void TIDflac::Set(Field field, std::u16string_view text) {
    const std::string utf8 = songtidy::utf::ToUtf8(text);
    Tag.Set(field, utf8);
    // An empty text does not make a comment where there was none, and clearing the last text does
    // not take the flag away.
    HasComment = HasComment || !utf8.empty();
}

bool TIDflac::ReadFromOpenFile(int fd, const struct stat& st) {
    Reset();
    if (!S_ISREG(st.st_mode)) {
        LastError = kNotRegularFile;
        return false;
    }
    ReadState = songtidy::io::StateFrom(st);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::uint8_t head[10] = {};
    // Ten bytes are enough for an ID3v2 header; a shorter file is read as far as it goes. Below
    // four bytes there is no room for "fLaC", which counts as another kind of file (0) and not as
    // a read error.
    if (size < 4 || !songtidy::io::ReadAt(fd, 0, head, std::min<std::uint64_t>(size, 10))) {
        LastError = size < 4 ? 0 : errno;
        return false;
    }
    // Some programs put an ID3v2 tag before the stream; it is kept as it is.
    if (size >= 10)
        streamStart_ = songtidy::id3v2::TagSize(head).value_or(0);
    char magic[4] = {};
    // The size check comes first because an ID3v2 tag may claim to reach up to or past the end of
    // the file.
    if (streamStart_ + 4 > size || !songtidy::io::ReadAt(fd, streamStart_, magic, 4) ||
        std::memcmp(magic, "fLaC", 4) != 0) {
        LastError = 0;
        return false;
    }
    ByteReader r(fd, streamStart_ + 4, size, 4096);
    for (bool last = false; !last;) {
        if (blocks_.size() == kMaxBlocks)
            throw EReadError();
        Block block{};
        block.offset = r.pos();
        const std::uint8_t header = r.U8();
        // The top bit marks the last metadata block and the other seven give the type: 0x84 is a
        // Vorbis comment that ends the metadata.
        last = (header & 0x80) != 0;
        block.type = header & 0x7F;
        block.length = static_cast<std::uint32_t>(r.U8()) << 16;
        block.length |= static_cast<std::uint32_t>(r.U8()) << 8;
        block.length |= r.U8();
        // The stream's own information comes first and once; type 127 is forbidden.
        if (block.type == kInvalid || (blocks_.empty() != (block.type == kStreamInfo)))
            throw EReadError();
        // Moves r past the data whatever the type, so the next r.pos() is the next header or,
        // after the last block, the first audio frame.
        ByteReader data = r.Take(block.length);
        // A second comment block is not parsed; it stays in blocks_ and a save copies it
        // unchanged.
        if (block.type == kVorbisComment && !HasComment) {
            HasComment = true;
            const std::vector<std::uint8_t> bytes = data.Bytes(block.length);
            Tag.Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        blocks_.push_back(block);
    }
    AudioStart = r.pos();
    return true;
}

// Blocks are read from the file at the offsets of the last read, so fd must be that same file.
// Pictures waiting in newPictures_ do not show here, and a block that does not parse as a picture
// is left out.
std::vector<songtidy::tags::Picture> TIDflac::Pictures(int fd) const {
    std::vector<songtidy::tags::Picture> out;
    for (const Block& block : blocks_) {
        if (block.type != kPicture)
            continue;
        std::string bytes(block.length, '\0');
        if (!songtidy::io::ReadAt(fd, block.offset + 4, bytes.data(), bytes.size()))
            throw EReadError();
        if (std::optional<songtidy::tags::Picture> picture =
                songtidy::tags::ParseFlacPicture(bytes))
            out.push_back(std::move(*picture));
    }
    for (songtidy::tags::Picture& picture : Tag.Pictures())
        out.push_back(std::move(picture));
    return out;
}

bool TIDflac::RenderRegions(int fd, songtidy::io::TagRegions& regions) {
    regions = {};
    // Starts at byte 0 of the file, so the offsets in blocks_ are indexes into oldHead too.
    regions.oldHead.resize(static_cast<std::size_t>(AudioStart));
    if (!songtidy::io::ReadAt(fd, 0, regions.oldHead.data(), regions.oldHead.size())) {
        // A read that ends early may leave errno at 0, which LastError would report as "no FLAC
        // file"; EIO stands in for it.
        LastError = errno != 0 ? errno : EIO;
        return false;
    }
    const std::string comment = Tag.Render();
    if (comment.size() > kMaxBlockLength) {
        // The longest field takes the blame: what the block has left for it is its limit.
        std::optional<Field> longest;
        std::size_t length = 0;
        for (std::size_t f = 0; f < songtidy::tags::kFieldCount; ++f) {
            const auto text = Tag.Get(songtidy::tags::FieldAt(f));
            const std::size_t bytes = !text              ? 0
                                      : text->undeclared ? text->undeclared->size()
                                                         : songtidy::utf::ToUtf8(text->text).size();
            // A tie keeps the earlier field, and empty fields cannot win. If no field has text,
            // the size comes from other entries and there is no field to name.
            if (bytes > length) {
                longest = songtidy::tags::FieldAt(f);
                length = bytes;
            }
        }
        if (!longest)
            throw EWriteError();
        // With a comment of 16,777,300 bytes and a longest field of 16,000,000, the rest takes
        // 777,300 and the field's limit is 15,999,915.
        throw ETextTooLong(*longest, kMaxBlockLength - (comment.size() - length), true);
    }

    auto find = [this](std::uint8_t type, bool lastOne) {
        std::optional<std::size_t> at;
        for (std::size_t i = 0; i < blocks_.size(); ++i)
            if (blocks_[i].type == type && (lastOne || !at))
                at = i;
        return at;
    };
    // The first comment block, as in ReadFromOpenFile, because that is the one Tag was parsed
    // from.
    const std::optional<std::size_t> old = find(kVorbisComment, false);
    // The last padding block is the one resized; earlier ones are copied like other blocks.
    const std::optional<std::size_t> padding = find(kPadding, true);
    const std::optional<std::size_t> firstPicture = find(kPicture, false);
    // New pictures: each block the file holds with one of them kept as its bytes are.
    std::vector<std::string> pictures;
    // Net change in bytes from the pictures, 4-byte headers included: old blocks count against it,
    // new ones for it.
    std::int64_t picturesGrow = 0;
    if (newPictures_) {
        std::vector<std::pair<std::optional<songtidy::tags::Picture>, std::string>> was;
        for (const Block& block : blocks_) {
            if (block.type != kPicture)
                continue;
            std::string data =
                regions.oldHead.substr(static_cast<std::size_t>(block.offset) + 4, block.length);
            picturesGrow -= 4 + static_cast<std::int64_t>(block.length);
            // The braces evaluate left to right, so the data is parsed before it is moved away.
            was.push_back({songtidy::tags::ParseFlacPicture(data), std::move(data)});
        }
        for (const songtidy::tags::Picture& picture : *newPictures_) {
            // A block that did not parse holds no picture and equals none, so its bytes do not
            // come back once new pictures are set.
            auto same = std::find_if(was.begin(), was.end(),
                                     [&picture](const auto& w) { return w.first == picture; });
            if (same != was.end()) {
                pictures.push_back(std::move(same->second));
                // Taken out once used, so two equal pictures in the list claim two separate
                // blocks.
                was.erase(same);
            } else {
                pictures.push_back(songtidy::tags::RenderFlacPicture(picture));
            }
            if (pictures.back().size() > kMaxBlockLength)
                throw EPictureTooLarge();
            picturesGrow += 4 + static_cast<std::int64_t>(pictures.back().size());
        }
    }
    // The padding takes up what the comment gains or loses, so the audio stays where it is;
    // where it cannot, the metadata grows (or shrinks) and the file is written anew, with
    // room for the next saves.
    const std::int64_t grows = static_cast<std::int64_t>(4 + comment.size()) -
                               (old ? 4 + static_cast<std::int64_t>(blocks_[*old].length) : 0) +
                               picturesGrow;
    // Without a padding block, a new one must first pay for its own 4-byte header, hence -4.
    const std::int64_t room = padding ? std::int64_t{blocks_[*padding].length} : -4;
    std::optional<std::uint32_t> newPadding;
    // Pictures taken out give their room back: the file shrinks rather than keep megabytes of
    // padding.
    const bool keepRoom = !newPictures_ || grows >= 0 || room - grows <= kKeptPictureRoom;
    // With 1000 bytes of padding, a comment 40 bytes longer leaves 960 and the audio stays put. A
    // gain of 1004 gives -4: the padding block goes, header included, and the size still matches,
    // so newPadding stays empty. A gain of 1002 gives -2, which no block can fill, so the metadata
    // grows with fresh padding.
    if (room - grows >= 0 && room - grows <= kMaxBlockLength && keepRoom)
        newPadding = static_cast<std::uint32_t>(room - grows);
    else if (room - grows != -4)
        newPadding = kGrowPadding;

    std::string& out = regions.head;
    out.assign(regions.oldHead.begin(),
               regions.oldHead.begin() + static_cast<std::ptrdiff_t>(streamStart_ + 4));
    // Offsets rather than pointers, since out may move in memory as it grows.
    std::vector<std::size_t> headers;
    auto putPictures = [&] {
        for (const std::string& picture : pictures) {
            headers.push_back(out.size());
            PutBlockHeader(out, kPicture, static_cast<std::uint32_t>(picture.size()));
            out += picture;
        }
    };
    // Runs once per render: at the old comment, at the padding, or after the loop. New pictures
    // follow it when the file had no picture block to mark their place.
    auto putComment = [&] {
        headers.push_back(out.size());
        PutBlockHeader(out, kVorbisComment, static_cast<std::uint32_t>(comment.size()));
        out.insert(out.end(), comment.begin(), comment.end());
        if (!firstPicture)
            putPictures();
    };
    auto putPadding = [&] {
        if (!newPadding)
            return;
        headers.push_back(out.size());
        PutBlockHeader(out, kPadding, *newPadding);
        out.resize(out.size() + *newPadding, 0);
    };
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        // Old picture blocks are skipped, and the whole new list goes in where the first one
        // stood.
        if (newPictures_ && blocks_[i].type == kPicture) {
            if (i == firstPicture)
                putPictures();
        } else if (i == old) {
            putComment();
        } else if (i == padding) {
            if (!old)
                putComment(); // a new comment takes the padding's place
            putPadding();
        } else {
            // Copied with its old header, whose last-block flag may no longer be right; the loop
            // at the end corrects it.
            headers.push_back(out.size());
            const auto from =
                regions.oldHead.begin() + static_cast<std::ptrdiff_t>(blocks_[i].offset);
            out.insert(out.end(), from, from + 4 + blocks_[i].length);
        }
    }
    if (!old && !padding)
        putComment();
    if (!padding)
        putPadding();
    // Exactly one block may carry the last-block flag, the final one written; a stray flag earlier
    // would make a reader take metadata for audio.
    for (std::size_t h : headers)
        out[h] = static_cast<char>((static_cast<std::uint8_t>(out[h]) & 0x7F) |
                                   (h == headers.back() ? 0x80 : 0));
    return true;
}

// The frames after the metadata, and the stream's own information block.
std::optional<songtidy::tags::AudioLayout>
TIDflac::AudioOf(const songtidy::tags::FileView& view) const {
    std::uint64_t at = 0;
    std::uint8_t head[10] = {};
    if (view.Read(0, head, 10))
        at = songtidy::id3v2::TagSize(head).value_or(0);
    if (!view.Matches(at, "fLaC"))
        return std::nullopt;
    at += 4;
    songtidy::tags::AudioLayout audio;
    for (std::size_t blocks = 0;; ++blocks) {
        // One big-endian word holds flag, type and length: 0x84000010 is the last block, type 4,
        // 16 bytes long.
        const std::optional<std::uint32_t> header = view.U32BE(at);
        if (!header || blocks == kMaxBlocks)
            return std::nullopt;
        const std::uint32_t length = *header & kMaxBlockLength;
        const auto type = static_cast<std::uint8_t>((*header >> 24) & 0x7F);
        if (at + 4 + length > view.Size() || (blocks == 0) != (type == kStreamInfo))
            return std::nullopt;
        if (type == kStreamInfo) {
            std::string info(length, '\0');
            if (!view.Read(at + 4, info.data(), info.size()))
                return std::nullopt;
            // The stream information goes into the hash and the frames are added as a range below;
            // comments, padding and pictures stay out, so a change to them does not alter the
            // result.
            for (unsigned char c : info)
                audio.Hash(c);
        }
        at += 4 + length;
        if ((*header & 0x80000000u) != 0)
            break;
    }
    audio.Add(at, view.Size());
    return audio;
}
