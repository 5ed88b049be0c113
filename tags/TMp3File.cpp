#include "TMp3File.h"

#include "Id3v2Frames.h"
#include "SongFormat.h"
#include "Utf.h"

#include <algorithm>
#include <cerrno>

using songtidy::tags::Field;

namespace {

struct TrailerField {
    Field field;
    const char* key; // as a repair names it
    std::string TIDmp3::*text;
    void (TIDmp3::*set)(std::string_view);
    std::size_t limit; // bytes
};

constexpr TrailerField kTrailerFields[] = {
    {Field::Title, "title", &TIDmp3::Title, &TIDmp3::SetTitle, 30},
    {Field::Artist, "artist", &TIDmp3::Artist, &TIDmp3::SetArtist, 30},
    {Field::Album, "album", &TIDmp3::Album, &TIDmp3::SetAlbum, 30},
    {Field::Year, "year", &TIDmp3::Year, &TIDmp3::SetYear, 4},
    {Field::Comment, "comment", &TIDmp3::Comment, &TIDmp3::SetComment, 30},
};

const TrailerField* TrailerFieldOf(Field field) {
    for (const TrailerField& f : kTrailerFields)
        if (f.field == field)
            return &f;
    return nullptr;
}

std::string_view UpToNul(const std::string& bytes) {
    return std::string_view(bytes.data(), std::min(bytes.size(), bytes.find('\0')));
}

std::u16string Ascii(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

std::u16string GenreName(std::uint8_t id) {
    return id < GenreNames.size() ? Ascii(GenreNames[id]) : std::u16string();
}

// Without the collection's code page (a caller that gave none): Latin-1, cut to the limit.
std::string Latin1Bytes(std::u16string_view text, std::size_t limit) {
    std::string bytes;
    for (char16_t c : text)
        if (bytes.size() < limit)
            bytes.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
    return bytes;
}

} // namespace

bool TIDmp3File::ReadFromOpenFile(int fd, const struct stat& st) {
    LastError = 0;
    set_ = {};
    trailerSet_ = false;
    rewrite_ = {};
    newTag_ = false;
    dropTrailer_ = false;
    pictures_.reset();
    id3v2_.Reset();
    // An MP3 may start with anything, but not with another format's signature: such a file is
    // no MP3, and no MP3 tag is ever written into it.
    if (const songtidy::tags::Format actual = songtidy::tags::FormatOfFile(fd);
        actual != songtidy::tags::Format::Unknown && actual != songtidy::tags::Format::Mp3) {
        trailer_.Reset();
        return false;
    }
    // One open for both tags; most files of an old collection have no ID3v2 tag, and the
    // trailer's read says so.
    if (!trailer_.ReadFromOpenFile(fd, st)) {
        LastError = trailer_.LastError;
        return false;
    }
    if (trailer_.StartsWithId3v2 &&
        !id3v2_.ReadFromOpenFile(fd, static_cast<std::uint64_t>(st.st_size))) {
        LastError = id3v2_.LastError;
        return false;
    }
    return true;
}

std::vector<songtidy::tags::TagSlot> TIDmp3File::Slots() const {
    std::vector<songtidy::tags::TagSlot> slots(2);
    if (id3v2_.HasTag)
        slots[kId3v2Slot].kind = "ID3v2." + std::to_string(id3v2_.MajorVersion);
    slots[kId3v2Slot].latin1Frames = slots[kId3v2Slot].latin1 = true;
    if (trailer_.HasTag)
        slots[kTrailerSlot].kind = "ID3v1";
    slots[kTrailerSlot].latin1 = true;
    // Beside an ID3v2 tag, which players read first and which holds Unicode, the trailer is
    // left as it is: it can hold nothing better.
    slots[kTrailerSlot].repaired = !id3v2_.HasTag;
    return slots;
}

std::string TIDmp3File::Kinds() const {
    return songtidy::tags::KindsOf(Slots());
}

std::size_t TIDmp3File::ByteLimit(Field field) const {
    const TrailerField* f = TrailerFieldOf(field);
    return f != nullptr ? f->limit : 0;
}

bool TIDmp3File::Holds(Field field) const {
    if (songtidy::tags::Index(field) < songtidy::tags::kRowFieldCount)
        return true;
    // Only an ID3v2 tag holds the others: a file without one holds them when a save adds one.
    return id3v2_.HasTag || choices_.addId3v2;
}

std::optional<songtidy::tags::StoredText> TIDmp3File::Get(Field field) const {
    if (std::optional<songtidy::tags::StoredText> stored = GetIn(field, kId3v2Slot))
        return stored;
    return GetIn(field, kTrailerSlot);
}

std::optional<songtidy::tags::StoredText> TIDmp3File::GetIn(Field field, std::size_t slot) const {
    if (slot == kId3v2Slot) {
        const TID3v2::Text& frame = id3v2_.Field(field);
        if (!frame.present)
            return std::nullopt;
        songtidy::tags::StoredText stored{frame.text, {}, kId3v2Slot};
        if (frame.latin1 && !songtidy::utf::IsPlainAscii(frame.bytes))
            stored.undeclared = frame.bytes;
        return stored;
    }
    if (slot != kTrailerSlot)
        return std::nullopt;
    if (const TrailerField* f = TrailerFieldOf(field)) {
        const std::string_view bytes = UpToNul(trailer_.*(f->text));
        if (!Trailer() || bytes.empty())
            return std::nullopt;
        songtidy::tags::StoredText stored{songtidy::utf::FromLatin1(bytes), {}, kTrailerSlot};
        if (!songtidy::utf::IsPlainAscii(bytes))
            stored.undeclared = std::string(bytes);
        return stored;
    }
    if (field == Field::Track) // "0" for none, as the trailer's byte says
        return songtidy::tags::StoredText{Ascii(std::to_string(trailer_.Track)), {}, kTrailerSlot};
    if (field == Field::Genre && trailer_.GenreID < GenreNames.size())
        return songtidy::tags::StoredText{GenreName(trailer_.GenreID), {}, kTrailerSlot};
    return std::nullopt;
}

bool TIDmp3File::DropSecondTag() {
    dropTrailer_ = id3v2_.HasTag && trailer_.HasTag;
    return dropTrailer_;
}

bool TIDmp3File::Trailer() const {
    // A file that carries an ID3v2 tag and no trailer keeps having none unless the user asks
    // for one: a trailer of only a save's fields would show players that read it a half-empty
    // tag.
    return trailer_.HasTag || (trailerSet_ && (!id3v2_.HasTag || choices_.addId3v1));
}

int TIDmp3File::GenreEntry() const {
    if (const TID3v2::Text& frame = id3v2_.Field(Id3v2Field::Genre); frame.present) {
        const std::uint8_t id = Id3v1Genre(frame.text);
        return id < GenreNames.size() ? id + 1 : (frame.text.empty() ? 0 : -1);
    }
    return trailer_.GenreID < GenreNames.size() ? trailer_.GenreID + 1 : 0;
}

void TIDmp3File::Set(Field field, std::u16string_view text) {
    set_[Index(field)] = std::u16string(text);
    // The file shows what the save will write: the tag's new frame where it has or gets a tag,
    // else the trailer's bytes.
    if (id3v2_.HasTag || choices_.addId3v2)
        id3v2_.Fields[Index(field)] = {!text.empty(), std::u16string(text), false, ""};
    if (const TrailerField* f = TrailerFieldOf(field)) {
        (trailer_.*(f->set))(bytesOf_ ? bytesOf_(text, f->limit) : Latin1Bytes(text, f->limit));
        trailerSet_ = true;
    } else if (field == Field::Track) {
        trailer_.SetTrack(Id3v1Track(text));
        trailerSet_ = true;
    } else if (field == Field::Genre) {
        trailer_.SetGenreID(Id3v1Genre(text));
        trailerSet_ = true;
    }
}

std::vector<songtidy::tags::UndeclaredText> TIDmp3File::Undeclared() const {
    std::vector<songtidy::tags::UndeclaredText> out;
    for (const TID3v2::Latin1Frame& frame : id3v2_.Latin1Texts)
        out.push_back({frame.id, frame.bytes, kId3v2Slot});
    if (trailer_.HasTag)
        for (const TrailerField& f : kTrailerFields)
            if (const std::string_view bytes = UpToNul(trailer_.*(f.text));
                !songtidy::utf::IsPlainAscii(bytes))
                out.push_back({f.key, std::string(bytes), kTrailerSlot});
    return out;
}

bool TIDmp3File::Reencode(
    const std::function<std::optional<std::u16string>(std::string_view)>& read) {
    if (id3v2_.HasTag) {
        // The tag's frames marked Latin-1 are written again as Unicode.
        const bool any = std::any_of(
            id3v2_.Latin1Texts.begin(), id3v2_.Latin1Texts.end(),
            [&read](const TID3v2::Latin1Frame& f) { return read(f.bytes).has_value(); });
        if (any)
            rewrite_ = read;
        return any;
    }
    if (!trailer_.HasTag)
        return false;
    // Only a trailer: its texts go into a new ID3v2.3 tag as Unicode, all of them or none.
    TID3v2::Texts texts;
    bool any = false;
    for (const TrailerField& f : kTrailerFields) {
        const std::string_view bytes = UpToNul(trailer_.*(f.text));
        std::optional<std::u16string> text = read(bytes);
        if (!text)
            return false;
        any = any || !songtidy::utf::IsPlainAscii(bytes);
        if (!text->empty())
            texts[Index(f.field)] = std::move(*text);
    }
    if (!any)
        return false;
    if (trailer_.Track != 0)
        texts[Index(Id3v2Field::Track)] = Ascii(std::to_string(trailer_.Track));
    if (trailer_.GenreID < GenreNames.size())
        texts[Index(Id3v2Field::Genre)] = GenreName(trailer_.GenreID);
    set_ = std::move(texts);
    newTag_ = true;
    return true;
}

std::string TIDmp3File::RepairAdds() const {
    return !id3v2_.HasTag && trailer_.HasTag ? "ID3v2.3" : "";
}

bool TIDmp3File::RenderRegions(int fd, songtidy::io::TagRegions& regions) {
    regions = {};
    const bool edits = std::any_of(set_.begin(), set_.end(), [](const auto& t) { return t; });
    if (!edits && !trailerSet_ && !rewrite_ && !dropTrailer_ && !pictures_)
        return true;
    const std::uint64_t size = trailer_.ReadState.size;
    // A malformed ID3v2 tag raises here, before anything is written: the whole file stays as
    // it was, trailer included.
    id3v2_.Render(fd, size, set_, choices_.addId3v2 || newTag_, regions, rewrite_,
                  pictures_ ? &*pictures_ : nullptr);
    // A repair of the ID3v2 tag alone leaves the trailer as it is.
    const bool trailer = dropTrailer_ || (trailerSet_ && Trailer());
    if (!trailer)
        return true;
    if (trailer_.HasTag) {
        // A trailer inside the ID3v2 tag's room: no save can write both.
        if (regions.oldHead.size() + 128 > size)
            throw EDamagedFile();
        regions.oldTail.resize(128);
        if (!songtidy::io::ReadAt(fd, size - 128, regions.oldTail.data(), 128)) {
            LastError = errno != 0 ? errno : EIO;
            return false;
        }
    }
    if (dropTrailer_) {
        regions.tail.clear(); // the file ends where the audio does
        return true;
    }
    regions.tail = trailer_.RenderTrailer();
    return true;
}

std::optional<songtidy::tags::AudioLayout>
TIDmp3File::AudioOf(const songtidy::tags::FileView& view) const {
    // The frames lie between the ID3v2 tag and the trailer.
    std::uint64_t from = 0, to = view.Size();
    if (view.Matches(0, "ID3")) {
        unsigned char header[10];
        if (!view.Read(0, header, sizeof header))
            return std::nullopt;
        const std::optional<std::uint64_t> tag = songtidy::id3v2::TagSize(header);
        if (!tag || *tag > to)
            return std::nullopt;
        from = *tag;
    }
    if (to >= from + 128 && view.Matches(to - 128, "TAG"))
        to -= 128;
    songtidy::tags::AudioLayout layout;
    layout.Add(from, to);
    return layout;
}
