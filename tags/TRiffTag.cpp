#include "TRiffTag.h"

#include "Utf.h"
#include "WholeFileSave.h"

#include <algorithm>
#include <optional>

#include <taglib/aifffile.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/wavfile.h>

using songtidy::tags::Field;

namespace {

std::optional<std::size_t> Id3Index(Field field) {
    return songtidy::tags::Index(field);
}

// The INFO list's item of a field, where it has one.
const char* InfoId(Field field) {
    switch (field) {
    case Field::Title:
        return "INAM";
    case Field::Artist:
        return "IART";
    case Field::Album:
        return "IPRD";
    case Field::Year:
        return "ICRD";
    case Field::Comment:
        return "ICMT";
    case Field::Track:
        return "IPRT";
    case Field::Genre:
        return "IGNR";
    default:
        return nullptr;
    }
}

// INFO texts declare no encoding (Windows wrote them in its code page): TagLib hands them over
// and back as bytes, one Latin-1 character each, so a save that keeps them keeps their bytes.
class InfoBytes : public TagLib::RIFF::Info::StringHandler {
public:
    TagLib::String parse(const TagLib::ByteVector& data) const override {
        std::string bytes(data.data(), data.size());
        bytes.resize(std::min(bytes.size(), bytes.find('\0')));
        return TagLib::String(bytes, TagLib::String::Latin1);
    }
    TagLib::ByteVector render(const TagLib::String& s) const override {
        return s.data(TagLib::String::Latin1);
    }
};

void UseInfoBytes() {
    static const InfoBytes handler;
    static const bool set = (TagLib::RIFF::Info::Tag::setStringHandler(&handler), true);
    (void)set;
}

// Chunks a file may hold before it is taken for damage, not walked.
constexpr std::size_t kMaxChunks = 100000;

} // namespace

bool TIDriff::ReadFromOpenFile(int fd, const struct stat& st) {
    LastError = 0;
    version_ = 0;
    id3_ = {};
    pictures_.clear();
    newPictures_.reset();
    info_.clear();
    set_ = {};
    infoSet_.clear();
    rewrite_ = {};
    UseInfoBytes();
    std::unique_ptr<TagLib::IOStream> stream = songtidy::tags::ReadStream(fd, st, LastError);
    if (!stream)
        return false;
    ReadState = songtidy::io::StateFrom(st);
    // A damaged file is read as TagLib reads it (a recording cut short is common); only a save
    // of it is refused, by the audio check.
    TagLib::ID3v2::Tag* tag = nullptr;
    std::optional<TagLib::RIFF::WAV::File> wav;
    std::optional<TagLib::RIFF::AIFF::File> aiff;
    if (aiff_) {
        aiff.emplace(stream.get(), false);
        if (!aiff->isValid())
            return false;
        if (aiff->hasID3v2Tag())
            tag = aiff->tag();
    } else {
        wav.emplace(stream.get(), false);
        if (!wav->isValid())
            return false;
        if (wav->hasID3v2Tag())
            tag = wav->ID3v2Tag();
        if (wav->hasInfoTag())
            for (std::size_t i = 0; i < songtidy::tags::kFieldCount; ++i)
                if (const char* id = InfoId(songtidy::tags::FieldAt(i)))
                    if (const TagLib::String text = wav->InfoTag()->fieldText(id); !text.isEmpty())
                        info_[songtidy::tags::FieldAt(i)] = text.to8Bit(false);
    }
    if (tag != nullptr) {
        version_ = static_cast<int>(tag->header()->majorVersion());
        id3_ = songtidy::id3v2::TextsOf(*tag);
        pictures_ = songtidy::id3v2::PicturesOf(*tag);
    }
    return true;
}

std::string TIDriff::Kinds() const {
    return songtidy::tags::KindsOf(Slots());
}

std::vector<songtidy::tags::TagSlot> TIDriff::Slots() const {
    // The ID3v2 tag's frames that say Latin-1 are read as an MP3's are; the INFO list's bytes
    // declare no encoding.
    std::vector<songtidy::tags::TagSlot> slots(2);
    if (version_ != 0)
        slots[0].kind = "ID3v2." + std::to_string(version_);
    slots[0].latin1Frames = slots[0].latin1 = true;
    if (!info_.empty())
        slots[1].kind = "RIFF INFO";
    return slots;
}

bool TIDriff::Holds(Field field) const {
    return Id3Index(field).has_value();
}

std::optional<songtidy::tags::StoredText> TIDriff::Get(Field field) const {
    const std::optional<std::size_t> i = Id3Index(field);
    if (!i)
        return std::nullopt;
    if (const TID3v2::Text& t = id3_.fields[*i]; t.present) {
        songtidy::tags::StoredText stored{t.text, {}, 0};
        if (t.latin1 && !songtidy::utf::IsPlainAscii(t.bytes))
            stored.undeclared = t.bytes;
        return stored;
    }
    const auto it = info_.find(field);
    if (it == info_.end())
        return std::nullopt;
    if (songtidy::utf::IsValidUtf8(it->second))
        return songtidy::tags::StoredText{songtidy::utf::FromUtf8(it->second), {}, 1};
    return songtidy::tags::StoredText{songtidy::utf::FromLatin1(it->second), it->second, 1};
}

void TIDriff::Set(Field field, std::u16string_view text) {
    const std::optional<std::size_t> i = Id3Index(field);
    if (!i)
        return;
    set_[*i] = std::u16string(text);
    id3_.fields[*i] = {!text.empty(), std::u16string(text), false, ""};
    // The INFO list's own item goes with it: kept where Latin-1 holds the new text, else gone,
    // so that no player shows the old text.
    if (const auto it = info_.find(field); it != info_.end()) {
        const bool latin1 =
            std::all_of(text.begin(), text.end(), [](char16_t c) { return c <= 0xFF; });
        std::string bytes;
        if (latin1)
            for (char16_t c : text)
                bytes += static_cast<char>(c);
        infoSet_[field] = bytes;
        if (bytes.empty())
            info_.erase(it);
        else
            it->second = bytes;
    }
}

std::vector<songtidy::tags::UndeclaredText> TIDriff::Undeclared() const {
    std::vector<songtidy::tags::UndeclaredText> out;
    for (const TID3v2::Latin1Frame& frame : id3_.latin1)
        out.push_back({frame.id, frame.bytes, 0});
    for (const auto& [field, bytes] : info_)
        if (!id3_.fields[*Id3Index(field)].present && !songtidy::utf::IsValidUtf8(bytes))
            out.push_back({std::string("INFO ") + InfoId(field), bytes, 1});
    return out;
}

bool TIDriff::Reencode(const std::function<std::optional<std::u16string>(std::string_view)>& read) {
    bool changed = false;
    std::vector<TID3v2::Latin1Frame> kept;
    for (const TID3v2::Latin1Frame& frame : id3_.latin1)
        if (read(frame.bytes))
            changed = true;
        else
            kept.push_back(frame);
    if (changed)
        rewrite_ = read;
    id3_.latin1 = std::move(kept);
    for (std::size_t i = 0; i < kId3v2Fields; ++i)
        if (TID3v2::Text& t = id3_.fields[i];
            t.present && t.latin1 && !songtidy::utf::IsPlainAscii(t.bytes))
            if (const std::optional<std::u16string> text = read(t.bytes))
                t = {true, *text, false, ""};
    // An INFO text the ID3v2 tag lacks is given to the ID3v2 tag as Unicode; the list keeps its
    // bytes, which players that read it in their code page show right.
    for (const auto& [field, bytes] : info_) {
        const std::size_t i = *Id3Index(field);
        if (id3_.fields[i].present || songtidy::utf::IsValidUtf8(bytes))
            continue;
        if (const std::optional<std::u16string> text = read(bytes)) {
            set_[i] = *text;
            id3_.fields[i] = {true, *text, false, ""};
            changed = true;
        }
    }
    return changed;
}

bool TIDriff::RenderRegions(int fd, songtidy::io::TagRegions& regions) {
    UseInfoBytes();
    const bool edits = std::any_of(set_.begin(), set_.end(), [](const auto& t) { return t; });
    if (!edits && !rewrite_ && infoSet_.empty() && !newPictures_) {
        regions = {};
        return true;
    }
    // A file the audio check would refuse is refused before TagLib sees it: on some of them its
    // save writes nothing and says it saved.
    const std::int64_t size = songtidy::io::FileSize(fd);
    if (size < 0)
        return false;
    if (!AudioOf(songtidy::tags::FileView(fd, static_cast<std::uint64_t>(size))))
        throw EDamagedFile();
    // A tag keeps its version; a new one is v2.3, which every player reads.
    const TagLib::ID3v2::Version version = version_ == 4 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3;
    return songtidy::tags::RenderWhole(
        fd,
        [&](TagLib::IOStream& stream) {
            if (aiff_) {
                TagLib::RIFF::AIFF::File aiff(&stream, false);
                if (!aiff.isValid())
                    return false;
                songtidy::id3v2::SetTexts(*aiff.tag(), set_, rewrite_);
                if (newPictures_)
                    songtidy::id3v2::SetPictures(*aiff.tag(), *newPictures_);
                return aiff.save(version) && ReadsBack(stream);
            }
            TagLib::RIFF::WAV::File wav(&stream, false);
            if (!wav.isValid())
                return false;
            songtidy::id3v2::SetTexts(*wav.ID3v2Tag(), set_, rewrite_);
            if (newPictures_)
                songtidy::id3v2::SetPictures(*wav.ID3v2Tag(), *newPictures_);
            int tags = TagLib::RIFF::WAV::File::ID3v2;
            if (!infoSet_.empty()) {
                for (const auto& [field, bytes] : infoSet_)
                    if (bytes.empty())
                        wav.InfoTag()->removeField(InfoId(field));
                    else
                        wav.InfoTag()->setFieldText(InfoId(field),
                                                    TagLib::String(bytes, TagLib::String::Latin1));
                tags |= TagLib::RIFF::WAV::File::Info;
            }
            return wav.save(static_cast<TagLib::RIFF::WAV::File::TagTypes>(tags),
                            TagLib::File::StripNone, version) &&
                   ReadsBack(stream);
        },
        regions);
}

bool TIDriff::ReadsBack(TagLib::IOStream& stream) const {
    // The saved file, read again as the next read will: a tag TagLib misread (one claiming more
    // than its chunk holds) it may save where its texts are not found again.
    songtidy::id3v2::TagTexts now;
    stream.seek(0); // TagLib reads a RIFF file from where the stream stands
    std::optional<TagLib::RIFF::WAV::File> wav;
    std::optional<TagLib::RIFF::AIFF::File> aiff;
    TagLib::ID3v2::Tag* tag = nullptr;
    if (aiff_) {
        aiff.emplace(&stream, false);
        if (aiff->isValid() && aiff->hasID3v2Tag())
            tag = aiff->tag();
    } else {
        wav.emplace(&stream, false);
        if (wav->isValid() && wav->hasID3v2Tag())
            tag = wav->ID3v2Tag();
    }
    if (tag != nullptr)
        now = songtidy::id3v2::TextsOf(*tag);
    for (std::size_t i = 0; i < kId3v2Fields; ++i) {
        const TID3v2::Text &want = id3_.fields[i], &got = now.fields[i];
        // A genre given as its number reads back as its name.
        const bool named = i == static_cast<std::size_t>(Id3v2Field::Genre) && set_[i];
        if (want.present != got.present || (want.present && !named && want.text != got.text))
            throw EBadId3v2();
    }
    return true;
}

std::optional<songtidy::tags::AudioLayout>
TIDriff::AudioOf(const songtidy::tags::FileView& view) const {
    // RIFF counts in little-endian numbers, AIFF (an IFF file) in big-endian ones; chunks are
    // padded to an even size.
    const bool big = aiff_;
    if (!view.Matches(0, big ? "FORM" : "RIFF") ||
        !(big ? view.Matches(8, "AIFF") || view.Matches(8, "AIFC") : view.Matches(8, "WAVE")))
        return std::nullopt;
    const std::string_view format = big ? "COMM" : "fmt ", audio = big ? "SSND" : "data";
    // The container must be the whole file, and each chunk inside it: TagLib saves a tag where
    // its own reading of such a file would not find it again (after the container's end, or
    // inside an audio chunk that claims more than there is), and players read no further than
    // the container says. A file cut short or with bytes after its end is saved by no one.
    const std::optional<std::uint32_t> container = big ? view.U32BE(4) : view.U32LE(4);
    if (!container)
        return std::nullopt;
    const std::uint64_t end = 8 + std::uint64_t{*container};
    if (view.Size() != end && view.Size() != end + 1) // a last pad byte left uncounted
        return std::nullopt;
    songtidy::tags::AudioLayout layout;
    bool found = false;
    std::uint64_t at = 12;
    for (std::size_t count = 0; at + 8 <= end; ++count) {
        const std::optional<std::uint32_t> size = big ? view.U32BE(at + 4) : view.U32LE(at + 4);
        char id[4];
        if (!size || count > kMaxChunks || !view.Read(at, id, 4))
            return std::nullopt;
        // TagLib stops at a chunk whose name is not four printable characters, and a save would
        // put the tag where its own reading never finds it again: such a file is left alone.
        for (char c : id)
            if (c < ' ' || c > '~')
                return std::nullopt;
        const std::uint64_t from = at + 8, to = from + *size;
        if (to > end)
            return std::nullopt;
        if (view.Matches(at, audio)) {
            layout.Add(from, to);
            found = true;
        } else if (view.Matches(at, format)) {
            // What the audio means (channels, rate, sample size) is part of it.
            std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(*size, 64)), '\0');
            if (!view.Read(from, bytes.data(), bytes.size()))
                return std::nullopt;
            layout.Hash(*size);
            for (char c : bytes)
                layout.Hash(static_cast<unsigned char>(c));
        }
        at = to + (*size & 1);
    }
    if (!found)
        return std::nullopt;
    return layout;
}
