#include "Id3v2Frames.h"

#include "TagErrors.h"
#include "Utf.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace songtidy::id3v2 {
namespace {

constexpr std::size_t kHeader = 10;

enum Encoding { kLatin1 = 0, kUtf16 = 1, kUtf16Be = 2, kUtf8 = 3 };

std::uint64_t BigEndian(const unsigned char* p) {
    return (std::uint64_t{p[0]} << 24) | (std::uint64_t{p[1]} << 16) | (std::uint64_t{p[2]} << 8) |
           p[3];
}

std::uint64_t Synchsafe(const unsigned char* p) {
    return (std::uint64_t{p[0]} << 21) | (std::uint64_t{p[1]} << 14) | (std::uint64_t{p[2]} << 7) |
           p[3];
}

bool IsFrameId(std::string_view id) {
    if (id.size() != 4)
        return false;
    for (char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// Whether a frame ID starts `ahead` bytes past where `reader` stands, all four bytes inside it.
// The reader itself does not move.
bool IdAhead(io::ByteReader reader, std::uint64_t ahead) {
    if (reader.remaining() < 4 || ahead > reader.remaining() - 4)
        return false;
    reader.Skip(ahead);
    const auto id = reader.Array<4>();
    return IsFrameId(std::string_view(reinterpret_cast<const char*>(id.data()), id.size()));
}

std::string BytesOf(io::ByteReader& reader, std::uint64_t n) {
    std::string out(static_cast<std::size_t>(n), '\0');
    reader.Read(out.data(), out.size());
    return out;
}

// The text a frame's string holds, as TagLib reads it; nothing for a form it might read
// otherwise (a UTF-16 string without its byte order mark, UTF-8 that is no UTF-8 or starts with
// a byte order mark). A text ends at its first NUL.
std::optional<std::u16string> DecodeString(std::string_view bytes, int encoding) {
    std::u16string out;
    if (encoding == kLatin1) {
        out.reserve(bytes.size());
        for (char c : bytes)
            out += static_cast<char16_t>(static_cast<unsigned char>(c));
    } else if (encoding == kUtf8) {
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF" || !utf::IsValidUtf8(bytes))
            return std::nullopt;
        out = utf::FromUtf8(bytes);
    } else {
        bool bigEndian = encoding == kUtf16Be;
        if (encoding == kUtf16) {
            if (bytes.substr(0, 2) == "\xFE\xFF")
                bigEndian = true;
            else if (bytes.substr(0, 2) != "\xFF\xFE")
                return std::nullopt;
            bytes.remove_prefix(2);
        }
        out.reserve(bytes.size() / 2);
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const auto a = static_cast<unsigned char>(bytes[i]);
            const auto b = static_cast<unsigned char>(bytes[i + 1]);
            out += static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
        }
    }
    out.resize(std::min(out.size(), out.find(u'\0')));
    return out;
}

// Where the first string of `bytes` ends: a NUL byte, or two at an even offset in UTF-16.
std::size_t FindDelimiter(std::string_view bytes, std::size_t align) {
    for (std::size_t i = 0; i + align <= bytes.size(); i += align)
        if (bytes[i] == 0 && (align == 1 || bytes[i + 1] == 0))
            return i;
    return std::string_view::npos;
}

std::size_t AlignOf(int encoding) {
    return encoding == kLatin1 || encoding == kUtf8 ? 1 : 2;
}

// A text frame's body: an encoding byte and one string, NULs after it dropped. False for several
// strings (TagLib joins them) and for what DecodeString leaves to TagLib.
bool ReadText(std::string_view body, TextFrame& frame) {
    frame.latin1 = true; // what TagLib says of a frame too short to name an encoding
    if (body.size() < 2)
        return true;
    const int encoding = static_cast<unsigned char>(body[0]);
    if (encoding > kUtf8)
        return false;
    const std::size_t align = AlignOf(encoding);
    std::size_t length = body.size() - 1;
    while (length > 0 && body[length] == 0)
        --length;
    while (length % align != 0)
        ++length;
    const std::string_view text = body.substr(1, length);
    if (FindDelimiter(text, align) != std::string_view::npos)
        return false;
    frame.latin1 = encoding == kLatin1;
    if (text.empty())
        return true;
    std::optional<std::u16string> decoded = DecodeString(text, encoding);
    if (!decoded)
        return false;
    frame.text = std::move(*decoded);
    if (frame.latin1)
        frame.bytes = text;
    return true;
}

// A link frame's body: the address in Latin-1, up to a NUL. An address has no encoding to judge.
bool ReadUrl(std::string_view body, TextFrame& frame) {
    frame.text = utf::FromLatin1(body.substr(0, body.find('\0')));
    return true;
}

// A user's link frame: encoding, description, its end, the address in Latin-1.
bool ReadUserUrl(std::string_view body, TextFrame& frame) {
    if (body.size() < 2)
        return false;
    const int encoding = static_cast<unsigned char>(body[0]);
    if (encoding > kUtf8)
        return false;
    const std::size_t align = AlignOf(encoding);
    const std::string_view rest = body.substr(1);
    const std::size_t end = FindDelimiter(rest, align);
    if (end == std::string_view::npos)
        return false;
    std::optional<std::u16string> description;
    if (end > 0 && !(description = DecodeString(rest.substr(0, end), encoding)))
        return false;
    frame.description = description.value_or(u"");
    return ReadUrl(rest.substr(end + align), frame);
}

// A comment's body (and unsynchronised lyrics'): encoding, language, description, its end, text.
bool ReadComment(std::string_view body, TextFrame& frame) {
    if (body.size() < 5)
        return false;
    const int encoding = static_cast<unsigned char>(body[0]);
    if (encoding > kUtf8)
        return false;
    const std::size_t align = AlignOf(encoding);
    const std::string_view rest = body.substr(4);
    const std::size_t end = FindDelimiter(rest, align);
    if (end == std::string_view::npos || end + align >= rest.size())
        return false; // no text: TagLib reads no description either
    frame.latin1 = encoding == kLatin1;
    std::optional<std::u16string> description, text;
    if (end > 0 && !(description = DecodeString(rest.substr(0, end), encoding)))
        return false;
    if (!(text = DecodeString(rest.substr(end + align), encoding)))
        return false;
    frame.description = description.value_or(u"");
    frame.text = std::move(*text);
    if (frame.latin1)
        frame.bytes = rest.substr(end + align, frame.text.size());
    return true;
}

} // namespace

std::optional<std::uint64_t> TagSize(const std::uint8_t* header) {
    if (std::memcmp(header, "ID3", 3) != 0 ||
        ((header[6] | header[7] | header[8] | header[9]) & 0x80))
        return std::nullopt;
    return kHeader + Synchsafe(header + 6) + (header[3] == 4 && (header[5] & 0x10) ? kHeader : 0);
}

std::optional<std::vector<TextFrame>> QuickTextFrames(io::ByteReader body,
                                                      const std::array<std::uint8_t, 10>& header) {
    const int version = header[3];
    // Unsynchronisation, an extended header or a footer change where frames lie or how TagLib
    // counts them.
    if ((version != 3 && version != 4) || (header[5] & 0xD0) != 0)
        return std::nullopt;
    std::vector<TextFrame> frames;
    std::size_t count = 0;
    while (body.remaining() > kHeader) {
        if (++count > kMaxFrames)
            return std::nullopt;
        const auto frameHeader = body.Array<kHeader>();
        if (frameHeader[0] == 0)
            break; // padding
        std::string id(reinterpret_cast<const char*>(frameHeader.data()), 4);
        if (!IsFrameId(id) || frameHeader[8] != 0 || frameHeader[9] != 0)
            return std::nullopt;
        std::uint64_t length = 0;
        if (version == 3) {
            length = BigEndian(frameHeader.data() + 4);
        } else {
            if ((frameHeader[4] | frameHeader[5] | frameHeader[6] | frameHeader[7]) & 0x80)
                return std::nullopt;
            length = Synchsafe(frameHeader.data() + 4);
            // Some writers put plain sizes in v2.4 frames: TagLib takes the plain size when the
            // synchsafe one leads to no frame and the plain one does.
            if (length > 127 && !IdAhead(body, length)) {
                const std::uint64_t plain = BigEndian(frameHeader.data() + 4);
                if (IdAhead(body, plain))
                    length = plain;
            }
        }
        // TagLib weighs a frame's size against the rest of the tag from the frame's header on.
        if (length == 0 || length > body.remaining() + kHeader)
            break; // TagLib ends the tag at such a frame
        if (length > body.remaining())
            return std::nullopt; // runs past the tag: TagLib reads the part that is there
        if (version == 3) {
            // v2.3 frames TagLib drops, merges into the date or reads as another kind.
            if (id == "TIME" || id == "TRDA" || id == "TSIZ" || id == "TDAT" || id == "IPLS")
                return std::nullopt;
            if (id == "TYER")
                id = "TDRC";
            else if (id == "TORY")
                id = "TDOR";
        } else if (id == "TRDC") {
            id = "TDRC";
        }
        io::ByteReader frameBody = body.Take(length);
        const bool field =
            std::find(kFieldFrameIds.begin(), kFieldFrameIds.end(), id) != kFieldFrameIds.end();
        // TagLib reads Apple's podcast address, movement and grouping frames as text frames.
        const bool text =
            id[0] == 'T' || id == "WFED" || id == "MVNM" || id == "MVIN" || id == "GRP1";
        if (text && !field && length >= 2) {
            // Other text frames count only where they may hold code-page bytes: their encoding
            // byte says whether to read on.
            const std::uint8_t encoding = io::ByteReader(frameBody).U8();
            if (encoding > kUtf8)
                return std::nullopt;
            if (encoding == kLatin1) {
                const std::string bytes = BytesOf(frameBody, length);
                TextFrame frame;
                frame.id = id;
                if (!songtidy::utf::IsPlainAscii(bytes)) {
                    if (id == "TXXX" || !ReadText(bytes, frame))
                        return std::nullopt;
                    frames.push_back(std::move(frame));
                }
            }
        } else if (field) {
            const std::string bytes = BytesOf(frameBody, length);
            TextFrame frame;
            frame.id = id;
            const bool read = id == "COMM" || id == "USLT" ? ReadComment(bytes, frame)
                              : id == "WOAR"               ? ReadUrl(bytes, frame)
                              : id == "WXXX"               ? ReadUserUrl(bytes, frame)
                                                           : ReadText(bytes, frame);
            if (!read)
                return std::nullopt;
            // TagLib turns "(17)" genres into fields of their own.
            if (id == "TCON" && !frame.text.empty() && frame.text.front() == u'(')
                return std::nullopt;
            frames.push_back(std::move(frame));
        }
    }
    return frames;
}

namespace {

void PutSize(std::string& out, std::size_t at, std::uint64_t size, bool synchsafe) {
    for (int i = 0; i < 4; ++i) {
        const int shift = (3 - i) * (synchsafe ? 7 : 8);
        out[at + i] = static_cast<char>((size >> shift) & (synchsafe ? 0x7F : 0xFF));
    }
}

// A text frame as TagLib renders one set to a single UTF-8 text: the encoding byte and the
// text, no terminator; v2.3 has no UTF-8, so it gets UTF-16 with its byte order mark.
std::string RenderTextFrame(std::string_view id, std::u16string_view text, int version) {
    std::string frame(id);
    frame.append(6, '\0');
    if (version == 4) {
        frame += static_cast<char>(kUtf8);
        frame += utf::ToUtf8(text);
    } else {
        frame += static_cast<char>(kUtf16);
        frame += "\xFF\xFE";
        for (char16_t c : text) {
            frame += static_cast<char>(c & 0xFF);
            frame += static_cast<char>(c >> 8);
        }
    }
    PutSize(frame, 4, frame.size() - kHeader, version == 4);
    return frame;
}

bool IdAt(std::string_view tag, std::size_t at, std::size_t end) {
    return at <= end && end - at >= 4 && IsFrameId(tag.substr(at, 4));
}

} // namespace

std::optional<std::string> SpliceTexts(std::string_view tag, const std::vector<TextEdit>& edits) {
    if (tag.size() < kHeader || tag.substr(0, 3) != "ID3")
        return std::nullopt;
    const auto* h = reinterpret_cast<const unsigned char*>(tag.data());
    const int version = h[3];
    // No flags: no unsynchronisation, extended header or footer to keep in step.
    if ((version != 3 && version != 4) || h[5] != 0 || ((h[6] | h[7] | h[8] | h[9]) & 0x80))
        return std::nullopt;
    const std::uint64_t body = Synchsafe(h + 6);
    if (body > tag.size() - kHeader)
        return std::nullopt;
    for (const TextEdit& edit : edits)
        if (utf::FromUtf8(utf::ToUtf8(edit.text)) != edit.text)
            return std::nullopt;
    const std::size_t end = kHeader + static_cast<std::size_t>(body);
    std::string out(tag.substr(0, kHeader));
    std::vector<bool> written(edits.size(), false);
    std::size_t at = kHeader, count = 0;
    while (at < end) {
        if (tag[at] == 0) {
            // Padding runs to the end; anything after it would be dropped by TagLib.
            if (std::any_of(tag.begin() + static_cast<std::ptrdiff_t>(at),
                            tag.begin() + static_cast<std::ptrdiff_t>(end),
                            [](char c) { return c != 0; }))
                return std::nullopt;
            break;
        }
        if (end - at < kHeader || ++count > kMaxFrames)
            return std::nullopt;
        const std::string_view id = tag.substr(at, 4);
        const unsigned char* f = h + at;
        if (!IsFrameId(id) || f[8] != 0 || f[9] != 0)
            return std::nullopt;
        std::uint64_t length = 0;
        if (version == 3) {
            length = BigEndian(f + 4);
        } else {
            if ((f[4] | f[5] | f[6] | f[7]) & 0x80)
                return std::nullopt;
            length = Synchsafe(f + 4);
            // TagLib takes a plain size where the synchsafe one leads to no frame and the plain
            // one does: such a tag is its to read.
            if (length > 127 && !IdAt(tag, at + kHeader + length, end) &&
                IdAt(tag, at + kHeader + BigEndian(f + 4), end))
                return std::nullopt;
        }
        if (length == 0 || length > end - at - kHeader)
            return std::nullopt;
        const std::size_t next = at + kHeader + static_cast<std::size_t>(length);
        const auto edit = std::find_if(edits.begin(), edits.end(),
                                       [id](const TextEdit& e) { return e.id == id; });
        if (edit == edits.end()) {
            out += tag.substr(at, next - at);
        } else if (const auto k = static_cast<std::size_t>(edit - edits.begin());
                   !written[k] && !edit->text.empty()) {
            out += RenderTextFrame(id, edit->text, version);
            written[k] = true;
        }
        at = next;
    }
    for (std::size_t k = 0; k < edits.size(); ++k)
        if (!written[k] && !edits[k].text.empty())
            out += RenderTextFrame(edits[k].id, edits[k].text, version);
    out.resize(out.size() <= end ? end : out.size() + 1024, '\0');
    if (out.size() - kHeader >= (1u << 28))
        return std::nullopt;
    PutSize(out, 6, out.size() - kHeader, true);
    return out;
}

} // namespace songtidy::id3v2
