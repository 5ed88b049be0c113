#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace songtidy::io {

// Little-endian reader over a window [begin, end) of an open file. Every read is checked against
// what is left of the window, so a length field can never carry a read past its object or past
// the file: it raises EReadError ("Stream read error") instead. Reads go through a buffer of up
// to 64 KB, which the readers Take() hands out share: an object inside what was read already is
// not read from the file again.
class ByteReader {
public:
    // `firstRead`: how much the first read takes (a header that is usually small needs no more).
    ByteReader(int fd, std::uint64_t begin, std::uint64_t end, std::size_t firstRead = 64 * 1024);
    // A reader over `size` bytes in memory, which must outlive it and every reader it hands out.
    ByteReader(const std::uint8_t* bytes, std::size_t size);

    std::uint64_t pos() const { return pos_; }
    std::uint64_t end() const { return end_; }
    std::uint64_t remaining() const { return end_ - pos_; }

    void Read(void* data, std::size_t n);
    void Skip(std::uint64_t n);
    std::uint8_t U8();
    std::uint16_t U16();
    std::uint32_t U32();
    std::uint64_t U64();
    std::vector<std::uint8_t> Bytes(std::size_t n);
    template <std::size_t N>
    std::array<std::uint8_t, N> Array() {
        std::array<std::uint8_t, N> out{};
        Read(out.data(), N);
        return out;
    }

    // A reader over the next n bytes, which this reader then steps over.
    ByteReader Take(std::uint64_t n);

private:
    void Require(std::uint64_t n) const;

    int fd_;
    std::uint64_t pos_;
    std::uint64_t end_;
    std::shared_ptr<std::uint8_t[]> buffer_;
    std::size_t bufferSize_ = 0;
    std::uint64_t bufferStart_ = 0; // file offset of buffer_[0]
    std::size_t nextRead_;
};

// Little-endian stores into a byte vector, for building objects.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v);
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v);
void PutU64(std::vector<std::uint8_t>& out, std::uint64_t v);
void StoreU16(std::uint8_t* at, std::uint16_t v);
void StoreU32(std::uint8_t* at, std::uint32_t v);
void StoreU64(std::uint8_t* at, std::uint64_t v);
std::uint64_t LoadU64(const std::uint8_t* at);

} // namespace songtidy::io
