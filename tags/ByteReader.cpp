/*
 * Reads little-endian numbers and byte runs from a window of a file or of memory, and writes such
 * numbers back. The typed reads go through Read(), which checks the window before copying and
 * refills the buffer when the position leaves it. Take() hands out a narrower reader that shares
 * the buffer but moves on its own. A refill replaces a reader's buffer instead of overwriting it,
 * so other readers keep valid bytes.
 */
#include "ByteReader.h"

#include "FileIO.h"
#include "TagErrors.h"

#include <algorithm>
#include <cstring>

namespace songtidy::io {

namespace {
constexpr std::uint64_t kBufferSize = 64 * 1024;
}

ByteReader::ByteReader(int fd, std::uint64_t begin, std::uint64_t end, std::size_t firstRead)
    : fd_(fd), pos_(begin), end_(std::max(begin, end)), nextRead_(firstRead) {}

ByteReader::ByteReader(const std::uint8_t* bytes, std::size_t size)
    : fd_(-1), pos_(0), end_(size), nextRead_(kBufferSize) {
    // The whole window is the buffer, so no read ever goes to a file.
    buffer_ =
        std::shared_ptr<std::uint8_t[]>(const_cast<std::uint8_t*>(bytes), [](std::uint8_t*) {});
    bufferSize_ = size;
}

void ByteReader::Require(std::uint64_t n) const {
    // Compares with what is left instead of adding to the position, which could overflow for a
    // huge n.
    if (n > remaining())
        throw EReadError();
}

void ByteReader::Read(void* data, std::size_t n) {
    Require(n);
    auto* out = static_cast<std::uint8_t*>(data);
    while (n > 0) {
        if (!buffer_ || pos_ < bufferStart_ || pos_ >= bufferStart_ + bufferSize_) {
            // A new buffer: readers that share the old one keep it.
            const auto size =
                static_cast<std::size_t>(std::min<std::uint64_t>(nextRead_, end_ - pos_));
            std::shared_ptr<std::uint8_t[]> fresh(new std::uint8_t[size]);
            if (!ReadAt(fd_, pos_, fresh.get(), size)) {
                buffer_.reset();
                throw EReadError();
            }
            buffer_ = std::move(fresh);
            bufferSize_ = size;
            bufferStart_ = pos_;
            // The caller's first-read size applies once; later refills use the full size.
            nextRead_ = kBufferSize;
        }
        std::size_t offset = static_cast<std::size_t>(pos_ - bufferStart_);
        std::size_t chunk = std::min(n, bufferSize_ - offset);
        std::memcpy(out, buffer_.get() + offset, chunk);
        out += chunk;
        n -= chunk;
        pos_ += chunk;
    }
}

void ByteReader::Skip(std::uint64_t n) {
    Require(n);
    // Only the position moves. The next Read() finds out whether the buffer still covers it.
    pos_ += n;
}

std::uint8_t ByteReader::U8() {
    std::uint8_t b = 0;
    Read(&b, 1);
    return b;
}

std::uint16_t ByteReader::U16() {
    std::uint8_t b[2];
    Read(b, 2);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t ByteReader::U32() {
    std::uint8_t b[4];
    Read(b, 4);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::uint64_t ByteReader::U64() {
    std::uint8_t b[8];
    Read(b, 8);
    return LoadU64(b);
}

std::vector<std::uint8_t> ByteReader::Bytes(std::size_t n) {
    // Checked before the vector is made, so a corrupt length raises the error instead of asking
    // for a huge allocation.
    Require(n);
    std::vector<std::uint8_t> out(n);
    Read(out.data(), n);
    return out;
}

ByteReader ByteReader::Take(std::uint64_t n) {
    Require(n);
    ByteReader sub(fd_, pos_, pos_ + n);
    // Sharing the buffer is also what lets a reader over memory hand out others: they have no file
    // to read from.
    sub.buffer_ = buffer_;
    sub.bufferSize_ = bufferSize_;
    sub.bufferStart_ = bufferStart_;
    pos_ += n;
    return sub;
}

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutU64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The Store functions overwrite bytes in place where the Put functions append, so the caller must
// already have room for the full number.
void StoreU16(std::uint8_t* at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}

void StoreU32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void StoreU64(std::uint8_t* at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t LoadU64(const std::uint8_t* at) {
    std::uint64_t v = 0;
    // Starts with the highest byte, so at[0] ends up lowest.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | at[i];
    return v;
}

} // namespace songtidy::io
