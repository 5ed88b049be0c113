/*
 * Parses a Vorbis comment into a vendor string and a list of raw entries, edits that list, and
 * writes it back in the same layout. Fields are found by key through KeysOf and SameKey, and an
 * entry's key and value are cut from its bytes at each use, so entries that nobody edits are
 * rendered byte for byte. Text that is not UTF-8 is handed out as bytes until Reencode replaces
 * it. Pictures live in the same list, as base64 entries under their own keys.
 */
#include "VorbisComment.h"

#include "TagErrors.h"
#include "Utf.h"

#include <algorithm>
#include <cstdint>

namespace songtidy::tags {

namespace {

// The key a field is written under, and another that players read for it.
struct Keys {
    std::string_view write, alsoRead;
};

Keys KeysOf(Field field) {
    switch (field) {
    case Field::Title:
        return {"TITLE", {}};
    case Field::Artist:
        return {"ARTIST", {}};
    case Field::Album:
        return {"ALBUM", {}};
    case Field::Year:
        return {"DATE", "YEAR"};
    case Field::Comment:
        return {"COMMENT", "DESCRIPTION"};
    case Field::Track:
        return {"TRACKNUMBER", {}};
    case Field::Genre:
        return {"GENRE", {}};
    case Field::Composer:
        return {"COMPOSER", {}};
    case Field::Copyright:
        return {"COPYRIGHT", {}};
    case Field::Lyrics:
        return {"LYRICS", "UNSYNCEDLYRICS"};
    case Field::AlbumArtist:
        return {"ALBUMARTIST", "ALBUM ARTIST"};
    case Field::Disc:
        return {"DISCNUMBER", {}};
    default:
        break;
    }
    // An empty `write` marks a field this format does not keep: Holds answers false, Find finds
    // nothing and Set does nothing.
    return {};
}

bool SameKey(std::string_view a, std::string_view b) {
    // An empty `b` stands for "no second key". Without this test, an entry such as "=x", whose key
    // is empty, would match each field that lacks one.
    return !b.empty() && utf::EqualIgnoringAsciiCase(a, b);
}

// Bounded little-endian reads over the comment's bytes.
struct Reader {
    std::string_view bytes;
    std::size_t at = 0;
    std::uint32_t U32() {
        // `at` never passes the end, so the subtraction can't wrap, whereas `at + n` with a length
        // taken from the file might.
        if (bytes.size() - at < 4)
            throw EReadError();
        std::uint32_t v = 0;
        // Goes from the last byte to the first, as the lowest comes first in the file: 05 01 00 00
        // reads as 0x105.
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
        at += 4;
        return v;
    }
    std::string Bytes(std::uint32_t n) {
        if (bytes.size() - at < n)
            throw EReadError();
        std::string out(bytes.substr(at, n));
        at += n;
        return out;
    }
};

void PutU32(std::string& out, std::size_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

} // namespace

// The view points into `entry`, so it must not be used after the entry is changed or destroyed.
// Without a "=", find gives npos and substr keeps the whole entry.
std::string_view VorbisComment::Comment::Key() const {
    return std::string_view(entry).substr(0, entry.find('='));
}

std::string_view VorbisComment::Comment::Value() const {
    const std::size_t equals = entry.find('=');
    return equals == std::string::npos ? std::string_view()
                                       : std::string_view(entry).substr(equals + 1);
}

std::size_t VorbisComment::Parse(std::string_view bytes) {
    // The old contents go first, so when a read raises, the object holds only what was read up to
    // then.
    Vendor.clear();
    Comments.clear();
    Reader r{bytes};
    Vendor = r.Bytes(r.U32());
    const std::uint32_t count = r.U32();
    // Each entry takes at least its 4-byte length: a count past that is a lie.
    if (count > (bytes.size() - r.at) / 4)
        throw EReadError();
    // The check above also bounds this allocation: with 12 bytes left, a count over 3 has already
    // been refused.
    Comments.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        Comments.push_back({r.Bytes(r.U32())});
    return r.at;
}

std::string VorbisComment::Render() const {
    std::string out;
    PutU32(out, Vendor.size());
    out += Vendor;
    PutU32(out, Comments.size());
    for (const Comment& c : Comments) {
        PutU32(out, c.entry.size());
        out += c.entry;
    }
    return out;
}

bool VorbisComment::Holds(Field field) {
    return !KeysOf(field).write.empty();
}

const VorbisComment::Comment* VorbisComment::Find(Field field) const {
    const Keys keys = KeysOf(field);
    // The keys are the outer loop, so the key we write wins wherever it stands: with YEAR=1999
    // before DATE=2001, the answer is the DATE entry.
    for (std::string_view key : {keys.write, keys.alsoRead})
        for (const Comment& comment : Comments)
            if (SameKey(comment.Key(), key))
                return &comment;
    return nullptr;
}

std::optional<StoredText> VorbisComment::Get(Field field) const {
    const Comment* comment = Find(field);
    if (comment == nullptr)
        return std::nullopt;
    // The value goes out as raw bytes with an empty text, so the caller can tell it from a field
    // that is present but empty.
    if (!utf::IsValidUtf8(comment->Value()))
        return StoredText{{}, std::string(comment->Value())};
    return StoredText{utf::FromUtf8(comment->Value()), {}};
}

void VorbisComment::Set(Field field, std::string_view utf8) {
    const Keys keys = KeysOf(field);
    if (keys.write.empty())
        return;
    // end() means "no entry found yet". Nothing is erased before `place` is set, and later
    // erasures lie behind it, so the iterator stays valid.
    auto place = Comments.end();
    for (auto it = Comments.begin(); it != Comments.end();) {
        if (SameKey(it->Key(), keys.write) || SameKey(it->Key(), keys.alsoRead)) {
            if (place == Comments.end()) {
                // The first match under either key keeps its position, and later ones are erased:
                // YEAR, ARTIST, DATE becomes DATE, ARTIST when the year is set.
                place = it;
                ++it;
            } else {
                it = Comments.erase(it);
            }
        } else {
            ++it;
        }
    }
    std::string entry = std::string(keys.write) + "=" + std::string(utf8);
    if (place == Comments.end()) {
        if (!utf8.empty())
            Comments.push_back({std::move(entry)});
    } else if (utf8.empty()) {
        Comments.erase(place);
    } else {
        place->entry = std::move(entry);
    }
}

std::vector<Picture> VorbisComment::Pictures() const {
    std::vector<Picture> out;
    std::string coverMime;
    // A pass of its own, because the MIME entry may come after the image it describes. The last
    // one found serves each COVERART entry.
    for (const Comment& c : Comments)
        if (utf::EqualIgnoringAsciiCase(c.Key(), "COVERARTMIME"))
            coverMime = c.Value();
    for (const Comment& c : Comments) {
        const std::string_view key = c.Key();
        if (utf::EqualIgnoringAsciiCase(key, "METADATA_BLOCK_PICTURE")) {
            if (std::optional<std::string> bytes = Base64Decode(c.Value()))
                if (std::optional<Picture> picture = ParseFlacPicture(*bytes))
                    out.push_back(std::move(*picture));
        } else if (utf::EqualIgnoringAsciiCase(key, "COVERART")) {
            if (std::optional<std::string> bytes = Base64Decode(c.Value()))
                out.push_back({static_cast<std::uint32_t>(PictureType::Front),
                               coverMime,
                               {},
                               std::move(*bytes)});
        }
    }
    return out;
}

void VorbisComment::SetPictures(const std::vector<Picture>& pictures) {
    auto isPicture = [](std::string_view key) {
        return utf::EqualIgnoringAsciiCase(key, "METADATA_BLOCK_PICTURE") ||
               utf::EqualIgnoringAsciiCase(key, "COVERART") ||
               utf::EqualIgnoringAsciiCase(key, "COVERARTMIME");
    };
    // COVERART entries are not kept, so a picture that came from one is written anew in the FLAC
    // structure.
    std::vector<Comment> kept; // METADATA_BLOCK_PICTURE entries as they were
    std::optional<std::size_t> place;
    for (std::size_t i = 0; i < Comments.size();) {
        if (!isPicture(Comments[i].Key())) {
            ++i;
            continue;
        }
        if (utf::EqualIgnoringAsciiCase(Comments[i].Key(), "METADATA_BLOCK_PICTURE"))
            kept.push_back(Comments[i]);
        // Remembers only the first index. The entries before it are no pictures and stay, so it
        // still fits once the loop has erased the rest. `i` stands still after an erase because
        // the next entry moves into its place.
        place = place.value_or(i);
        Comments.erase(Comments.begin() + static_cast<std::ptrdiff_t>(i));
    }
    std::vector<Comment> entries;
    for (const Picture& picture : pictures) {
        // Compares decoded pictures rather than base64 text, so an entry whose picture is equal in
        // its parts keeps its own bytes.
        auto same = std::find_if(kept.begin(), kept.end(), [&picture](const Comment& c) {
            const std::optional<std::string> bytes = Base64Decode(c.Value());
            const std::optional<Picture> read = bytes ? ParseFlacPicture(*bytes) : std::nullopt;
            return read && *read == picture;
        });
        if (same != kept.end()) {
            entries.push_back(*same);
            // Each kept entry is used once: two equal pictures in the list take two entries, if
            // the file had two.
            kept.erase(same);
        } else {
            // Players read the entry as a FLAC picture block, whose length has 24 bits.
            const std::string block = RenderFlacPicture(picture);
            if (block.size() > 0xFFFFFF)
                throw EPictureTooLarge();
            entries.push_back({"METADATA_BLOCK_PICTURE=" + Base64Encode(block)});
        }
    }
    Comments.insert(Comments.begin() + static_cast<std::ptrdiff_t>(place.value_or(Comments.size())),
                    entries.begin(), entries.end());
}

std::vector<UndeclaredText> VorbisComment::Undeclared() const {
    std::vector<UndeclaredText> texts;
    for (const Comment& comment : Comments)
        if (!utf::IsValidUtf8(comment.Value()))
            texts.push_back({std::string(comment.Key()), std::string(comment.Value())});
    return texts;
}

bool VorbisComment::Reencode(
    const std::function<std::optional<std::u16string>(std::string_view)>& read) {
    bool any = false;
    // An entry without "=" has an empty value, which is valid UTF-8, so it is never rewritten here
    // and gains no "=".
    for (Comment& comment : Comments)
        if (!utf::IsValidUtf8(comment.Value()))
            if (std::optional<std::u16string> text = read(comment.Value())) {
                // The right side is built in full before it is assigned, which matters because
                // Key() is a view into the very entry being replaced.
                comment.entry = std::string(comment.Key()) + "=" + utf::ToUtf8(*text);
                any = true;
            }
    return any;
}

} // namespace songtidy::tags
