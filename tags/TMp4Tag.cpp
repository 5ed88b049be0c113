/*
 * Reads and saves an MP4 file's texts and cover pictures through TagLib, with a box walk of its
 * own in front. A read walks the box tree first and opens the file with TagLib only if that
 * succeeds, then copies the fields out. Edits gather in memory beside the texts read, and a save
 * opens the content anew and applies just the changed items. The same walk, asked for chunk
 * offsets too, describes where the audio chunks lie relative to the media data, so that a shift of
 * that data alone does not alter them. A new read drops edits not yet saved.
 */
#include "TMp4Tag.h"

#include "Utf.h"
#include "WholeFileSave.h"

#include <cerrno>
#include <charconv>

#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

using songtidy::tags::Field;

namespace {

// A null answer means that MP4 has no item here for the field. Holds rests on this, and Key must
// be called only for a field that Holds accepts, since it passes the pointer straight on to
// TagLib.
const char* KeyOf(Field field) {
    switch (field) {
    case Field::Title:
        return "\xA9nam";
    case Field::Artist:
        // The literal is split because a hex escape takes in every hex digit that follows:
        // unsplit, the A of ART would become part of the number. The same goes for alb, day and
        // cmt, while nam, gen, wrt and lyr start with letters that are no hex digits.
        return "\xA9"
               "ART";
    case Field::Album:
        return "\xA9"
               "alb";
    case Field::Year:
        return "\xA9"
               "day";
    case Field::Comment:
        return "\xA9"
               "cmt";
    case Field::Track:
        return "trkn";
    case Field::Genre:
        return "\xA9gen";
    case Field::Composer:
        return "\xA9wrt";
    case Field::Copyright:
        return "cprt";
    case Field::Lyrics:
        return "\xA9lyr";
    case Field::AlbumArtist:
        return "aART";
    case Field::Disc:
        return "disk";
    default:
        break;
    }
    return nullptr;
}

// TagLib spells the keys in Latin-1, as the boxes name them.
TagLib::String Key(Field field) {
    return TagLib::String(KeyOf(field), TagLib::String::Latin1);
}

// The view is built with the vector's own size, so it does not depend on a terminating NUL.
std::u16string FromTagLib(const TagLib::String& s) {
    const TagLib::ByteVector utf8 = s.data(TagLib::String::UTF8);
    return songtidy::utf::FromUtf8(std::string_view(utf8.data(), utf8.size()));
}

TagLib::String ToTagLib(std::u16string_view text) {
    return TagLib::String(songtidy::utf::ToUtf8(text), TagLib::String::UTF8);
}

// The whole text must be one number from 0 to 65535, the range of 16 bits. Empty text, a leading
// blank or a plus sign makes from_chars fail, "12a" leaves it stopping before the end, and "-1"
// parses but falls to the range check.
std::optional<int> Number(std::u16string_view text) {
    const std::string ascii = songtidy::utf::ToUtf8(text);
    int value = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (error != std::errc() || end != ascii.data() + ascii.size() || value < 0 || value > 65535)
        return std::nullopt;
    return value;
}

// "3" or "3/12" as the box's two numbers; nothing for any other text.
std::optional<std::pair<int, int>> TrackNumbers(std::u16string_view text) {
    const std::size_t slash = text.find(u'/');
    // Without a slash, find gives npos and substr takes the whole text. "3" thus becomes 3 and 0,
    // where 0 stands for no total; "3/" and "3/12/1" give nothing, as what follows the first slash
    // is not a number.
    const std::optional<int> number = Number(text.substr(0, slash));
    if (!number)
        return std::nullopt;
    if (slash == std::u16string_view::npos)
        return std::pair{*number, 0};
    const std::optional<int> total = Number(text.substr(slash + 1));
    if (!total)
        return std::nullopt;
    return std::pair{*number, *total};
}

// Boxes whose children are walked: those TagLib walks, where a child whose size says "to the
// end of the file" would swallow what follows it.
bool IsContainer(std::string_view type) {
    for (std::string_view container : {"moov", "trak", "mdia", "minf", "stbl", "udta", "meta",
                                       "ilst", "edts", "dinf", "mvex", "moof", "traf"})
        if (type == container)
            return true;
    return false;
}

// Deeper than any encoder nests them: a file of boxes inside boxes is refused, not walked.
constexpr int kMaxDepth = 16;

// The box tree as our own bounded reader finds it: the media data's payloads, and the chunk
// offsets of every track, each as (which payload, where in it).
class BoxWalk {
public:
    // The view is kept by reference, so it must outlive the walk. With `offsets` false the tree
    // and the table sizes are still checked, but no chunk offset is collected.
    BoxWalk(const songtidy::tags::FileView& view, bool offsets) : view_(view), offsets_(offsets) {}

    std::optional<songtidy::tags::AudioLayout> Walk() {
        if (!Children(0, view_.Size(), 0, false))
            return std::nullopt;
        // The offsets are resolved only after the whole tree is walked, because the box holding
        // the tables may come before the media data they point into.
        audio_.Hash(mdats_.size());
        for (const std::uint64_t offset : chunks_) {
            // An offset becomes a payload number and a distance into it. With a payload from 1000
            // to 5000, offset 1200 gives 0 and 200; if the payload moves up by 300 and the table
            // follows, 1500 against 1300 gives the same pair. An offset outside every payload
            // keeps its absolute value under the all-ones number, which no payload has.
            std::uint64_t which = ~std::uint64_t{0}, at = offset;
            for (std::size_t i = 0; i < mdats_.size(); ++i)
                if (offset >= mdats_[i].first && offset < mdats_[i].second) {
                    which = i;
                    at = offset - mdats_[i].first;
                    break;
                }
            audio_.Hash(which);
            audio_.Hash(at);
        }
        return audio_;
    }

private:
    // The boxes in [from, to); only the file's last box may say its size is "to the end".
    bool Children(std::uint64_t from, std::uint64_t to, int depth, bool items) {
        if (depth > kMaxDepth)
            return false;
        for (std::uint64_t at = from; at < to;) {
            const std::optional<std::uint32_t> size32 = view_.U32BE(at);
            char type[4];
            // The eight header bytes must fit in the parent, not merely in the file.
            if (!size32 || to - at < 8 || !view_.Read(at + 4, type, 4))
                return false;
            std::uint64_t size = *size32, header = 8;
            // A 32-bit size of 1 means that the real size follows the type as 64 bits, which makes
            // the header 16 bytes long.
            if (*size32 == 1) {
                const std::optional<std::uint64_t> large = view_.U64BE(at + 8);
                if (!large)
                    return false;
                size = *large;
                header = 16;
            } else if (*size32 == 0) {
                if (depth > 0)
                    return false;
                size = to - at;
            }
            // A size of at least the header makes each round of the loop move forward. Comparing
            // with what is left of the parent, instead of adding first, keeps a huge 64-bit size
            // from wrapping around.
            if (size < header || size > to - at)
                return false;
            const std::string_view name(type, 4);
            const std::uint64_t end = at + size;
            if (depth == 0 && name == "mdat") {
                mdats_.emplace_back(at + header, end);
                audio_.Add(at + header, end);
            } else if (name == "stco" || name == "co64") {
                // A save rewrites each entry the table claims: a count past the box would have it
                // write billions of them.
                if (header != 8 || !Offsets(at + header, end, name == "co64" ? 8 : 4))
                    return false;
            } else if (items || IsContainer(name)) {
                // `items` is true directly inside "ilst", whose children are the tag's items: they
                // are walked whatever their name. Their own children are again walked only if
                // IsContainer knows them.
                std::uint64_t first = at + header;
                // An ISO "meta" box has a version and flags before its children; a QuickTime
                // one has not.
                if (name == "meta" && view_.U32BE(first) == 0u)
                    first += 4;
                // The skip of four bytes can step past the end of a "meta" box too short to hold
                // them, hence the check before the descent.
                if (first > end || !Children(first, end, depth + 1, name == "ilst"))
                    return false;
            }
            at = end;
        }
        return true;
    }

    // Checks a chunk offset table and, if asked, collects its entries. The payload is four bytes
    // of version and flags, a four-byte count, then entries of `width` bytes. A 16-byte payload
    // with 4-byte entries has room for (16 - 8) / 4 = 2, so a count of 3 is refused. The length
    // test comes before the subtraction, which would wrap on a shorter payload.
    bool Offsets(std::uint64_t from, std::uint64_t to, std::uint64_t width) {
        const std::optional<std::uint32_t> count = view_.U32BE(from + 4);
        if (!count || to - from < 8 || *count > (to - from - 8) / width)
            return false;
        if (!offsets_)
            return true;
        // The count has passed the check above, so this buffer is never larger than the box
        // itself.
        std::string bytes(static_cast<std::size_t>(*count * width), '\0');
        if (!view_.Read(from + 8, bytes.data(), bytes.size()))
            return false;
        for (std::size_t i = 0; i < bytes.size(); i += width) {
            std::uint64_t value = 0;
            // Entries are big-endian: the bytes 00 00 04 B0 give 1200. The cast to unsigned keeps
            // a byte of 128 or more from being sign-extended over the higher ones.
            for (std::size_t k = 0; k < width; ++k)
                value = value << 8 | static_cast<std::uint8_t>(bytes[i + k]);
            chunks_.push_back(value);
        }
        return true;
    }

    const songtidy::tags::FileView& view_;
    bool offsets_;
    songtidy::tags::AudioLayout audio_;
    // Start and end of each top-level payload, header left out and end exclusive, in file order;
    // the index is the payload number that Walk hashes.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> mdats_;
    std::vector<std::uint64_t> chunks_;
};

} // namespace

// Gives nothing when the box tree is damaged or nested too deep, just as a read refuses such a
// file.
std::optional<songtidy::tags::AudioLayout>
TIDmp4::AudioOf(const songtidy::tags::FileView& view) const {
    return BoxWalk(view, true).Walk();
}

TIDmp4::TIDmp4() {
    Reset();
}

// Clears the pending edits along with what was read, so a Set made before a read is lost.
void TIDmp4::Reset() {
    LastError = 0;
    ReadState = {};
    hasTag_ = false;
    texts_.clear();
    set_.clear();
    pictures_.clear();
    // No value means that the pictures stay as they are; an empty list is different and makes a
    // save remove them.
    newPictures_.reset();
}

bool TIDmp4::Holds(Field field) const {
    return KeyOf(field) != nullptr;
}

bool TIDmp4::ReadFromOpenFile(int fd, const struct stat& st) {
    Reset();
    std::unique_ptr<TagLib::IOStream> stream = songtidy::tags::ReadStream(fd, st, LastError);
    if (!stream)
        return false;
    // Taken before the checks below, so the state is filled in even when the file is then refused
    // as damaged.
    ReadState = songtidy::io::StateFrom(st);
    // A box that runs past its parent, or whose size of 0 says "to the end" inside another
    // box, is damage that a save would spread over the audio; boxes nested past reason are
    // not handed to TagLib at all.
    if (!BoxWalk(songtidy::tags::FileView(fd, ReadState.size), false).Walk()) {
        LastError = 0;
        return false;
    }
    // TagLib does not take over the stream, which must outlive the file object; declared after it,
    // the file object is destroyed first. The false skips reading the audio properties.
    TagLib::MP4::File mp4(stream.get(), false);
    if (!mp4.isValid() || mp4.tag() == nullptr) {
        LastError = 0;
        return false;
    }
    hasTag_ = mp4.hasMP4Tag();
    const TagLib::MP4::Tag& tag = *mp4.tag();
    for (std::size_t i = 0; i < songtidy::tags::kFieldCount; ++i) {
        const Field field = songtidy::tags::FieldAt(i);
        if (!Holds(field) || !tag.contains(Key(field)))
            continue;
        const TagLib::MP4::Item item = tag.item(Key(field));
        if (field == Field::Track || field == Field::Disc) {
            // The pair 3 and 0 reads as "3", 3 and 12 as "3/12", and 0 and 12 as "0/12"; 0 and 0
            // counts as no text. TrackNumbers takes each of these forms back.
            const TagLib::MP4::Item::IntPair pair = item.toIntPair();
            std::string number = std::to_string(pair.first);
            if (pair.second > 0)
                number.append("/").append(std::to_string(pair.second));
            if (pair.first > 0 || pair.second > 0)
                texts_[field] = songtidy::utf::FromUtf8(number);
        } else if (const TagLib::StringList list = item.toStringList(); !list.isEmpty()) {
            // Only the first of several values is kept. Setting the field later replaces the whole
            // list with one value, while an untouched field keeps its list in the file.
            texts_[field] = FromTagLib(list.front());
        }
    }
    if (tag.contains("covr"))
        for (const TagLib::MP4::CoverArt& cover : tag.item("covr").toCoverArtList()) {
            const TagLib::ByteVector data = cover.data();
            const char* mime = cover.format() == TagLib::MP4::CoverArt::JPEG  ? "image/jpeg"
                               : cover.format() == TagLib::MP4::CoverArt::PNG ? "image/png"
                               : cover.format() == TagLib::MP4::CoverArt::GIF ? "image/gif"
                               : cover.format() == TagLib::MP4::CoverArt::BMP ? "image/bmp"
                                                                              : "";
            // A cover item carries no picture type or description, so each picture is given as a
            // front cover with an empty description.
            pictures_.push_back({static_cast<std::uint32_t>(songtidy::tags::PictureType::Front),
                                 mime,
                                 {},
                                 std::string(data.data(), data.size())});
        }
    return true;
}

std::optional<songtidy::tags::StoredText> TIDmp4::Get(Field field) const {
    const auto it = texts_.find(field);
    if (it == texts_.end())
        return std::nullopt;
    return songtidy::tags::StoredText{it->second, {}};
}

void TIDmp4::Set(Field field, std::u16string_view text) {
    if (!Holds(field))
        return;
    // The edit is kept even when empty: in `set_` an empty text tells the save to remove the item,
    // while `texts_` drops the field so that Get answers at once as the saved file would.
    set_[field] = std::u16string(text);
    if (text.empty())
        texts_.erase(field);
    else
        texts_[field] = std::u16string(text);
}

bool TIDmp4::RenderRegions(int fd, songtidy::io::TagRegions& regions) {
    // Numbers are checked before any rendering starts, so a text such as "3/x" throws with nothing
    // changed. An empty text passes, as it means removal.
    for (const auto& [field, text] : set_)
        if ((field == Field::Track || field == Field::Disc) && !text.empty() && !TrackNumbers(text))
            throw ENotANumber();
    return songtidy::tags::RenderWhole(
        fd,
        [this](TagLib::IOStream& stream) {
            // The tag is parsed again from the stream instead of being rebuilt from `texts_`, so
            // items this class does not know or the user did not change are carried over.
            TagLib::MP4::File mp4(&stream, false);
            if (!mp4.isValid() || mp4.tag() == nullptr)
                return false;
            TagLib::MP4::Tag& tag = *mp4.tag();
            for (const auto& [field, text] : set_) {
                // TrackNumbers is used below without a test for no value, which holds only because
                // the loop at the top of RenderRegions has already thrown for such texts.
                if (text.empty())
                    tag.removeItem(Key(field));
                else if (field == Field::Track || field == Field::Disc)
                    tag.setItem(Key(field), TagLib::MP4::Item(TrackNumbers(text)->first,
                                                              TrackNumbers(text)->second));
                else
                    tag.setItem(Key(field), TagLib::MP4::Item(TagLib::StringList(ToTagLib(text))));
            }
            if (newPictures_) {
                // The item keeps images and their kinds only: every picture is a cover.
                TagLib::MP4::CoverArtList covers;
                for (const songtidy::tags::Picture& picture : *newPictures_) {
                    const std::string mime =
                        songtidy::tags::MimeToWrite(picture.mime, picture.data);
                    const auto format = mime == "image/png"    ? TagLib::MP4::CoverArt::PNG
                                        : mime == "image/gif"  ? TagLib::MP4::CoverArt::GIF
                                        : mime == "image/bmp"  ? TagLib::MP4::CoverArt::BMP
                                        : mime == "image/jpeg" ? TagLib::MP4::CoverArt::JPEG
                                                               : TagLib::MP4::CoverArt::Unknown;
                    covers.append(TagLib::MP4::CoverArt(
                        format, TagLib::ByteVector(picture.data.data(), static_cast<unsigned int>(
                                                                            picture.data.size()))));
                }
                if (covers.isEmpty())
                    tag.removeItem("covr");
                else
                    tag.setItem("covr", TagLib::MP4::Item(covers));
            }
            // With no edit pending the stream is left untouched and the answer is true; otherwise
            // the result of TagLib's save decides.
            return (set_.empty() && !newPictures_) || mp4.save();
        },
        regions);
}
