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
    Stream = *codec;
    const TagLib::ByteVector comment = ogg.packet(1);
    if (!StartsWith(comment, Magic()))
        throw EReadError(); // the stream's header is there, its comment is not
    const std::string_view body(comment.data() + Magic().size(), comment.size() - Magic().size());
    const std::size_t used = Tag.Parse(body);
    after_ = std::string(body.substr(used));
    return true;
}

bool TIDogg::Render(int fd, songtidy::io::TagRegions& regions) {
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
