#include "TMp4Tag.h"

#include "Utf.h"
#include "WholeFileSave.h"

#include <cerrno>
#include <charconv>

#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

using songtidy::tags::Field;

namespace {

const char* KeyOf(Field field) {
    switch (field) {
    case Field::Title:
        return "\xA9nam";
    case Field::Artist:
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

std::u16string FromTagLib(const TagLib::String& s) {
    const TagLib::ByteVector utf8 = s.data(TagLib::String::UTF8);
    return songtidy::utf::FromUtf8(std::string_view(utf8.data(), utf8.size()));
}

TagLib::String ToTagLib(std::u16string_view text) {
    return TagLib::String(songtidy::utf::ToUtf8(text), TagLib::String::UTF8);
}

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

} // namespace

TIDmp4::TIDmp4() {
    Reset();
}

void TIDmp4::Reset() {
    LastError = 0;
    ReadState = {};
    hasTag_ = false;
    texts_.clear();
    set_.clear();
}

bool TIDmp4::Holds(Field field) const {
    return KeyOf(field) != nullptr;
}

bool TIDmp4::ReadFromOpenFile(int fd, const struct stat& st) {
    Reset();
    std::unique_ptr<TagLib::IOStream> stream = songtidy::tags::ReadStream(fd, st, LastError);
    if (!stream)
        return false;
    ReadState = songtidy::io::StateFrom(st);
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
            const TagLib::MP4::Item::IntPair pair = item.toIntPair();
            if (pair.first > 0 || pair.second > 0)
                texts_[field] = songtidy::utf::FromUtf8(
                    std::to_string(pair.first) +
                    (pair.second > 0 ? "/" + std::to_string(pair.second) : ""));
        } else if (const TagLib::StringList list = item.toStringList(); !list.isEmpty()) {
            texts_[field] = FromTagLib(list.front());
        }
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
    set_[field] = std::u16string(text);
    if (text.empty())
        texts_.erase(field);
    else
        texts_[field] = std::u16string(text);
}

bool TIDmp4::Render(int fd, songtidy::io::TagRegions& regions) {
    for (const auto& [field, text] : set_)
        if ((field == Field::Track || field == Field::Disc) && !text.empty() && !TrackNumbers(text))
            throw ENotANumber();
    return songtidy::tags::RenderWhole(
        fd,
        [this](TagLib::IOStream& stream) {
            TagLib::MP4::File mp4(&stream, false);
            if (!mp4.isValid() || mp4.tag() == nullptr)
                return false;
            TagLib::MP4::Tag& tag = *mp4.tag();
            for (const auto& [field, text] : set_) {
                if (text.empty())
                    tag.removeItem(Key(field));
                else if (field == Field::Track || field == Field::Disc)
                    tag.setItem(Key(field), TagLib::MP4::Item(TrackNumbers(text)->first,
                                                              TrackNumbers(text)->second));
                else
                    tag.setItem(Key(field), TagLib::MP4::Item(TagLib::StringList(ToTagLib(text))));
            }
            return set_.empty() || mp4.save();
        },
        regions);
}
