#pragma once

// Builds ASF header objects byte by byte, for the cases no encoder writes.

#include "TestSupport.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace asf {

using testing_support::Bytes;
using Guid = std::array<std::uint8_t, 16>;

inline constexpr Guid kHeader = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
inline constexpr Guid kContentDescription = {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                             0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
inline constexpr Guid kExtendedContent = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                          0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
inline constexpr Guid kFileProperties = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                         0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
// The padding object: room a save may fill.
inline constexpr Guid kPadding = {0x74, 0xD4, 0x06, 0x18, 0xDF, 0xCA, 0x09, 0x45,
                                  0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8};

void Append(Bytes& out, const Bytes& more);
void U16(Bytes& out, std::uint16_t v);
void U32(Bytes& out, std::uint32_t v);
void U64(Bytes& out, std::uint64_t v);
std::uint16_t LoadU16(const Bytes& b, std::size_t at);
std::uint32_t LoadU32(const Bytes& b, std::size_t at);
std::uint64_t LoadU64(const Bytes& b, std::size_t at);

// UTF-16LE units of text, followed by a NUL unit when nul is set.
Bytes Utf16(std::u16string_view text, bool nul = true);

// An object: GUID, 64-bit size (the real one unless `size` says otherwise), body.
Bytes Object(const Guid& guid, const Bytes& body, std::optional<std::uint64_t> size = {});

// A content description object from its five raw strings (title, author, copyright,
// description, rating), each with its length taken from its bytes.
Bytes ContentDescription(const std::array<Bytes, 5>& strings);

// One extended descriptor: name length, name (with NUL), type, value length, value.
Bytes Descriptor(std::u16string_view name, std::uint16_t type, const Bytes& value);
Bytes TextDescriptor(std::u16string_view name, std::u16string_view value);
Bytes DwordDescriptor(std::u16string_view name, std::uint32_t value);
Bytes ExtendedContent(const std::vector<Bytes>& descriptors);

// A whole file: the header object holding `objects`, then `rest` (the data). `headerSize`
// overrides the header's size field.
Bytes File(const std::vector<Bytes>& objects, const Bytes& rest = Bytes(64, 0xAB),
           std::optional<std::uint64_t> headerSize = {});

// A real file with extra objects put at the front of its header (size and count adjusted).
Bytes WithObjects(const Bytes& file, const std::vector<Bytes>& objects);

struct ObjectAt {
    Guid guid;
    std::size_t offset;
    std::uint64_t size;
};
// The objects inside a well-formed header, in order.
std::vector<ObjectAt> Objects(const Bytes& file);
// The first object with that GUID; throws when there is none.
ObjectAt Find(const Bytes& file, const Guid& guid);
bool Has(const Bytes& file, const Guid& guid);
Bytes Slice(const Bytes& b, std::size_t at, std::size_t n);

} // namespace asf
