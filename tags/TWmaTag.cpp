#include "TWmaTag.h"

#include "ByteReader.h"
#include "FileIO.h"
#include "Utf.h"

#include <algorithm>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

const std::array<std::u16string_view, 13> DescriptorNames = {
    u"WM/AlbumTitle", u"WM/EncodedBy",   u"WM/Genre",      u"WM/Lyrics",     u"WM/Track",
    u"WM/Year",       u"WM/URL",         u"WM/UserWebURL", u"WMFSDKVersion", u"WM/TrackNumber",
    u"WM/Composer",   u"WM/AlbumArtist", u"WM/PartOfSet",
};

namespace {

using namespace songtidy::io;
using Guid = std::array<std::uint8_t, 16>;
using Bytes = std::vector<std::uint8_t>;

constexpr Guid kHeaderGuid = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kContentDescriptionGuid = {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                          0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kExtendedContentGuid = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                       0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
constexpr Guid kFilePropertiesGuid = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                      0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};

constexpr Guid kHeaderExtensionGuid = {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                                       0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid kMetadataLibraryGuid = {0x94, 0x1C, 0x23, 0x44, 0x98, 0x94, 0xD1, 0x49,
                                       0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54};

constexpr std::uint64_t kHeaderPrefix = 30;   // GUID, size, object count, two reserved bytes
constexpr std::uint64_t kObjectPrefix = 24;   // GUID, size
constexpr std::uint64_t kFileSizeOffset = 40; // inside the file properties object
constexpr Guid kPaddingGuid = {0x74, 0xD4, 0x06, 0x18, 0xDF, 0xCA, 0x09, 0x45,
                               0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8};
// The room a header that had to grow is given for later saves.
constexpr std::uint64_t kPaddingRoom = 4096;
constexpr std::size_t kMaxTextUnits = 16382; // 2 * units + 2 must fit a signed 16-bit length
constexpr std::uint16_t kTypeUnicode = 0;
constexpr std::uint16_t kTypeDword = 3;

std::u16string_view TrimRight(std::u16string_view text) {
    while (!text.empty() && text.back() <= u' ')
        text.remove_suffix(1);
    return text;
}

// A length-counted UTF-16LE field: every byte is consumed, the last whole unit (the terminating
// NUL of a well-formed field) is dropped unseen, and an odd last byte is dropped too.
std::u16string Decode(const Bytes& bytes) {
    std::size_t units = bytes.size() / 2;
    std::u16string text;
    if (units < 2)
        return text;
    text.resize(units - 1);
    for (std::size_t i = 0; i + 1 < units; ++i)
        text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return text;
}

std::u16string DecimalText(std::int32_t value) {
    std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

bool IsDescriptorName(std::u16string_view name) {
    return std::find(DescriptorNames.begin(), DescriptorNames.end(), name) != DescriptorNames.end();
}

// A text with its terminating NUL, as the length field and bytes of an object.
void PutText(Bytes& out, std::u16string_view text) {
    for (char16_t unit : text)
        PutU16(out, unit);
    PutU16(out, 0);
}

std::uint16_t TextLength(std::u16string_view text) {
    if (text.size() > kMaxTextUnits)
        throw EWriteError();
    return static_cast<std::uint16_t>(2 * text.size() + 2);
}

// Visits every object inside the header object, each with a reader bounded by the object itself.
// An object whose size is below its own prefix, or that reaches past the header or the file, ends
// the walk with a read error: nothing is trusted past a size that cannot be right.
template <class Visit>
void WalkHeader(ByteReader header, std::int64_t headerSize, Visit&& visit) {
    while (header.pos() < static_cast<std::uint64_t>(headerSize)) {
        std::uint64_t start = header.pos();
        Guid guid = header.Array<16>();
        std::uint64_t size = header.U64();
        if (size < kObjectPrefix || size - kObjectPrefix > header.remaining())
            throw EReadError();
        ByteReader body = header.Take(size - kObjectPrefix);
        visit(guid, start, size, body);
    }
}

// The header's objects, after its 30-byte prefix, from a reader standing right after the
// header's GUID and size (and sharing what it read), bounded by the header and the file.
// Nothing when the file ends inside the prefix: such a header holds no objects.
std::optional<ByteReader> HeaderObjects(ByteReader& from, std::int64_t headerSize,
                                        std::int64_t fileSize) {
    if (from.remaining() < kHeaderPrefix - kObjectPrefix)
        return std::nullopt;
    from.Skip(kHeaderPrefix - kObjectPrefix);
    const auto end = static_cast<std::uint64_t>(std::min(headerSize, fileSize));
    return from.Take(end - std::min(end, from.pos()));
}

// Which content description text ("Title", "Author", "Copyright", "Description", any case) a
// descriptor's name repeats, or -1.
int DescribedIndex(std::u16string_view name) {
    constexpr std::u16string_view kNames[] = {u"title", u"author", u"copyright", u"description"};
    std::u16string lower(name);
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    for (int i = 0; i < 4; ++i)
        if (lower == kNames[i])
            return i;
    return -1;
}

struct OldDescriptor {
    std::uint16_t nameLength;
    Bytes name;
    std::uint16_t type;
    std::uint16_t valueLength;
    Bytes value;
};

OldDescriptor ReadDescriptor(ByteReader& body) {
    OldDescriptor d;
    d.nameLength = body.U16();
    d.name = body.Bytes(d.nameLength);
    d.type = body.U16();
    d.valueLength = body.U16();
    d.value = body.Bytes(d.valueLength);
    return d;
}

// A read of the old header that failed while the new one was built: it ends the save with false,
// so it travels as its own type.
struct WriteFailed {};

// Builds a header's objects in memory: a header is built whole before it is known whether it fits
// the old header's room.
class ObjectWriter {
public:
    std::uint64_t pos() const { return buffer_.size(); }
    Bytes& bytes() { return buffer_; }

    void Put(const Bytes& bytes) { buffer_.insert(buffer_.end(), bytes.begin(), bytes.end()); }

    // Copies an object of the old file as it is.
    void Copy(int in, std::uint64_t offset, std::uint64_t n) {
        const std::size_t at = buffer_.size();
        buffer_.resize(at + static_cast<std::size_t>(n));
        if (!ReadAt(in, offset, buffer_.data() + at, static_cast<std::size_t>(n)))
            throw WriteFailed{};
    }

    void Patch(std::uint64_t at, const Bytes& bytes) {
        std::copy(bytes.begin(), bytes.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
    }

private:
    Bytes buffer_;
};

Bytes U64Bytes(std::uint64_t v) {
    Bytes out;
    PutU64(out, v);
    return out;
}

Bytes U32Bytes(std::uint32_t v) {
    Bytes out;
    PutU32(out, v);
    return out;
}

Bytes U16Bytes(std::uint16_t v) {
    Bytes out;
    PutU16(out, v);
    return out;
}

// The field each entry of DescriptorNames is stored in, in the same order.
constexpr std::u16string TIDwma::*kDescriptorFields[] = {
    &TIDwma::Album,      &TIDwma::EncodedBy,   &TIDwma::Genre,    &TIDwma::Lyrics,
    &TIDwma::Track,      &TIDwma::Year,        &TIDwma::URL,      &TIDwma::UserWebURL,
    &TIDwma::SDKVersion, &TIDwma::TrackNumber, &TIDwma::Composer, &TIDwma::AlbumArtist,
    &TIDwma::PartOfSet,
};
static_assert(std::size(kDescriptorFields) == DescriptorNames.size());

void ReadContentDescription(TIDwma& tag, ByteReader& body) {
    std::uint16_t lengths[5];
    for (auto& length : lengths)
        length = body.U16();
    std::u16string* fields[] = {&tag.Title, &tag.Author, &tag.Copyright, &tag.Description};
    for (int i = 0; i < 5; ++i) {
        if (lengths[i] == 0)
            continue;
        std::u16string text = Decode(body.Bytes(lengths[i])); // the rating is read and dropped
        if (i < 4 && !text.empty())
            *fields[i] = std::move(text);
    }
}

void ReadExtendedContent(TIDwma& tag, ByteReader& body) {
    std::uint16_t count = body.U16();
    for (std::uint16_t k = 0; k < count; ++k) {
        OldDescriptor d = ReadDescriptor(body);
        std::u16string name = Decode(d.name);
        if (d.type == kTypeDword) {
            if (d.value.size() < 4) // a DWORD shorter than four bytes carries no number
                continue;
            auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(d.value[0]) |
                                                   (static_cast<std::uint32_t>(d.value[1]) << 8) |
                                                   (static_cast<std::uint32_t>(d.value[2]) << 16) |
                                                   (static_cast<std::uint32_t>(d.value[3]) << 24));
            if (name == u"WM/TrackNumber")
                tag.TrackNumber = DecimalText(value);
            else if (name == u"WM/Track")
                tag.Track = DecimalText(value);
            continue;
        }
        if (d.valueLength == 0)
            continue;
        auto known = std::find(DescriptorNames.begin(), DescriptorNames.end(), name);
        if (known != DescriptorNames.end())
            tag.*kDescriptorFields[known - DescriptorNames.begin()] = Decode(d.value);
    }
}

Bytes ContentDescription(const TIDwma& tag) {
    const std::u16string* texts[] = {&tag.Title, &tag.Author, &tag.Copyright, &tag.Description};
    std::uint16_t lengths[4];
    std::uint64_t size = 34;
    for (int i = 0; i < 4; ++i) {
        lengths[i] = texts[i]->empty() ? 0 : TextLength(*texts[i]);
        size += lengths[i];
    }
    Bytes out(kContentDescriptionGuid.begin(), kContentDescriptionGuid.end());
    PutU64(out, size);
    for (std::uint16_t length : lengths)
        PutU16(out, length);
    PutU16(out, 0); // no rating
    for (const std::u16string* text : texts)
        if (!text->empty())
            PutText(out, *text);
    return out;
}

// Rebuilds the extended content description in the writer: the fields the object knows first,
// then every other old descriptor that carries a value, byte for byte (none for a header that
// had no such object).
void WriteExtendedContent(const TIDwma& tag, ObjectWriter& w, ByteReader* old) {
    std::uint64_t start = w.pos();
    Bytes head(kExtendedContentGuid.begin(), kExtendedContentGuid.end());
    PutU64(head, 0); // size and count are filled in at the end
    PutU16(head, 0);
    w.Put(head);
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < DescriptorNames.size(); ++i) {
        const std::u16string& value = tag.*kDescriptorFields[i];
        if (value.empty())
            continue;
        Bytes d;
        PutU16(d, TextLength(DescriptorNames[i]));
        PutText(d, DescriptorNames[i]);
        PutU16(d, 0); // Unicode string
        PutU16(d, TextLength(value));
        PutText(d, value);
        w.Put(d);
        ++count;
    }
    const std::uint16_t oldCount = old != nullptr ? old->U16() : 0;
    const std::u16string* described[] = {&tag.Title, &tag.Author, &tag.Copyright, &tag.Description};
    for (std::uint16_t k = 0; k < oldCount; ++k) {
        OldDescriptor d = ReadDescriptor(*old);
        if (d.valueLength == 0 || IsDescriptorName(Decode(d.name)))
            continue;
        // ffmpeg writes each content description text again as a descriptor of its name
        // ("Author", "title"), which peers show as a second value: a copy of a text that
        // changed gets the new text, or goes with it.
        if (const int j = DescribedIndex(Decode(d.name)); j >= 0 && d.type == kTypeUnicode &&
                                                          *described[j] != tag.Described[j] &&
                                                          Decode(d.value) == tag.Described[j]) {
            const std::u16string& value = *described[j];
            if (value.empty())
                continue;
            Bytes copy;
            PutU16(copy, d.nameLength);
            copy.insert(copy.end(), d.name.begin(), d.name.end());
            PutU16(copy, kTypeUnicode);
            PutU16(copy, TextLength(value));
            PutText(copy, value);
            w.Put(copy);
            ++count;
            continue;
        }
        Bytes copy;
        PutU16(copy, d.nameLength);
        copy.insert(copy.end(), d.name.begin(), d.name.end());
        PutU16(copy, d.type);
        PutU16(copy, d.valueLength);
        copy.insert(copy.end(), d.value.begin(), d.value.end());
        w.Put(copy);
        ++count;
    }
    if (count > 0xFFFF)
        throw EWriteError();
    w.Patch(start + 16, U64Bytes(w.pos() - start));
    w.Patch(start + 24, U16Bytes(static_cast<std::uint16_t>(count)));
}

// Opens a file to read its header. No file (missing, not a regular file) answers an invalid
// handle with the reason in `error`; a file that is there but cannot be opened raises.
FileHandle OpenFile(const std::filesystem::path& path, int& error, std::int64_t* size = nullptr,
                    FileState* state = nullptr) {
    struct stat st {};
    FileHandle file = OpenRead(path, &st);
    if (size != nullptr)
        *size = st.st_size;
    if (state != nullptr && file.valid())
        *state = StateFrom(st);
    if (file.valid())
        return file;
    error = errno;
    if (NoSuchFile(error))
        return file;
    throw EFOpenError(path, error);
}

} // namespace

TIDwma::TIDwma() {
    Reset();
}

void TIDwma::Reset() {
    for (std::u16string* text : {&SDKVersion, &Title, &Author, &Copyright, &Description, &Album,
                                 &Year, &Genre, &TrackNumber, &Track, &UserWebURL, &URL, &Lyrics,
                                 &EncodedBy, &Composer, &AlbumArtist, &PartOfSet})
        text->clear();
    Described = {};
    HeaderSize = 0;
    LastError = 0;
    ReadState = {};
}

bool TIDwma::ReadFromFile(const std::filesystem::path& FileName) {
    Reset();
    std::int64_t fileSize = 0;
    FileHandle file = OpenFile(FileName, LastError, &fileSize, &ReadState);
    if (!file.valid())
        return false;
    return ReadHeader(file.get(), fileSize);
}

bool TIDwma::ReadFromOpenFile(int fd, const struct stat& st) {
    Reset();
    if (!S_ISREG(st.st_mode)) {
        LastError = kNotRegularFile;
        return false;
    }
    ReadState = StateFrom(st);
    return ReadHeader(fd, st.st_size);
}

namespace {

// A "WM/Picture" value: its type, the length of its image, MIME type and description (UTF-16,
// each ending in a zero), then the image. Nothing for one whose parts run past the value.
std::optional<songtidy::tags::Picture> ParseWmPicture(const Bytes& value) {
    ByteReader r(value.data(), value.size());
    try {
        songtidy::tags::Picture picture;
        picture.type = r.U8();
        const std::uint32_t length = r.U32();
        auto text = [&r] {
            std::u16string out;
            for (char16_t c; (c = static_cast<char16_t>(r.U16())) != 0;)
                out.push_back(c);
            return out;
        };
        picture.mime = songtidy::utf::ToUtf8(text());
        picture.description = text();
        const Bytes data = r.Bytes(length);
        picture.data.assign(data.begin(), data.end());
        return picture;
    } catch (const EStreamError&) {
        return std::nullopt;
    }
}

constexpr std::u16string_view kPictureName = u"WM/Picture";
constexpr std::uint16_t kTypeBytes = 1;

} // namespace

std::vector<songtidy::tags::Picture> TIDwma::Pictures(int fd) const {
    // Pictures of up to 64 KB stand among the extended descriptors; larger ones in the metadata
    // library, inside the header extension.
    std::vector<songtidy::tags::Picture> out;
    const auto fileSize = static_cast<std::int64_t>(ReadState.size);
    if (HeaderSize < static_cast<std::int64_t>(kHeaderPrefix) || fileSize < HeaderSize)
        return out;
    ByteReader start(fd, 0, static_cast<std::uint64_t>(fileSize));
    start.Skip(kObjectPrefix);
    std::optional<ByteReader> objects = HeaderObjects(start, HeaderSize, fileSize);
    if (!objects)
        return out;
    auto add = [&out](std::u16string_view name, std::uint16_t type, const Bytes& value) {
        if (name == kPictureName && type == kTypeBytes)
            if (std::optional<songtidy::tags::Picture> picture = ParseWmPicture(value))
                out.push_back(std::move(*picture));
    };
    WalkHeader(*objects, HeaderSize,
               [&](const Guid& guid, std::uint64_t, std::uint64_t, ByteReader& body) {
                   if (guid == kExtendedContentGuid) {
                       for (std::uint16_t count = body.U16(), k = 0; k < count; ++k) {
                           const OldDescriptor d = ReadDescriptor(body);
                           add(Decode(d.name), d.type, d.value);
                       }
                       return;
                   }
                   if (guid != kHeaderExtensionGuid)
                       return;
                   body.Skip(18);
                   const std::uint32_t size = body.U32();
                   ByteReader extension =
                       body.Take(std::min<std::uint64_t>(size, body.remaining()));
                   while (extension.remaining() >= kObjectPrefix) {
                       const Guid inner = extension.Array<16>();
                       const std::uint64_t length = extension.U64();
                       if (length < kObjectPrefix || length - kObjectPrefix > extension.remaining())
                           throw EReadError();
                       ByteReader object = extension.Take(length - kObjectPrefix);
                       if (inner != kMetadataLibraryGuid)
                           continue;
                       for (std::uint16_t count = object.U16(), k = 0; k < count; ++k) {
                           object.Skip(4); // language, stream
                           const std::uint16_t nameLength = object.U16();
                           const std::uint16_t type = object.U16();
                           const std::uint32_t valueLength = object.U32();
                           const std::u16string name = Decode(object.Bytes(nameLength));
                           add(name, type, object.Bytes(valueLength));
                       }
                   }
               });
    return out;
}

bool TIDwma::ReadHeader(int fd, std::int64_t fileSize) {
    if (fileSize < static_cast<std::int64_t>(kObjectPrefix))
        return false;
    // One read takes the header (most are a few KB): the objects are parsed from it.
    ByteReader start(fd, 0, static_cast<std::uint64_t>(fileSize), 4096);
    if (start.Array<16>() != kHeaderGuid)
        return false;
    HeaderSize = static_cast<std::int64_t>(start.U64());
    if (HeaderSize < static_cast<std::int64_t>(kHeaderPrefix))
        return false;
    // A file that ends inside the header's opening is cut off: as much a read error here as for
    // the save, which has no opening to copy.
    if (fileSize < static_cast<std::int64_t>(kHeaderPrefix))
        throw EReadError();

    std::optional<ByteReader> objects = HeaderObjects(start, HeaderSize, fileSize);
    if (!objects)
        return true;
    WalkHeader(*objects, HeaderSize,
               [this](const Guid& guid, std::uint64_t, std::uint64_t, ByteReader& body) {
                   if (guid == kContentDescriptionGuid) {
                       ReadContentDescription(*this, body);
                       Described = {Title, Author, Copyright, Description};
                   } else if (guid == kExtendedContentGuid)
                       ReadExtendedContent(*this, body);
               });
    return true;
}

bool TIDwma::SaveToFile(const std::filesystem::path& FileName) {
    LastError = 0;
    bool opened = false;
    const bool saved = songtidy::io::SaveFileRegions(
        FileName,
        [this](int fd, const FileState&, songtidy::io::TagRegions& regions) {
            return Render(fd, regions);
        },
        LastError, &opened);
    // A file that is there but cannot even be read raises, naming it, as a read does; one the
    // user may read but not write answers false.
    if (!saved && !opened && !NoSuchFile(LastError) && !OpenRead(FileName).valid())
        throw EFOpenError(FileName, LastError);
    return saved;
}

bool TIDwma::RenderRegions(int fd, songtidy::io::TagRegions& regions) {
    LastError = 0;
    std::int64_t fileSize = FileSize(fd);
    if (fileSize < static_cast<std::int64_t>(kObjectPrefix))
        return false;
    ByteReader start(fd, 0, static_cast<std::uint64_t>(fileSize));
    if (start.Array<16>() != kHeaderGuid)
        return false;
    HeaderSize = static_cast<std::int64_t>(start.U64());
    if (HeaderSize < static_cast<std::int64_t>(kHeaderPrefix))
        return false;
    Bytes prefix = start.Bytes(kHeaderPrefix - kObjectPrefix);

    // A header that claims more than the file holds is not written back.
    if (HeaderSize > fileSize)
        throw EReadError();
    for (std::size_t f = 0; f < songtidy::tags::kFieldCount; ++f)
        if (Text(songtidy::tags::FieldAt(f)).size() > kMaxTextUnits)
            throw ETextTooLong(songtidy::tags::FieldAt(f), kMaxTextUnits, false);
    std::uint64_t rest = 0;
    Bytes header;
    bool inPlace = false;
    try {
        ObjectWriter w; // the new header, whole, in memory
        Bytes opening(kHeaderGuid.begin(), kHeaderGuid.end());
        PutU64(opening, 0); // header size, filled in below
        opening.insert(opening.end(), prefix.begin(), prefix.end());
        w.Put(opening);

        w.Put(ContentDescription(*this)); // always the first object

        std::uint32_t objects = 1;
        bool extended = false;           // the header had an extended content description
        std::uint64_t fileSizeField = 0; // where the copied file properties keep the file's size
        ByteReader all(fd, kObjectPrefix, static_cast<std::uint64_t>(fileSize));
        WalkHeader(*HeaderObjects(all, HeaderSize, fileSize), HeaderSize,
                   [&](const Guid& guid, std::uint64_t at, std::uint64_t size, ByteReader& body) {
                       if (guid == kContentDescriptionGuid) {
                           // Not copied, but checked as a read checks it: a header that reading
                           // refuses is never written back.
                           TIDwma ignored;
                           ReadContentDescription(ignored, body);
                           return;
                       }
                       if (guid == kPaddingGuid)
                           return; // the room is measured anew below
                       ++objects;
                       if (guid == kExtendedContentGuid) {
                           WriteExtendedContent(*this, w, &body);
                           extended = true;
                           return;
                       }
                       if (guid == kFilePropertiesGuid && size >= kFileSizeOffset + 8)
                           fileSizeField = w.pos() + kFileSizeOffset;
                       w.Copy(fd, at, size);
                   });

        // A header without one gets one when a field lives there (genre, track, composer...):
        // else the save would answer true and keep none of them.
        if (!extended && std::any_of(std::begin(kDescriptorFields), std::end(kDescriptorFields),
                                     [this](auto field) { return !(this->*field).empty(); })) {
            ++objects;
            WriteExtendedContent(*this, w, nullptr);
        }

        // The header keeps room for later saves: a padding object, which fills the old header's
        // room when the new header fits in it, so the save is one write in place.
        const auto oldSize = static_cast<std::uint64_t>(HeaderSize);
        rest = static_cast<std::uint64_t>(fileSize) - std::min<std::uint64_t>(fileSize, oldSize);
        const std::uint64_t content = w.pos();
        inPlace = oldSize <= static_cast<std::uint64_t>(fileSize) &&
                  (content == oldSize || content + kObjectPrefix <= oldSize);
        const std::uint64_t padding = inPlace ? oldSize - content : kPaddingRoom;
        if (padding > 0) {
            ++objects;
            Bytes pad(kPaddingGuid.begin(), kPaddingGuid.end());
            PutU64(pad, padding);
            pad.resize(static_cast<std::size_t>(padding), 0);
            w.Put(pad);
        }
        const std::uint64_t newHeaderSize = w.pos();
        w.Patch(16, U64Bytes(newHeaderSize));
        w.Patch(24, U32Bytes(objects));
        // Readers trust this field for the file's length, so it must follow the new header.
        if (fileSizeField != 0)
            w.Patch(fileSizeField, U64Bytes(newHeaderSize + rest));
        header = std::move(w.bytes());
    } catch (const WriteFailed&) {
        LastError = errno;
        return false;
    }

    regions.oldHead.resize(static_cast<std::size_t>(HeaderSize));
    if (!ReadAt(fd, 0, regions.oldHead.data(), regions.oldHead.size())) {
        LastError = errno;
        return false;
    }
    regions.head.assign(header.begin(), header.end());
    regions.oldTail.clear();
    regions.tail.clear();
    return true;
}

const std::u16string& TIDwma::Text(songtidy::tags::Field field) const {
    using songtidy::tags::Field;
    switch (field) {
    case Field::Artist:
        return Author;
    case Field::Album:
        return Album;
    case Field::Year:
        return Year;
    case Field::Comment:
        return Description;
    case Field::Title:
        return Title;
    case Field::Track:
        return TrackNumber;
    case Field::Genre:
        return Genre;
    case Field::Composer:
        return Composer;
    case Field::Copyright:
        return Copyright;
    case Field::Url:
        return URL;
    case Field::EncodedBy:
        return EncodedBy;
    case Field::Lyrics:
        return Lyrics;
    case Field::UserUrl:
        return UserWebURL;
    case Field::AlbumArtist:
        return AlbumArtist;
    case Field::Disc:
        return PartOfSet;
    case Field::Version:
        break;
    }
    return SDKVersion;
}

std::u16string& TIDwma::Text(songtidy::tags::Field field) {
    return const_cast<std::u16string&>(std::as_const(*this).Text(field));
}

std::optional<songtidy::tags::StoredText> TIDwma::Get(songtidy::tags::Field field) const {
    return songtidy::tags::StoredText{Text(field), {}};
}

void TIDwma::Set(songtidy::tags::Field field, std::u16string_view text) {
    Text(field) = TrimRight(text);
}

void TIDwma::SetTitle(std::u16string_view text) {
    Title = TrimRight(text);
}
void TIDwma::SetAuthor(std::u16string_view text) {
    Author = TrimRight(text);
}
void TIDwma::SetCopyright(std::u16string_view text) {
    Copyright = TrimRight(text);
}
void TIDwma::SetDescription(std::u16string_view text) {
    Description = TrimRight(text);
}
void TIDwma::SetAlbum(std::u16string_view text) {
    Album = TrimRight(text);
}
void TIDwma::SetYear(std::u16string_view text) {
    Year = TrimRight(text);
}
void TIDwma::SetGenre(std::u16string_view text) {
    Genre = TrimRight(text);
}
void TIDwma::SetTrackNumber(std::u16string_view text) {
    TrackNumber = TrimRight(text);
}
void TIDwma::SetUserWebURL(std::u16string_view text) {
    UserWebURL = TrimRight(text);
}
void TIDwma::SetComposer(std::u16string_view text) {
    Composer = TrimRight(text);
}
void TIDwma::SetURL(std::u16string_view text) {
    URL = TrimRight(text);
}
void TIDwma::SetLyrics(std::u16string_view text) {
    Lyrics = TrimRight(text);
}
void TIDwma::SetEncodedBy(std::u16string_view text) {
    EncodedBy = TrimRight(text);
}
void TIDwma::SetSDKVersion(std::u16string_view text) {
    SDKVersion = TrimRight(text);
}

// Everything after the header object: the data object and the indexes that point into it.
std::optional<songtidy::tags::AudioLayout>
TIDwma::AudioOf(const songtidy::tags::FileView& view) const {
    const std::string_view guid(reinterpret_cast<const char*>(kHeaderGuid.data()),
                                kHeaderGuid.size());
    const std::optional<std::uint64_t> header = view.U64LE(16);
    if (!view.Matches(0, guid) || !header || *header < kHeaderPrefix || *header > view.Size())
        return std::nullopt;
    songtidy::tags::AudioLayout audio;
    audio.Add(*header, view.Size());
    return audio;
}
