#include "TId3v2Tag.h"

#include "FileIO.h"
#include "Utf.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <taglib/commentsframe.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>
#include <unistd.h>

namespace {

using namespace songtidy::io;
using songtidy::utf::FromUtf8;
using songtidy::utf::ToUtf8;

// The frame of each field, as TagLib names it after reading (it reads a v2.3 "TYER" as "TDRC"
// and writes it back as "TYER" into a v2.3 tag).
constexpr const char* kFrameIds[kId3v2Fields] = {"TIT2", "TPE1", "TALB", "TDRC",
                                                 "COMM", "TRCK", "TCON"};
constexpr std::size_t kHeader = 10;

struct Malformed {};

[[noreturn]] void ThrowMalformed() {
    throw EStreamError("Malformed ID3v2 tag");
}

std::u16string FromTagLib(const TagLib::String& s) {
    // TagLib keeps its text as wide characters (UTF-32 here): straight to UTF-16.
    std::u16string out;
    out.reserve(s.size());
    for (wchar_t c : s)
        songtidy::utf::AppendUtf16(out, static_cast<char32_t>(c));
    return out;
}

TagLib::String ToTagLib(std::u16string_view s) {
    return TagLib::String(ToUtf8(s), TagLib::String::UTF8);
}

// A parsed tag: the bytes it was read from, and TagLib's view of them.
struct ParsedTag {
    std::uint64_t total = 0; // the tag's bytes in the file: header, frames, padding, footer
    TagLib::ByteVector bytes;
    std::unique_ptr<TagLib::ByteVectorStream> stream;
    std::unique_ptr<TagLib::MPEG::File> file;
    TagLib::ID3v2::Tag* tag = nullptr;
};

// TagLib's view of the tag in parsed.bytes.
void Parse(ParsedTag& parsed) {
    parsed.stream = std::make_unique<TagLib::ByteVectorStream>(parsed.bytes);
    parsed.file = std::make_unique<TagLib::MPEG::File>(
        parsed.stream.get(), TagLib::ID3v2::FrameFactory::instance(), false);
    parsed.tag = parsed.file->ID3v2Tag(false);
    if (!parsed.file->isValid() || parsed.tag == nullptr)
        ThrowMalformed();
}

// Whether a text frame (header and body) can change what is shown: a field's frame does, and
// so does any frame whose text may be code-page bytes. A frame that says Unicode, or Latin-1
// with plain ASCII bytes only, and whose flags leave its bytes as they are, does not: TagLib
// need not build it.
bool Matters(int version, const TagLib::ByteVector& frame) {
    static const char* const kFields[] = {"TIT2", "TPE1", "TALB", "TDRC", "TYER",
                                          "TDAT", "TIME", "COMM", "TRCK", "TCON"};
    for (const char* id : kFields)
        if (frame.startsWith(id))
            return true;
    const auto flags = static_cast<unsigned char>(frame[9]);
    const bool plain = version == 4 ? (flags & 0x4F) == 0 : (flags & 0xE0) == 0;
    if (!plain || frame.size() <= kHeader)
        return true;
    if (frame[kHeader] != 0)
        return frame[kHeader] > 3; // a Unicode encoding; an unknown one is TagLib's to judge
    for (unsigned int i = kHeader + 1; i < frame.size(); ++i)
        if (static_cast<unsigned char>(frame[i]) >= 0x80)
            return true;
    return false;
}

// Builds in parsed.bytes a tag of the text and comment frames of the tag whose header is `h`,
// read frame by frame. False, with nothing read, for a layout this does not walk (v2.2,
// unsynchronisation or an extended header over the whole tag); a frame whose size runs past
// the tag ends the walk, as it ends TagLib's.
bool ReadTextFrames(int fd, const unsigned char* h, ParsedTag& parsed) {
    const int version = h[3];
    if (version < 3 || (h[5] & 0xC0) != 0)
        return false;
    const std::uint64_t end = kHeader + ((std::uint64_t{h[6]} << 21) | (std::uint64_t{h[7]} << 14) |
                                         (std::uint64_t{h[8]} << 7) | h[9]);
    // Most tags keep their texts first: one read takes them, frames past it are read alone.
    TagLib::ByteVector head(static_cast<unsigned int>(std::min<std::uint64_t>(end, 4096)));
    if (!ReadAt(fd, 0, head.data(), head.size()))
        throw EReadError();
    TagLib::ByteVector kept(reinterpret_cast<const char*>(h), kHeader);
    kept[5] = static_cast<char>(h[5] & ~0x10); // no footer on the copy
    auto bytesAt = [&](std::uint64_t at, std::uint64_t n) {
        if (at + n <= head.size())
            return head.mid(static_cast<unsigned int>(at), static_cast<unsigned int>(n));
        TagLib::ByteVector out(static_cast<unsigned int>(n));
        if (!ReadAt(fd, at, out.data(), n))
            throw EReadError();
        return out;
    };
    for (std::uint64_t at = kHeader; at + kHeader <= end;) {
        const TagLib::ByteVector frame = bytesAt(at, kHeader);
        if (frame[0] == 0)
            break; // padding
        const auto b = [&](int i) {
            return static_cast<std::uint64_t>(static_cast<unsigned char>(frame[i]));
        };
        const std::uint64_t size = version == 4 ? (b(4) << 21) | (b(5) << 14) | (b(6) << 7) | b(7)
                                                : (b(4) << 24) | (b(5) << 16) | (b(6) << 8) | b(7);
        if (size > end - at - kHeader)
            break;
        if (frame[0] == 'T' || frame.startsWith("COMM")) {
            TagLib::ByteVector whole = bytesAt(at, kHeader + size);
            if (Matters(version, whole))
                kept.append(whole);
        }
        at += kHeader + size;
    }
    const std::uint64_t size = kept.size() - kHeader;
    for (int i = 0; i < 4; ++i)
        kept[6 + i] = static_cast<char>((size >> (7 * (3 - i))) & 0x7F);
    parsed.bytes = kept;
    Parse(parsed);
    return true;
}

// The tag at the start of the open file; no tag gives total 0. Sizes are checked against the
// file before anything is read: a tag claiming more than the file holds is malformed.
// `textOnly`: for showing the texts, only the text and comment frames are read and handed to
// TagLib (a 30 KB picture is stepped over, not read), where the tag's layout lets us walk its
// frames; a save needs every frame.
ParsedTag ReadTag(int fd, std::uint64_t fileSize, bool textOnly = false) {
    ParsedTag parsed;
    unsigned char h[kHeader];
    if (fileSize < kHeader)
        return parsed;
    if (!ReadAt(fd, 0, h, kHeader))
        throw EReadError();
    if (std::memcmp(h, "ID3", 3) != 0)
        return parsed;
    if (h[3] < 2 || h[3] > 4 || h[4] == 0xFF || (h[6] | h[7] | h[8] | h[9]) & 0x80)
        ThrowMalformed();
    const std::uint64_t size = (std::uint64_t{h[6]} << 21) | (std::uint64_t{h[7]} << 14) |
                               (std::uint64_t{h[8]} << 7) | h[9];
    parsed.total = kHeader + size + ((h[3] == 4 && (h[5] & 0x10)) ? kHeader : 0);
    if (parsed.total > fileSize)
        ThrowMalformed();
    if (textOnly && ReadTextFrames(fd, h, parsed))
        return parsed;
    parsed.bytes.resize(static_cast<unsigned int>(parsed.total));
    if (!ReadAt(fd, 0, parsed.bytes.data(), parsed.total))
        throw EReadError();
    Parse(parsed);
    return parsed;
}

// A text frame's text, and whether the frame says Latin-1.
struct FrameText {
    TagLib::String text;
    bool latin1 = false;
};

// TagLib hands a frame's encoding byte back as its enum, whatever the byte was: it is looked at
// as a number, so a byte that names no encoding is no Latin-1 either.
bool IsLatin1(TagLib::String::Type encoding) {
    int value = -1;
    static_assert(sizeof(encoding) == sizeof(value));
    std::memcpy(&value, &encoding, sizeof value);
    return value == 0;
}

std::optional<FrameText> TextOf(TagLib::ID3v2::Frame* frame) {
    if (auto* t = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame))
        return FrameText{t->toString(), IsLatin1(t->textEncoding())};
    if (auto* c = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame))
        return FrameText{c->text(), IsLatin1(c->textEncoding())};
    return std::nullopt;
}

// The text as the user should see it, and whether the code page made it.
std::pair<std::u16string, bool> Decode(const FrameText& f, const CodePageDecoder& decode,
                                       Latin1Frames mode) {
    if (!f.latin1 || mode == Latin1Frames::Latin1)
        return {FromTagLib(f.text), false};
    const std::string bytes = f.text.to8Bit(false); // Latin-1 characters are the frame's bytes
    bool ascii = true;
    for (char c : bytes)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii && decode) {
        std::optional<std::u16string> text = decode(bytes);
        if (text && (mode == Latin1Frames::CodePage || HasCjk(*text)))
            return {*text, true};
    }
    return {FromTagLib(f.text), false};
}

// The frame a field is read from: for the comment, the one without a description if any.
TagLib::ID3v2::Frame* FieldFrame(TagLib::ID3v2::Tag* tag, std::size_t field) {
    const TagLib::ID3v2::FrameList& frames = tag->frameList(kFrameIds[field]);
    if (frames.isEmpty())
        return nullptr;
    if (field == static_cast<std::size_t>(Id3v2Field::Comment))
        for (TagLib::ID3v2::Frame* f : frames)
            if (auto* c = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(f))
                if (c->description().isEmpty())
                    return f;
    return frames.front();
}

// A genre written as its ID3v1 number ("17", or "(17)" in old tags) shows as its name.
std::u16string GenreText(std::u16string text) {
    std::u16string digits = text;
    if (digits.size() > 2 && digits.front() == u'(' && digits.back() == u')')
        digits = digits.substr(1, digits.size() - 2);
    if (digits.empty() || digits.size() > 3)
        return text;
    int number = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9')
            return text;
        number = number * 10 + (c - u'0');
    }
    const TagLib::String name = TagLib::ID3v1::genre(number);
    return name.isEmpty() ? text : FromTagLib(name);
}

void SetFieldFrame(TagLib::ID3v2::Tag* tag, std::size_t field, std::u16string_view text) {
    const TagLib::ByteVector id(kFrameIds[field]);
    if (field == static_cast<std::size_t>(Id3v2Field::Comment)) {
        TagLib::ID3v2::Frame* old = FieldFrame(tag, field);
        if (old != nullptr)
            tag->removeFrame(old);
        if (text.empty())
            return;
        auto* comment = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
        comment->setLanguage("eng");
        comment->setText(ToTagLib(text));
        tag->addFrame(comment);
        return;
    }
    tag->removeFrames(id);
    if (text.empty())
        return;
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    frame->setText(ToTagLib(text));
    tag->addFrame(frame);
}

// Every text frame that was read through the code page, written as Unicode.
void RepairFrames(TagLib::ID3v2::Tag* tag, const CodePageDecoder& decode, Latin1Frames mode) {
    for (TagLib::ID3v2::Frame* frame : tag->frameList()) {
        std::optional<FrameText> f = TextOf(frame);
        if (!f)
            continue;
        auto [text, fromCodePage] = Decode(*f, decode, mode);
        if (!fromCodePage)
            continue;
        if (auto* t = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame)) {
            t->setTextEncoding(TagLib::String::UTF8);
            t->setText(ToTagLib(text));
        } else if (auto* c = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame)) {
            c->setTextEncoding(TagLib::String::UTF8);
            c->setText(ToTagLib(text));
        }
    }
}

void PutSynchsafe(TagLib::ByteVector& tag, std::uint64_t size) {
    for (int i = 0; i < 4; ++i)
        tag[6 + i] = static_cast<char>((size >> (7 * (3 - i))) & 0x7F);
}

} // namespace

bool HasCjk(std::u16string_view text) {
    bool found = false;
    songtidy::utf::ForEachCodePoint(text, [&found](char32_t c) {
        found = found || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
                (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF);
    });
    return found;
}

TID3v2::TID3v2() {
    Reset();
}

void TID3v2::Reset() {
    HasTag = false;
    MajorVersion = 0;
    Fields = {};
    NeedsRepair = false;
    LastError = 0;
}

bool TID3v2::ReadFromFile(const std::filesystem::path& path, const CodePageDecoder& decode,
                          Latin1Frames mode) {
    Reset();
    struct stat st {};
    FileHandle file = OpenRead(path, &st);
    if (!file.valid()) {
        LastError = errno;
        return false;
    }
    return ReadFromOpenFile(file.get(), static_cast<std::uint64_t>(st.st_size), decode, mode);
}

bool TID3v2::ReadFromOpenFile(int fd, std::uint64_t size, const CodePageDecoder& decode,
                              Latin1Frames mode) {
    Reset();
    ParsedTag parsed = ReadTag(fd, size, true);
    if (parsed.tag == nullptr)
        return true;
    HasTag = true;
    MajorVersion = static_cast<int>(parsed.bytes[3]);
    for (std::size_t i = 0; i < kId3v2Fields; ++i) {
        TagLib::ID3v2::Frame* frame = FieldFrame(parsed.tag, i);
        std::optional<FrameText> f = frame ? TextOf(frame) : std::nullopt;
        if (!f)
            continue;
        auto [text, fromCodePage] = Decode(*f, decode, mode);
        if (i == static_cast<std::size_t>(Id3v2Field::Genre))
            text = GenreText(std::move(text));
        Fields[i] = {true, std::move(text), fromCodePage};
    }
    // The fields' frames said whether they came through the code page; the other text frames
    // are looked at only when none of them did.
    for (const Text& field : Fields)
        NeedsRepair = NeedsRepair || field.fromCodePage;
    for (TagLib::ID3v2::Frame* frame : parsed.tag->frameList()) {
        if (NeedsRepair)
            break;
        if (std::optional<FrameText> f = TextOf(frame); f && f->latin1)
            NeedsRepair = Decode(*f, decode, mode).second;
    }
    return true;
}

bool TID3v2::SaveToFile(const std::filesystem::path& path, const Texts& texts,
                        const CodePageDecoder& decode, Latin1Frames mode, bool addWhenMissing) {
    LastError = 0;
    // Opened for writing at once where it may be: a tag that fits is written through the same
    // open file. One that cannot be written to may still be replaced (its folder decides).
    struct stat st {};
    FileHandle in = OpenReadWrite(path, &st);
    const bool writable = in.valid();
    if (!writable && errno == EACCES)
        in = OpenRead(path, &st);
    if (!in.valid()) {
        LastError = errno;
        return false;
    }
    const FileState asRead = StateFrom(st);
    ParsedTag parsed = ReadTag(in.get(), asRead.size); // a malformed tag raises: nothing written
    std::unique_ptr<TagLib::ID3v2::Tag> fresh;
    TagLib::ID3v2::Tag* tag = parsed.tag;
    int version = tag != nullptr ? static_cast<int>(parsed.bytes[3]) : 3;
    if (tag == nullptr) {
        if (!addWhenMissing)
            return true;
        fresh = std::make_unique<TagLib::ID3v2::Tag>();
        tag = fresh.get();
    }
    RepairFrames(tag, decode, mode);
    for (std::size_t i = 0; i < kId3v2Fields; ++i)
        if (texts[i])
            SetFieldFrame(tag, i, *texts[i]);
    TagLib::ByteVector rendered = tag->render(version == 4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3);

    const bool footer = rendered.size() > 5 && (rendered[5] & 0x10);
    const bool inPlace = parsed.total > 0 && !footer && rendered.size() <= parsed.total;
    if (inPlace) {
        // It fits the old tag's room: the rest of the room becomes padding.
        rendered.resize(static_cast<unsigned int>(parsed.total), '\0');
        PutSynchsafe(rendered, parsed.total - kHeader);
    }
    // A tag is written only when its very bytes read back with the texts it was given: frames
    // TagLib can only keep as they were (odd ones from other programs) may not survive its
    // rendering.
    ParsedTag check;
    check.bytes = rendered;
    Parse(check);
    for (std::size_t i = 0; i < kId3v2Fields; ++i) {
        if (!texts[i])
            continue;
        TagLib::ID3v2::Frame* frame = FieldFrame(check.tag, i);
        std::optional<FrameText> f = frame ? TextOf(frame) : std::nullopt;
        if (texts[i]->empty() ? f.has_value() : (!f || FromTagLib(f->text) != *texts[i]))
            ThrowMalformed();
    }
    if (inPlace) {
        // One write puts the tag in place; the file keeps its size, so flushing its data is
        // what makes it durable.
        if (!writable) {
            LastError = EACCES;
            return false;
        }
        FileState now;
        if (!StateOf(in.get(), now)) {
            LastError = errno;
            return false;
        }
        if (!(now == asRead)) {
            LastError = kChangedDuringSave;
            return false;
        }
        if (!WriteAt(in.get(), 0, rendered.data(), rendered.size()) || !SyncData(in.get())) {
            LastError = errno;
            return false;
        }
        return in.close() || ((LastError = errno), false);
    }
    // A bigger tag: a new file with the tag and then the audio, put in the old one's place (the
    // file a link points to: the link stays).
    const std::filesystem::path target = ResolvedPath(path);
    if (target.empty()) {
        LastError = errno;
        return false;
    }
    ReplacementFile out(target);
    if (!out.valid() || !WriteAt(out.fd(), 0, rendered.data(), rendered.size()) ||
        !CopyRange(in.get(), parsed.total, out.fd(), rendered.size(), asRead.size - parsed.total) ||
        !out.Commit(asRead)) {
        LastError = errno;
        return false;
    }
    return true;
}
