#include "TId3v2Tag.h"

#include "FileIO.h"
#include "Id3v2Frames.h"
#include "Utf.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/urllinkframe.h>
#include <unistd.h>
#include <utility>

namespace {

using namespace songtidy::io;
using songtidy::id3v2::kFieldFrameIds;
using songtidy::id3v2::TextFrame;
using songtidy::utf::FromUtf8;
using songtidy::utf::ToUtf8;

// The fields whose frames carry a description: the field is the frame without one, if any.
bool Described(std::size_t field) {
    return field == static_cast<std::size_t>(Id3v2Field::Comment) ||
           field == static_cast<std::size_t>(Id3v2Field::Lyrics) ||
           field == static_cast<std::size_t>(Id3v2Field::UserUrl);
}
constexpr std::size_t kHeader = 10;

struct Malformed {};

[[noreturn]] void ThrowMalformed() {
    throw EBadId3v2();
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

// What follows the header: frames and padding, without a footer.
std::uint64_t BodySize(const unsigned char* h) {
    return (std::uint64_t{h[6]} << 21) | (std::uint64_t{h[7]} << 14) | (std::uint64_t{h[8]} << 7) |
           h[9];
}

// The tag's bytes in the file (header, frames, padding, footer) from its header `h`; 0 for a
// file that does not start with a tag. Sizes are checked against the file before anything is
// read: a tag claiming more than the file holds is malformed.
std::uint64_t TagTotal(const unsigned char* h, std::uint64_t fileSize) {
    if (std::memcmp(h, "ID3", 3) != 0)
        return 0;
    const std::optional<std::uint64_t> total = songtidy::id3v2::TagSize(h);
    if (h[3] < 2 || h[3] > 4 || h[4] == 0xFF || !total || *total > fileSize)
        ThrowMalformed();
    return *total;
}

// How many frames the tag's bytes hold, going by their headers' sizes, up to one past the most a
// tag may have.
std::size_t CountFrames(const TagLib::ByteVector& tag) {
    const auto* p = reinterpret_cast<const unsigned char*>(tag.data());
    const int version = p[3];
    const std::size_t header = version == 2 ? 6 : 10;
    std::size_t count = 0;
    for (std::uint64_t at = kHeader;
         at + header <= tag.size() && p[at] != 0 && count <= songtidy::id3v2::kMaxFrames; ++count) {
        const unsigned char* s = p + at + (version == 2 ? 3 : 4);
        std::uint64_t size = 0;
        if (version == 2)
            size = (std::uint64_t{s[0]} << 16) | (std::uint64_t{s[1]} << 8) | s[2];
        else if (version == 3)
            size = (std::uint64_t{s[0]} << 24) | (std::uint64_t{s[1]} << 16) |
                   (std::uint64_t{s[2]} << 8) | s[3];
        else
            size = (std::uint64_t{s[0] & 0x7Fu} << 21) | (std::uint64_t{s[1] & 0x7Fu} << 14) |
                   (std::uint64_t{s[2] & 0x7Fu} << 7) | (s[3] & 0x7Fu);
        if (size == 0)
            break;
        at += header + size;
    }
    return count;
}

// The frame a field shows: its first; for the comment, the first without a description if any.
const TextFrame* ChosenFrame(const std::vector<TextFrame>& frames, std::size_t field) {
    const TextFrame* chosen = nullptr;
    for (const TextFrame& frame : frames) {
        if (frame.id != kFieldFrameIds[field])
            continue;
        if (chosen == nullptr)
            chosen = &frame;
        if (!Described(field) || frame.description.empty())
            return &frame;
    }
    return chosen;
}

// What the frames show: each field's text (its genre number named), and every Latin-1 frame past
// ASCII.
void FillTexts(const std::vector<TextFrame>& frames, std::array<TID3v2::Text, kId3v2Fields>& fields,
               std::vector<TID3v2::Latin1Frame>& latin1);

// The tag at the start of the open file, every frame read by TagLib; no tag gives total 0.
ParsedTag ReadTag(int fd, std::uint64_t fileSize) {
    ParsedTag parsed;
    unsigned char h[kHeader];
    if (fileSize < kHeader)
        return parsed;
    if (!ReadAt(fd, 0, h, kHeader))
        throw EReadError();
    parsed.total = TagTotal(h, fileSize);
    if (parsed.total == 0)
        return parsed;
    parsed.bytes.resize(static_cast<unsigned int>(parsed.total));
    if (!ReadAt(fd, 0, parsed.bytes.data(), parsed.total))
        throw EReadError();
    if (CountFrames(std::as_const(parsed.bytes)) > songtidy::id3v2::kMaxFrames)
        ThrowMalformed();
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
    if (auto* l = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frame))
        return FrameText{l->text(), IsLatin1(l->textEncoding())};
    // An address is Latin-1 by the format's rule: no encoding to judge.
    if (auto* u = dynamic_cast<TagLib::ID3v2::UrlLinkFrame*>(frame))
        return FrameText{u->url(), false};
    return std::nullopt;
}

// A described frame's description; "" for any other.
TagLib::String DescriptionOf(TagLib::ID3v2::Frame* frame) {
    if (auto* c = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame))
        return c->description();
    if (auto* l = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frame))
        return l->description();
    if (auto* u = dynamic_cast<TagLib::ID3v2::UserUrlLinkFrame*>(frame))
        return u->description();
    return {};
}

// TagLib's text and comment frames, in the tag's order.
std::vector<TextFrame> TextFramesOf(TagLib::ID3v2::Tag* tag) {
    std::vector<TextFrame> frames;
    for (TagLib::ID3v2::Frame* frame : tag->frameList()) {
        std::optional<FrameText> f = TextOf(frame);
        if (!f)
            continue;
        TextFrame& out = frames.emplace_back();
        out.id = std::string(frame->frameID().data(), frame->frameID().size());
        out.description = FromTagLib(DescriptionOf(frame));
        out.text = FromTagLib(f->text);
        out.latin1 = f->latin1;
        if (f->latin1)
            out.bytes = f->text.to8Bit(false);
    }
    return frames;
}

// The frame a field is read from: for a described field, the one without a description if any.
TagLib::ID3v2::Frame* FieldFrame(TagLib::ID3v2::Tag* tag, std::size_t field) {
    // As the list reads it: the first frame of the ID that holds text (one TagLib could not
    // parse is kept as unknown data and shows nothing).
    TagLib::ID3v2::Frame* chosen = nullptr;
    for (TagLib::ID3v2::Frame* f : tag->frameList(kFieldFrameIds[field])) {
        if (!TextOf(f))
            continue;
        if (chosen == nullptr)
            chosen = f;
        if (!Described(field) || DescriptionOf(f).isEmpty())
            return f;
    }
    return chosen;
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

// A comment or the lyrics: the frame without a description takes the text (keeping its
// language), else a new one does.
template <class Frame>
void SetDescribedFrame(TagLib::ID3v2::Tag* tag, TagLib::ID3v2::Frame* old,
                       std::u16string_view text) {
    auto* frame = dynamic_cast<Frame*>(old);
    if (frame != nullptr && frame->description().isEmpty() && !text.empty()) {
        frame->setTextEncoding(TagLib::String::UTF8);
        frame->setText(ToTagLib(text));
        return;
    }
    if (old != nullptr)
        tag->removeFrame(old);
    if (text.empty())
        return;
    frame = new Frame(TagLib::String::UTF8);
    frame->setLanguage("eng");
    frame->setText(ToTagLib(text));
    tag->addFrame(frame);
}

// A field's text goes into the frame it was read from, which keeps its place in the tag: the
// frames after it stay where they were, so a save of a text of the same length changes only
// that frame's bytes.
void SetFieldFrame(TagLib::ID3v2::Tag* tag, std::size_t field, std::u16string_view text) {
    const TagLib::ByteVector id(kFieldFrameIds[field]);
    TagLib::ID3v2::Frame* old = FieldFrame(tag, field);
    if (field == static_cast<std::size_t>(Id3v2Field::Lyrics)) {
        SetDescribedFrame<TagLib::ID3v2::UnsynchronizedLyricsFrame>(tag, old, text);
        return;
    }
    if (field == static_cast<std::size_t>(Id3v2Field::Url) ||
        field == static_cast<std::size_t>(Id3v2Field::UserUrl)) {
        // An address holds Latin-1 only.
        if (std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; }))
            throw ENotLatin1();
        TagLib::String url(songtidy::utf::ToUtf8(text), TagLib::String::UTF8);
        if (auto* link = dynamic_cast<TagLib::ID3v2::UrlLinkFrame*>(old); link && !text.empty()) {
            link->setUrl(url);
            return;
        }
        if (old != nullptr)
            tag->removeFrame(old);
        if (text.empty())
            return;
        if (field == static_cast<std::size_t>(Id3v2Field::Url)) {
            auto* link = new TagLib::ID3v2::UrlLinkFrame(id);
            link->setUrl(url);
            tag->addFrame(link);
        } else {
            auto* link = new TagLib::ID3v2::UserUrlLinkFrame(TagLib::String::UTF8);
            link->setUrl(url);
            tag->addFrame(link);
        }
        return;
    }
    if (field == static_cast<std::size_t>(Id3v2Field::Comment)) {
        SetDescribedFrame<TagLib::ID3v2::CommentsFrame>(tag, old, text);
        return;
    }
    auto* frame = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(old);
    if (frame == nullptr || text.empty()) {
        tag->removeFrames(id);
        if (text.empty())
            return;
        frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
        tag->addFrame(frame);
    } else {
        // Later frames of the same kind went when the field was written as one frame before.
        const TagLib::ID3v2::FrameList all = tag->frameList(id);
        for (TagLib::ID3v2::Frame* other : all)
            if (other != frame)
                tag->removeFrame(other);
        frame->setTextEncoding(TagLib::String::UTF8);
    }
    frame->setText(ToTagLib(text));
}

// The repair: each text frame marked Latin-1 whose bytes `rewrite` gives a new text, written as
// Unicode.
void RepairFrames(TagLib::ID3v2::Tag* tag, const Latin1Rewrite& rewrite) {
    for (TagLib::ID3v2::Frame* frame : tag->frameList()) {
        std::optional<FrameText> f = TextOf(frame);
        if (!f || !f->latin1)
            continue;
        const std::string bytes = f->text.to8Bit(false); // Latin-1 characters are the bytes
        if (songtidy::utf::IsPlainAscii(bytes))
            continue;
        const std::optional<std::u16string> text = rewrite(bytes);
        if (!text)
            continue;
        if (auto* t = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame)) {
            t->setTextEncoding(TagLib::String::UTF8);
            t->setText(ToTagLib(*text));
        } else if (auto* c = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame)) {
            c->setTextEncoding(TagLib::String::UTF8);
            c->setText(ToTagLib(*text));
        } else if (auto* l = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frame)) {
            l->setTextEncoding(TagLib::String::UTF8);
            l->setText(ToTagLib(*text));
        }
    }
}

void PutSynchsafe(TagLib::ByteVector& tag, std::uint64_t size) {
    for (int i = 0; i < 4; ++i)
        tag[6 + i] = static_cast<char>((size >> (7 * (3 - i))) & 0x7F);
}

// Each field's frame as the tag's bytes show it to the list, which reads plain tags itself and
// hands others to TagLib; nothing for a field without a frame.
std::array<std::optional<TextFrame>, kId3v2Fields> ShownFields(std::string_view tag) {
    std::array<std::optional<TextFrame>, kId3v2Fields> shown;
    if (tag.size() < kHeader)
        return shown;
    const auto* p = reinterpret_cast<const std::uint8_t*>(tag.data());
    std::array<std::uint8_t, kHeader> header{};
    std::memcpy(header.data(), p, kHeader);
    ByteReader body(p + kHeader, tag.size() - kHeader);
    const std::optional<std::vector<TextFrame>> quick = songtidy::id3v2::QuickTextFrames(
        body.Take(std::min<std::uint64_t>(BodySize(p), body.remaining())), header);
    ParsedTag check;
    if (!quick) {
        check.bytes = TagLib::ByteVector(tag.data(), static_cast<unsigned int>(tag.size()));
        Parse(check);
    }
    for (std::size_t i = 0; i < kId3v2Fields; ++i) {
        if (quick) {
            if (const TextFrame* frame = ChosenFrame(*quick, i))
                shown[i] = *frame;
        } else if (TagLib::ID3v2::Frame* frame = FieldFrame(check.tag, i)) {
            if (std::optional<FrameText> f = TextOf(frame)) {
                TextFrame& out = shown[i].emplace();
                out.text = FromTagLib(f->text);
                out.latin1 = f->latin1;
                if (f->latin1)
                    out.bytes = f->text.to8Bit(false);
            }
        }
    }
    return shown;
}

// A tag is written only when its very bytes read back with the texts it was given (a repair's
// among them) and every other field as the old tag `old` showed it: frames TagLib can only keep
// as they were (odd ones from other programs) may not survive its rendering, and one it cannot
// read (an encrypted frame) it may write back as a frame of plain text. Raises Malformed
// otherwise.
void ExpectReadsBack(std::string_view old, std::string_view tag, const TID3v2::Texts& texts,
                     const Latin1Rewrite& rewrite = {}) {
    const std::array<std::optional<TextFrame>, kId3v2Fields> now = ShownFields(tag);
    std::array<std::optional<TextFrame>, kId3v2Fields> was;
    if (std::any_of(texts.begin(), texts.end(), [](const auto& t) { return !t; }))
        was = ShownFields(old);
    for (std::size_t i = 0; i < kId3v2Fields; ++i) {
        bool same = false;
        if (texts[i]) {
            same = texts[i]->empty() ? !now[i] : now[i] && now[i]->text == *texts[i];
        } else if (!was[i]) {
            same = !now[i];
        } else {
            std::u16string expected = was[i]->text;
            if (rewrite && was[i]->latin1 && !songtidy::utf::IsPlainAscii(was[i]->bytes))
                if (std::optional<std::u16string> repaired = rewrite(was[i]->bytes))
                    expected = std::move(*repaired);
            same = now[i] && now[i]->text == expected;
        }
        if (!same)
            ThrowMalformed();
    }
}

} // namespace

TID3v2::TID3v2() {
    Reset();
}

void TID3v2::Reset() {
    HasTag = false;
    MajorVersion = 0;
    Fields = {};
    Latin1Texts.clear();
    LastError = 0;
}

bool TID3v2::ReadFromFile(const std::filesystem::path& path) {
    Reset();
    struct stat st {};
    FileHandle file = OpenRead(path, &st);
    if (!file.valid()) {
        LastError = errno;
        return false;
    }
    return ReadFromOpenFile(file.get(), static_cast<std::uint64_t>(st.st_size));
}

bool TID3v2::ReadFromOpenFile(int fd, std::uint64_t size, FrameReading reading) {
    Reset();
    if (size < kHeader)
        return true;
    // One read takes the header and, in most tags, every text frame; a picture after them is
    // stepped over unread.
    songtidy::io::ByteReader file(fd, 0, size, 4096);
    const auto header = file.Array<kHeader>();
    const std::uint64_t total = TagTotal(header.data(), size);
    if (total == 0)
        return true;
    std::optional<std::vector<TextFrame>> frames;
    if (reading == FrameReading::Quick) {
        frames = songtidy::id3v2::QuickTextFrames(file.Take(BodySize(header.data())), header);
    }
    if (!frames) {
        ParsedTag parsed = ReadTag(fd, size);
        frames = TextFramesOf(parsed.tag);
    }
    HasTag = true;
    MajorVersion = header[3];
    FillTexts(*frames, Fields, Latin1Texts);
    return true;
}

std::vector<songtidy::tags::Picture> TID3v2::ReadPictures(int fd, std::uint64_t size) {
    ParsedTag parsed = ReadTag(fd, size);
    return parsed.tag == nullptr ? std::vector<songtidy::tags::Picture>{}
                                 : songtidy::id3v2::PicturesOf(*parsed.tag);
}

bool TID3v2::SaveToFile(const std::filesystem::path& path, const Texts& texts, bool addWhenMissing,
                        const Latin1Rewrite& rewrite) {
    LastError = 0;
    return songtidy::io::SaveFileRegions(
        path,
        [&](int fd, const FileState& asRead, songtidy::io::TagRegions& regions) {
            Render(fd, asRead.size, texts, addWhenMissing, regions, rewrite);
            return true;
        },
        LastError);
}

void TID3v2::Render(int fd, std::uint64_t fileSize, const Texts& texts, bool addWhenMissing,
                    songtidy::io::TagRegions& regions, const Latin1Rewrite& rewrite,
                    const std::vector<songtidy::tags::Picture>* pictures) {
    if (!rewrite && pictures == nullptr && Splice(fd, fileSize, texts, regions))
        return;
    ParsedTag parsed = ReadTag(fd, fileSize);          // a malformed tag raises: nothing written
    const TagLib::ByteVector& oldBytes = parsed.bytes; // read only: a shared vector is not copied
    regions.oldHead.assign(oldBytes.data(), oldBytes.size());
    std::unique_ptr<TagLib::ID3v2::Tag> fresh;
    TagLib::ID3v2::Tag* tag = parsed.tag;
    int version = tag != nullptr ? static_cast<int>(oldBytes[3]) : 3;
    if (tag == nullptr) {
        // Pictures need a tag to hold them.
        if (!addWhenMissing && (pictures == nullptr || pictures->empty())) {
            regions.head = regions.oldHead;
            return;
        }
        fresh = std::make_unique<TagLib::ID3v2::Tag>();
        tag = fresh.get();
    }
    songtidy::id3v2::SetTexts(*tag, texts, rewrite);
    if (pictures != nullptr)
        songtidy::id3v2::SetPictures(*tag, *pictures);
    TagLib::ByteVector rendered = tag->render(version == 4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3);

    const bool footer = rendered.size() > 5 && (rendered[5] & 0x10);
    if (parsed.total > 0 && !footer && rendered.size() <= parsed.total) {
        // It fits the old tag's room: the rest of the room becomes padding.
        rendered.resize(static_cast<unsigned int>(parsed.total), '\0');
        PutSynchsafe(rendered, parsed.total - kHeader);
    }
    ExpectReadsBack(regions.oldHead, std::string_view(rendered.data(), rendered.size()), texts,
                    rewrite);
    const TagLib::ByteVector& bytes = rendered; // read, not copied
    regions.head.assign(bytes.data(), bytes.size());
}

bool TID3v2::Splice(int fd, std::uint64_t fileSize, const Texts& texts,
                    songtidy::io::TagRegions& regions) {
    // The fields whose frames are plain text frames in both versions: a year or a genre may be
    // turned into other frames by TagLib, and a comment has a language to keep.
    constexpr Id3v2Field kPlain[] = {
        Id3v2Field::Title,       Id3v2Field::Artist, Id3v2Field::Album,    Id3v2Field::Track,
        Id3v2Field::AlbumArtist, Id3v2Field::Disc,   Id3v2Field::Composer, Id3v2Field::Copyright,
        Id3v2Field::EncodedBy,   Id3v2Field::Version};
    std::vector<songtidy::id3v2::TextEdit> edits;
    for (std::size_t i = 0; i < kId3v2Fields; ++i) {
        if (!texts[i])
            continue;
        if (std::find(std::begin(kPlain), std::end(kPlain), static_cast<Id3v2Field>(i)) ==
            std::end(kPlain))
            return false;
        edits.push_back({kFieldFrameIds[i], *texts[i]});
    }
    unsigned char h[kHeader];
    if (edits.empty() || fileSize < kHeader)
        return false;
    if (!ReadAt(fd, 0, h, kHeader))
        throw EReadError();
    const std::uint64_t total = TagTotal(h, fileSize);
    if (total == 0)
        return false;
    std::string old(static_cast<std::size_t>(total), '\0');
    if (!ReadAt(fd, 0, old.data(), old.size()))
        throw EReadError();
    std::optional<std::string> spliced = songtidy::id3v2::SpliceTexts(old, edits);
    if (!spliced)
        return false;
    ExpectReadsBack(old, *spliced, texts);
    regions.oldHead = std::move(old);
    regions.head = std::move(*spliced);
    return true;
}

namespace {

void FillTexts(const std::vector<TextFrame>& frames, std::array<TID3v2::Text, kId3v2Fields>& fields,
               std::vector<TID3v2::Latin1Frame>& latin1) {
    for (std::size_t i = 0; i < kId3v2Fields; ++i) {
        const TextFrame* chosen = ChosenFrame(frames, i);
        if (chosen == nullptr)
            continue;
        std::u16string text = chosen->text;
        if (i == static_cast<std::size_t>(Id3v2Field::Genre))
            text = GenreText(std::move(text));
        fields[i] = {true, std::move(text), chosen->latin1, chosen->latin1 ? chosen->bytes : ""};
    }
    for (const TextFrame& frame : frames)
        if (frame.latin1 && !songtidy::utf::IsPlainAscii(frame.bytes))
            latin1.push_back({frame.id, frame.bytes});
}

} // namespace

namespace songtidy::id3v2 {

TagTexts TextsOf(TagLib::ID3v2::Tag& tag) {
    TagTexts texts;
    FillTexts(TextFramesOf(&tag), texts.fields, texts.latin1);
    return texts;
}

std::vector<songtidy::tags::Picture> PicturesOf(TagLib::ID3v2::Tag& tag) {
    std::vector<songtidy::tags::Picture> out;
    for (TagLib::ID3v2::Frame* frame : tag.frameList("APIC")) {
        const auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (apic == nullptr)
            continue;
        const TagLib::ByteVector data = apic->picture();
        out.push_back({static_cast<std::uint32_t>(apic->type()), apic->mimeType().to8Bit(),
                       FromTagLib(apic->description()), std::string(data.data(), data.size())});
    }
    return out;
}

void SetPictures(TagLib::ID3v2::Tag& tag, const std::vector<songtidy::tags::Picture>& pictures) {
    // The frames come out of the tag, those that hold a picture of the list go back in the
    // list's order (players show the first), and new frames for the others.
    std::vector<std::pair<songtidy::tags::Picture, TagLib::ID3v2::Frame*>> old;
    const TagLib::ID3v2::FrameList frames = tag.frameList("APIC");
    for (TagLib::ID3v2::Frame* frame : frames) {
        tag.removeFrame(frame, false);
        const auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (apic == nullptr) {
            tag.addFrame(frame); // no picture TagLib can read: kept as it is
            continue;
        }
        const TagLib::ByteVector data = apic->picture();
        old.push_back({{static_cast<std::uint32_t>(apic->type()), apic->mimeType().to8Bit(),
                        FromTagLib(apic->description()), std::string(data.data(), data.size())},
                       frame});
    }
    for (const songtidy::tags::Picture& picture : pictures) {
        auto kept = std::find_if(old.begin(), old.end(), [&picture](const auto& o) {
            return o.second != nullptr && o.first == picture;
        });
        if (kept != old.end()) {
            tag.addFrame(kept->second);
            kept->second = nullptr;
            continue;
        }
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
        const bool ascii = std::all_of(picture.description.begin(), picture.description.end(),
                                       [](char16_t c) { return c < 0x80; });
        frame->setTextEncoding(ascii ? TagLib::String::Latin1 : TagLib::String::UTF16);
        frame->setMimeType(songtidy::tags::MimeToWrite(picture.mime, picture.data));
        frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(
            std::min<std::uint32_t>(picture.type, 0xFF)));
        frame->setDescription(ToTagLib(picture.description));
        frame->setPicture(TagLib::ByteVector(picture.data.data(),
                                             static_cast<unsigned int>(picture.data.size())));
        tag.addFrame(frame);
    }
    for (auto& [picture, frame] : old)
        delete frame;
}

void SetTexts(TagLib::ID3v2::Tag& tag, const TID3v2::Texts& texts, const Latin1Rewrite& rewrite) {
    if (rewrite)
        RepairFrames(&tag, rewrite);
    for (std::size_t i = 0; i < kId3v2Fields; ++i)
        if (texts[i])
            SetFieldFrame(&tag, i, *texts[i]);
}

} // namespace songtidy::id3v2
