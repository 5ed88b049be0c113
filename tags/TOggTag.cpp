/*
 * Reads, edits and writes the comment in the second packet of an Ogg Vorbis or Opus stream, and
 * maps the audio around it. A read splits that packet into the codec's magic, the entries Tag
 * parses and the bytes left over; a save joins the three again, with Tag as edited, and has TagLib
 * page the result. Stream and after_ carry what the read found to the save, so a save needs a
 * successful read first. AudioOf uses none of that state and walks the pages itself.
 */
#include "TOggTag.h"

#include "Utf.h"
#include "WholeFileSave.h"

#include <cerrno>
#include <optional>

#include <taglib/oggfile.h>

namespace {

// The stream's packets as TagLib pages them, without its reading of any codec.
class OggPackets : public TagLib::Ogg::File {
public:
    explicit OggPackets(TagLib::IOStream* stream) : TagLib::Ogg::File(stream) {}
    // TagLib::File leaves these two pure virtual, so the class could not be instantiated without
    // them.
    TagLib::Tag* tag() const override { return nullptr; }
    TagLib::AudioProperties* audioProperties() const override { return nullptr; }
};

bool StartsWith(const TagLib::ByteVector& packet, std::string_view magic) {
    return packet.size() >= magic.size() && std::string_view(packet.data(), magic.size()) == magic;
}

std::optional<TIDogg::Codec> CodecOf(const TagLib::ByteVector& firstPacket) {
    using namespace std::string_view_literals;
    if (StartsWith(firstPacket, "\x01vorbis"sv))
        return TIDogg::Codec::Vorbis;
    if (StartsWith(firstPacket, "OpusHead"sv))
        return TIDogg::Codec::Opus;
    return std::nullopt;
}

} // namespace

TIDogg::TIDogg() {
    Reset();
}

void TIDogg::Reset() {
    Tag = {};
    Stream = Codec::Vorbis;
    LastError = 0;
    ReadState = {};
    after_.clear();
}

std::string_view TIDogg::Magic() const {
    using namespace std::string_view_literals;
    return Stream == Codec::Opus ? "OpusTags"sv : "\x03vorbis"sv;
}

void TIDogg::Set(songtidy::tags::Field field, std::u16string_view text) {
    Tag.Set(field, songtidy::utf::ToUtf8(text));
}

bool TIDogg::ReadFromOpenFile(int fd, const struct stat& st) {
    Reset();
    std::unique_ptr<TagLib::IOStream> stream = songtidy::tags::ReadStream(fd, st, LastError);
    if (!stream)
        return false;
    ReadState = songtidy::io::StateFrom(st);
    OggPackets ogg(stream.get());
    const std::optional<Codec> codec = CodecOf(ogg.packet(0));
    if (!codec) {
        LastError = 0;
        return false;
    }
    // Set before Magic is called, which picks the expected opening bytes by Stream.
    Stream = *codec;
    const TagLib::ByteVector comment = ogg.packet(1);
    if (!StartsWith(comment, Magic()))
        throw EReadError(); // the stream's header is there, its comment is not
    const std::string_view body(comment.data() + Magic().size(), comment.size() - Magic().size());
    // Parse answers how many bytes the entries took; the rest is copied, as body only views the
    // local packet.
    const std::size_t used = Tag.Parse(body);
    after_ = std::string(body.substr(used));
    return true;
}

bool TIDogg::RenderRegions(int fd, songtidy::io::TagRegions& regions) {
    std::string packet(Magic());
    packet += Tag.Render();
    packet += after_;
    return songtidy::tags::RenderWhole(
        fd,
        [&](TagLib::IOStream& stream) {
            OggPackets ogg(&stream);
            // The file must still be the stream that was read: its comment where it was.
            if (CodecOf(ogg.packet(0)) != Stream || !StartsWith(ogg.packet(1), Magic()))
                return false;
            ogg.setPacket(
                1, TagLib::ByteVector(packet.data(), static_cast<unsigned int>(packet.size())));
            return ogg.save();
        },
        regions);
}

// Every packet of the first stream but the comment, with where each ends and the granule
// position of each page that ends one after the headers, and every page of other streams,
// read by our own page reader. Bytes after the last whole page are kept as they are.
std::optional<songtidy::tags::AudioLayout>
TIDogg::AudioOf(const songtidy::tags::FileView& view) const {
    songtidy::tags::AudioLayout audio;
    std::optional<std::uint32_t> first;
    std::uint64_t packet = 0, length = 0, at = 0;
    while (view.Size() - at >= 27 && view.Matches(at, "OggS")) {
        std::uint8_t header[27];
        std::uint8_t lacing[255];
        // A page refused here leaves `at` on its start, so the last Add takes in everything from
        // there on. Byte 26 counts the lacing values, at most 255, so they fit the array.
        if (!view.Read(at, header, 27) || header[4] != 0 || !view.Read(at + 27, lacing, header[26]))
            break;
        std::uint64_t body = 0;
        for (int i = 0; i < header[26]; ++i)
            body += lacing[i];
        const std::uint64_t bodyAt = at + 27 + header[26];
        if (bodyAt + body > view.Size())
            break;
        std::uint64_t granule = 0;
        std::uint32_t serial = 0;
        // Ogg numbers are little-endian, so the top byte goes in first: serial bytes 01 02 00 00
        // give 0x0201.
        for (int i = 7; i >= 0; --i)
            granule = granule << 8 | header[6 + i];
        for (int i = 3; i >= 0; --i)
            serial = serial << 8 | header[14 + i];
        const std::uint64_t eos = header[5] & 4;
        if (!first)
            first = serial;
        if (serial != *first) {
            audio.Add(bodyAt, bodyAt + body);
            for (std::uint64_t value : {std::uint64_t{serial}, granule, eos})
                audio.Hash(value);
        } else {
            std::optional<std::uint64_t> ended;
            std::uint64_t pos = bodyAt;
            for (int i = 0; i < header[26]; ++i) {
                // Packet 1 is the comment, which a save may change: neither its bytes nor its
                // length may count.
                if (packet != 1)
                    audio.Add(pos, pos + lacing[i]);
                pos += lacing[i];
                length += lacing[i];
                // 255 means the packet goes on: 255, 255, 10 is one packet of 520 bytes. It may go
                // on in the next page, so packet and length outlive this one.
                if (lacing[i] == 255)
                    continue;
                if (packet != 1) {
                    audio.Hash(packet);
                    audio.Hash(length);
                }
                ended = packet++;
                length = 0;
            }
            // Pages where no packet ends, or none after the comment, are left out: a longer
            // comment can change how many there are.
            if (ended && *ended >= 2)
                for (std::uint64_t value : {*ended, granule, eos})
                    audio.Hash(value);
        }
        at = bodyAt + body;
    }
    if (!first)
        return std::nullopt;
    audio.Add(at, view.Size());
    return audio;
}
