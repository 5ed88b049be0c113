/*
 * Reads, edits and renders the APE tag at the end of a file, ahead of an ID3v1 trailer if there is
 * one. ReadFromOpenFile finds the tag's bounds and fills Items; Get, Set, Reencode and SetPictures
 * work on Items alone, and RenderRegions turns them into the file's new tail. It relies on size_,
 * tagStart_ and trailer_ from the last read, so a read must come before it. AudioOf finds the
 * bounds on its own from a FileView, without the object's state, and its tests must change
 * together with those of ReadFromOpenFile.
 */
#include "TApeTag.h"

#include "ByteReader.h"
#include "Utf.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>

using songtidy::io::ByteReader;
using songtidy::tags::Field;

namespace {

constexpr std::uint64_t kFooter = 32, kTrailer = 128;
constexpr std::uint32_t kHasHeader = 1u << 31, kIsHeader = 1u << 29;
// The smallest item: its two numbers, a key of two characters and the key's end.
constexpr std::uint64_t kSmallestItem = 11;

// A field without a key here gets an empty view, by which Holds says no, Set does nothing and
// SameKey matches no item.
std::string_view KeyOf(Field field) {
    switch (field) {
    case Field::Title:
        return "Title";
    case Field::Artist:
        return "Artist";
    case Field::Album:
        return "Album";
    case Field::Year:
        return "Year";
    case Field::Comment:
        return "Comment";
    case Field::Track:
        return "Track";
    case Field::Genre:
        return "Genre";
    case Field::Composer:
        return "Composer";
    case Field::Copyright:
        return "Copyright";
    case Field::Lyrics:
        return "Lyrics";
    case Field::AlbumArtist:
        return "Album Artist";
    case Field::Disc:
        return "Disc";
    default:
        break;
    }
    return {};
}

bool SameKey(std::string_view a, std::string_view b) {
    return !b.empty() && songtidy::utf::EqualIgnoringAsciiCase(a, b);
}

// Writes the header as well as the footer, which differ only in their flags. The version is 2000
// whatever was read, so an APEv1 tag is written back as APEv2. The name and the four numbers take
// 24 bytes; zeros fill the rest of the 32.
void PutFooter(std::string& out, std::uint32_t size, std::uint32_t count, std::uint32_t flags) {
    std::vector<std::uint8_t> bytes = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
    songtidy::io::PutU32(bytes, 2000);
    songtidy::io::PutU32(bytes, size);
    songtidy::io::PutU32(bytes, count);
    songtidy::io::PutU32(bytes, flags);
    bytes.resize(kFooter, 0);
    out.append(bytes.begin(), bytes.end());
}

} // namespace

TIDape::TIDape() {
    Reset();
}

void TIDape::Reset() {
    HasTag = false;
    Items.clear();
    LastError = 0;
    ReadState = {};
    tagStart_ = size_ = 0;
    trailer_ = false;
    version_ = 0;
}

std::string TIDape::Kinds() const {
    std::string kinds = HasTag ? (version_ == 1000 ? "APEv1" : "APEv2") : "";
    if (trailer_)
        kinds += kinds.empty() ? "ID3v1" : " + ID3v1";
    return kinds;
}

std::vector<songtidy::tags::TagSlot> TIDape::Slots() const {
    songtidy::tags::TagSlot slot{Kinds()};
    // APEv1 left the encoding of its texts open; APEv2 says UTF-8.
    slot.utf8 = version_ != 1000;
    return {slot};
}

// Returns true also for a file with no tag. False with LastError 0 means a file that is not of
// this kind, which Reason::OfErrno tells from a system error. A tag with impossible numbers raises
// EReadError and leaves HasTag false, as that is set only after the last item.
bool TIDape::ReadFromOpenFile(int fd, const struct stat& st) {
    Reset();
    if (!S_ISREG(st.st_mode)) {
        LastError = kNotRegularFile;
        return false;
    }
    ReadState = songtidy::io::StateFrom(st);
    size_ = static_cast<std::uint64_t>(st.st_size);
    char magic[4] = {};
    if (size_ < 4 || !songtidy::io::ReadAt(fd, 0, magic, 4)) {
        LastError = size_ < 4 ? 0 : errno;
        return false;
    }
    if (std::memcmp(magic, "MAC ", 4) != 0 && std::memcmp(magic, "wvpk", 4) != 0)
        return false;
    // A tag that ends the file comes first: an APEv2 tag of 131 bytes with a header has its
    // header's "TAG" exactly where an ID3v1 trailer would start.
    char tag[8] = {};
    const bool apeLast = size_ >= 4 + kFooter &&
                         songtidy::io::ReadAt(fd, size_ - kFooter, tag, 8) &&
                         std::memcmp(tag, "APETAGEX", 8) == 0;
    trailer_ = !apeLast && size_ >= kTrailer + 4 &&
               songtidy::io::ReadAt(fd, size_ - kTrailer, tag, 3) &&
               std::memcmp(tag, "TAG", 3) == 0;
    const std::uint64_t end = size_ - (trailer_ ? kTrailer : 0);
    // Set before the returns below: a file with no APE tag gets its new one here, ahead of the
    // trailer.
    tagStart_ = end;
    if (end < 4 + kFooter)
        return true;
    ByteReader footer(fd, end - kFooter, end, kFooter);
    if (footer.Array<8>() != std::array<std::uint8_t, 8>{'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'})
        return true;
    version_ = static_cast<int>(footer.U32());
    const std::uint64_t tagSize = footer.U32(); // items and footer
    const std::uint32_t count = footer.U32();
    const std::uint32_t flags = footer.U32();
    // The stated size leaves the header out, so it is added here, and only from version 2000 on is
    // there one. With 100 bytes of items the size is 132 and the whole tag 164.
    const std::uint64_t header = (flags & kHasHeader) != 0 && version_ >= 2000 ? kFooter : 0;
    // `end` is at least 36 here, so `end - 4` cannot wrap, nor can the 64-bit sum. The tag may
    // reach down to the file's first four bytes but not into them.
    if (tagSize < kFooter || tagSize + header > end - 4 || (flags & kIsHeader) != 0)
        throw EReadError();
    tagStart_ = end - tagSize - header;
    ByteReader items(fd, end - tagSize, end - kFooter);
    // Checked before the reserve, so a false count cannot ask for much memory: 100 bytes of items
    // allow a count of 9 at most.
    if (count > items.remaining() / kSmallestItem)
        throw EReadError();
    Items.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        Item item;
        const std::uint32_t length = items.U32();
        item.flags = items.U32();
        for (;;) {
            const char c = static_cast<char>(items.U8());
            if (c == '\0')
                break;
            // Where char is signed, bytes from 0x80 on are negative and fail the first test; where
            // it is not, the second catches them.
            if (c < 0x20 || c > 0x7E || item.key.size() == 255)
                throw EReadError(); // keys are printable ASCII, at most 255 of them
            item.key.push_back(c);
        }
        if (item.key.size() < 2 || length > items.remaining())
            throw EReadError();
        const std::vector<std::uint8_t> value = items.Bytes(length);
        item.value.assign(value.begin(), value.end());
        Items.push_back(std::move(item));
    }
    HasTag = true;
    return true;
}

bool TIDape::Holds(Field field) const {
    return !KeyOf(field).empty();
}

// The first text item with the field's key answers. A value that is no valid UTF-8 is handed over
// undecoded, as bytes in the second member.
std::optional<songtidy::tags::StoredText> TIDape::Get(Field field) const {
    for (const Item& item : Items)
        if (item.IsText() && SameKey(item.key, KeyOf(field))) {
            if (!songtidy::utf::IsValidUtf8(item.value))
                return songtidy::tags::StoredText{{}, item.value};
            return songtidy::tags::StoredText{songtidy::utf::FromUtf8(item.value), {}};
        }
    return std::nullopt;
}

void TIDape::Set(Field field, std::u16string_view text) {
    const std::string_view key = KeyOf(field);
    if (key.empty())
        return;
    // Keeps the first item of the key where it stands and erases later ones. Erasing starts only
    // after `place` is set and happens behind it, so `place` stays valid.
    auto place = Items.end();
    for (auto it = Items.begin(); it != Items.end();) {
        if (!SameKey(it->key, key)) {
            ++it;
        } else if (place == Items.end()) {
            place = it++;
        } else {
            it = Items.erase(it);
        }
    }
    if (text.empty()) {
        if (place != Items.end())
            Items.erase(place);
        return;
    }
    if (place == Items.end())
        place = Items.insert(Items.end(), Item{std::string(key), 0, {}});
    // Bits 1 and 2 hold the item's kind, 0 for text; an item that was binary (2) becomes text, and
    // its other flags stay.
    place->flags &= ~std::uint32_t{6}; // a text item
    place->value = songtidy::utf::ToUtf8(text);
}

std::vector<songtidy::tags::UndeclaredText> TIDape::Undeclared() const {
    std::vector<songtidy::tags::UndeclaredText> texts;
    for (const Item& item : Items)
        if (item.IsText() && !songtidy::utf::IsValidUtf8(item.value))
            texts.push_back({item.key, item.value});
    return texts;
}

// An item for which `read` gives nothing keeps its bytes. True if at least one item was rewritten.
bool TIDape::Reencode(const std::function<std::optional<std::u16string>(std::string_view)>& read) {
    bool any = false;
    for (Item& item : Items)
        if (item.IsText() && !songtidy::utf::IsValidUtf8(item.value))
            if (std::optional<std::u16string> text = read(item.value)) {
                item.value = songtidy::utf::ToUtf8(*text);
                any = true;
            }
    return any;
}

bool TIDape::RenderRegions(int fd, songtidy::io::TagRegions& regions) {
    regions = {};
    regions.oldTail.resize(static_cast<std::size_t>(size_ - tagStart_));
    if (!songtidy::io::ReadAt(fd, tagStart_, regions.oldTail.data(), regions.oldTail.size())) {
        // A read that ends early may leave errno at 0, which would pass for a file of the wrong
        // kind, so EIO stands in.
        LastError = errno != 0 ? errno : EIO;
        return false;
    }
    std::string items;
    for (const Item& item : Items) {
        std::vector<std::uint8_t> numbers;
        songtidy::io::PutU32(numbers, static_cast<std::uint32_t>(item.value.size()));
        songtidy::io::PutU32(numbers, item.flags);
        items.append(numbers.begin(), numbers.end());
        items += item.key;
        items.push_back('\0');
        items += item.value;
    }
    // The tag states its size in 32 bits, footer included. This also covers the lengths cast
    // above: a value too long for its own number makes the sum too large as well.
    if (items.size() + kFooter > 0xFFFFFFFFu)
        throw EWriteError();
    std::string& tail = regions.tail;
    if (!Items.empty()) {
        const auto size = static_cast<std::uint32_t>(items.size() + kFooter);
        const auto count = static_cast<std::uint32_t>(Items.size());
        PutFooter(tail, size, count, kHasHeader | kIsHeader);
        tail += items;
        PutFooter(tail, size, count, kHasHeader);
    }
    if (trailer_)
        tail.append(regions.oldTail.end() - kTrailer, regions.oldTail.end());
    return true;
}

namespace {

constexpr std::string_view kCover = "cover art (";

// A binary item of a cover's key.
bool IsCoverItem(const TIDape::Item& item) {
    // Kind 2 is binary. The key must go on after the opening bracket, so that PictureOf has a kind
    // to compare.
    return (item.flags & 6) == 2 && item.key.size() > kCover.size() &&
           songtidy::utf::EqualIgnoringAsciiCase(
               std::string_view(item.key).substr(0, kCover.size()), kCover);
}

// The picture of a cover item that holds a name, a zero, then the image.
std::optional<songtidy::tags::Picture> PictureOf(const TIDape::Item& item) {
    const std::size_t zero = item.value.find('\0');
    if (!IsCoverItem(item) || zero == std::string::npos)
        return std::nullopt;
    const std::string_view kind = std::string_view(item.key).substr(kCover.size());
    using songtidy::tags::PictureType;
    // The closing bracket is part of the comparison: "Cover Art (Front)" leaves "Front)".
    const PictureType type =
        songtidy::utf::EqualIgnoringAsciiCase(kind, "front)")  ? PictureType::Front
        : songtidy::utf::EqualIgnoringAsciiCase(kind, "back)") ? PictureType::Back
                                                               : PictureType::Other;
    return songtidy::tags::Picture{static_cast<std::uint32_t>(type),
                                   {},
                                   songtidy::utf::FromUtf8(item.value.substr(0, zero)),
                                   item.value.substr(zero + 1)};
}

} // namespace

std::vector<songtidy::tags::Picture> TIDape::Pictures(int) const {
    std::vector<songtidy::tags::Picture> out;
    for (const Item& item : Items)
        if (std::optional<songtidy::tags::Picture> picture = PictureOf(item))
            out.push_back(std::move(*picture));
    return out;
}

// Takes all cover items out, then puts the new list where the first of them stood: with Title,
// Front, Album, Back `place` is 1, and the covers end up between Title and Album. A picture equal
// to an old one keeps its old item with key, flags and name.
void TIDape::SetPictures(std::vector<songtidy::tags::Picture> pictures) {
    std::vector<Item> was;
    std::optional<std::size_t> place;
    for (std::size_t i = 0; i < Items.size();) {
        if (!IsCoverItem(Items[i])) {
            ++i;
            continue;
        }
        was.push_back(std::move(Items[i]));
        place = place.value_or(i);
        Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(i));
    }
    std::vector<Item> items;
    std::set<std::string> keys;
    for (const songtidy::tags::Picture& picture : pictures) {
        // Equality takes in the MIME type, which PictureOf leaves empty, so a picture that states
        // one is written as a new item.
        auto same = std::find_if(was.begin(), was.end(),
                                 [&picture](const Item& w) { return PictureOf(w) == picture; });
        // An old item serves once, as it then leaves `was`, and only while its key is free;
        // otherwise the picture gets a new key below.
        if (same != was.end() && keys.insert(same->key).second) {
            items.push_back(std::move(*same));
            was.erase(same);
            continue;
        }
        using songtidy::tags::PictureType;
        const std::string kind =
            picture.type == static_cast<std::uint32_t>(PictureType::Front)  ? "Front"
            : picture.type == static_cast<std::uint32_t>(PictureType::Back) ? "Back"
                                                                            : "Other";
        std::string key = "Cover Art (" + kind + ")";
        // Keys within a tag must differ, so a second new front cover becomes "Cover Art (Front
        // 2)".
        for (int n = 2; !keys.insert(key).second; ++n)
            key = "Cover Art (" + kind + " " + std::to_string(n) + ")";
        // Before the image: a name for it, which other programs show as its description.
        std::string name = songtidy::utf::ToUtf8(picture.description);
        // PictureOf splits at the first zero, so a zero inside the name would push the rest of it
        // into the image. The name used instead takes its ending from the image's bytes: image/png
        // gives "cover.png".
        if (name.empty() || name.find('\0') != std::string::npos) {
            const std::string mime = songtidy::tags::ReadImageInfo(picture.data).mime;
            name = "cover." + (mime == "image/jpeg" || mime.empty() ? "jpg" : mime.substr(6));
        }
        items.push_back({key, 2, name + '\0' + picture.data});
    }
    Items.insert(Items.begin() + static_cast<std::ptrdiff_t>(place.value_or(Items.size())),
                 std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

// Everything before the tag: the stream is the file up to its APE tag (and ID3v1 trailer).
std::optional<songtidy::tags::AudioLayout>
TIDape::AudioOf(const songtidy::tags::FileView& view) const {
    const std::uint64_t size = view.Size();
    if (!view.Matches(0, "MAC ") && !view.Matches(0, "wvpk"))
        return std::nullopt;
    const bool apeLast = size >= 4 + kFooter && view.Matches(size - kFooter, "APETAGEX");
    const bool trailer = !apeLast && size >= kTrailer + 4 && view.Matches(size - kTrailer, "TAG");
    const std::uint64_t end = size - (trailer ? kTrailer : 0);
    std::uint64_t start = end;
    if (end >= 4 + kFooter && view.Matches(end - kFooter, "APETAGEX")) {
        const std::optional<std::uint32_t> version = view.U32LE(end - kFooter + 8),
                                           tagSize = view.U32LE(end - kFooter + 12),
                                           flags = view.U32LE(end - kFooter + 20);
        if (!version || !tagSize || !flags)
            return std::nullopt;
        const std::uint64_t header = (*flags & kHasHeader) != 0 && *version >= 2000 ? kFooter : 0;
        // An impossible size gives no answer here, where ReadFromOpenFile raises EReadError; the
        // items themselves are not looked at.
        if (*tagSize < kFooter || *tagSize + header > end - 4)
            return std::nullopt;
        start = end - *tagSize - header;
    }
    songtidy::tags::AudioLayout audio;
    audio.Add(0, start);
    return audio;
}
