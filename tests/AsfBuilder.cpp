/*
 * Assembles ASF files in memory and takes them apart again, with integers stored low byte first.
 * The content builders make an object's body and Object puts the 24-byte head before it; File then
 * joins finished objects behind the header's fixed fields. Sizes and counts come from the bytes
 * given, and a test gets a header that lies about its size through the optional overrides. For
 * reading back, Objects walks a header held at the start of the file, and Find and Has search the
 * list it returns.
 */
#include "AsfBuilder.h"

#include <stdexcept>

namespace asf {

void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// 0x1234 goes out as 34 12.
void U16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void U32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void U64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Reads through at(), so a field past the end throws std::out_of_range; the wider loaders are
// built on this one and do the same.
std::uint16_t LoadU16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

std::uint32_t LoadU32(const Bytes& b, std::size_t at) {
    return LoadU16(b, at) | (static_cast<std::uint32_t>(LoadU16(b, at + 2)) << 16);
}

std::uint64_t LoadU64(const Bytes& b, std::size_t at) {
    return LoadU32(b, at) | (static_cast<std::uint64_t>(LoadU32(b, at + 4)) << 32);
}

Bytes Utf16(std::u16string_view text, bool nul) {
    Bytes out;
    for (char16_t c : text)
        U16(out, c);
    if (nul)
        U16(out, 0);
    return out;
}

// The 24 is the GUID's 16 bytes plus the 8 of the size field itself, so an empty body gives 24. An
// override changes only that field, never the bytes that follow.
Bytes Object(const Guid& guid, const Bytes& body, std::optional<std::uint64_t> size) {
    Bytes out(guid.begin(), guid.end());
    U64(out, size.value_or(24 + body.size()));
    Append(out, body);
    return out;
}

Bytes ContentDescription(const std::array<Bytes, 5>& strings) {
    Bytes body;
    // All five lengths stand before the first string, hence two passes. Each string must stay
    // below 65536 bytes to fit its field.
    for (const Bytes& s : strings)
        U16(body, static_cast<std::uint16_t>(s.size()));
    for (const Bytes& s : strings)
        Append(body, s);
    return Object(kContentDescription, body);
}

Bytes Descriptor(std::u16string_view name, std::uint16_t type, const Bytes& value) {
    Bytes out;
    Bytes n = Utf16(name);
    // The length counts bytes and includes the NUL: the name "AB" gives 6.
    U16(out, static_cast<std::uint16_t>(n.size()));
    Append(out, n);
    U16(out, type);
    U16(out, static_cast<std::uint16_t>(value.size()));
    Append(out, value);
    return out;
}

Bytes TextDescriptor(std::u16string_view name, std::u16string_view value) {
    return Descriptor(name, 0, Utf16(value));
}

Bytes DwordDescriptor(std::u16string_view name, std::uint32_t value) {
    Bytes v;
    U32(v, value);
    return Descriptor(name, 3, v);
}

Bytes ExtendedContent(const std::vector<Bytes>& descriptors) {
    Bytes body;
    U16(body, static_cast<std::uint16_t>(descriptors.size()));
    for (const Bytes& d : descriptors)
        Append(body, d);
    return Object(kExtendedContent, body);
}

Bytes File(const std::vector<Bytes>& objects, const Bytes& rest,
           std::optional<std::uint64_t> headerSize) {
    Bytes inner;
    for (const Bytes& o : objects)
        Append(inner, o);
    Bytes out(kHeader.begin(), kHeader.end());
    // The fixed part is 30 bytes: GUID 16, size 8, count 4 and the two single bytes 1 and 2. The
    // data in rest lies outside the header and is not counted.
    U64(out, headerSize.value_or(30 + inner.size()));
    U32(out, static_cast<std::uint32_t>(objects.size()));
    out.push_back(1);
    out.push_back(2);
    Append(out, inner);
    Append(out, rest);
    return out;
}

Bytes WithObjects(const Bytes& file, const std::vector<Bytes>& objects) {
    Bytes out(file.begin(), file.begin() + 30);
    std::uint64_t added = 0;
    for (const Bytes& o : objects) {
        Append(out, o);
        added += o.size();
    }
    out.insert(out.end(), file.begin() + 30, file.end());
    Bytes size;
    // The size at offset 16 and the count at 24 are overwritten in place, so nothing shifts. One
    // 40-byte object added to a 100-byte header makes the size 140 and raises the count by one.
    U64(size, LoadU64(file, 16) + added);
    std::copy(size.begin(), size.end(), out.begin() + 16);
    Bytes count;
    U32(count, LoadU32(file, 24) + static_cast<std::uint32_t>(objects.size()));
    std::copy(count.begin(), count.end(), out.begin() + 24);
    return out;
}

std::vector<ObjectAt> Objects(const Bytes& file) {
    std::vector<ObjectAt> objects;
    std::uint64_t end = LoadU64(file, 16);
    std::size_t pos = 30;
    while (pos < end) {
        ObjectAt o{};
        std::copy(file.begin() + static_cast<std::ptrdiff_t>(pos),
                  file.begin() + static_cast<std::ptrdiff_t>(pos) + 16, o.guid.begin());
        o.offset = pos;
        o.size = LoadU64(file, pos + 16);
        // A size below 24 cannot cover the object's own GUID and size field, and a zero would keep
        // pos where it is and loop forever.
        if (o.size < 24)
            throw std::runtime_error("malformed object");
        objects.push_back(o);
        pos += o.size;
    }
    return objects;
}

ObjectAt Find(const Bytes& file, const Guid& guid) {
    // The whole header is walked before the search starts, so a malformed object throws even when
    // it stands after the wanted one.
    for (const ObjectAt& o : Objects(file))
        if (o.guid == guid)
            return o;
    throw std::runtime_error("object not found");
}

bool Has(const Bytes& file, const Guid& guid) {
    for (const ObjectAt& o : Objects(file))
        if (o.guid == guid)
            return true;
    return false;
}

// The caller keeps at + n within b; the iterators are not checked.
Bytes Slice(const Bytes& b, std::size_t at, std::size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
                 b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

} // namespace asf
