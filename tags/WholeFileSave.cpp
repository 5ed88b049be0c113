#include "WholeFileSave.h"

#include "TagErrors.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace songtidy::tags {

namespace {

// Where a seek lands: never before the start (TagLib asks for that on damaged files).
std::uint64_t Seek(long offset, TagLib::IOStream::Position p, std::uint64_t pos,
                   std::uint64_t size) {
    const long from = p == TagLib::IOStream::Beginning ? 0
                      : p == TagLib::IOStream::Current ? static_cast<long>(pos)
                                                       : static_cast<long>(size);
    return offset < 0 && -offset > from ? 0 : static_cast<std::uint64_t>(from + offset);
}

// The open file for TagLib to read, through pread and a window of what was read last: TagLib
// reads a page or a box header at a time, and the window turns those small reads into few calls.
class ReadOnlyStream : public TagLib::IOStream {
public:
    ReadOnlyStream(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

    TagLib::FileName name() const override { return ""; }
    TagLib::ByteVector readBlock(unsigned long length) override {
        const std::uint64_t n = std::min<std::uint64_t>(length, size_ - std::min(pos_, size_));
        TagLib::ByteVector out;
        if (n == 0)
            return out;
        if (pos_ < start_ || pos_ + n > start_ + window_.size()) {
            if (n > kWindow) {
                out.resize(static_cast<unsigned int>(n));
                if (!io::ReadAt(fd_, pos_, out.data(), n))
                    out.clear();
                pos_ += out.size();
                return out;
            }
            window_.resize(
                static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size_ - pos_)));
            start_ = pos_;
            if (!io::ReadAt(fd_, start_, window_.data(), window_.size())) {
                window_.clear();
                return out;
            }
        }
        out.setData(window_.data() + (pos_ - start_), static_cast<unsigned int>(n));
        pos_ += n;
        return out;
    }
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return true; }
    void seek(long offset, Position p) override { pos_ = Seek(offset, p, pos_, size_); }
    long tell() const override { return static_cast<long>(pos_); }
    long length() override { return static_cast<long>(size_); }
    void truncate(long) override {}

private:
    static constexpr std::uint64_t kWindow = 16 * 1024;
    int fd_;
    std::uint64_t size_, pos_ = 0, start_ = 0;
    std::string window_;
};

// The open file as TagLib saves it: the file's bytes, read where TagLib reads them, with what
// TagLib writes laid over them as pieces. A save that moves megabytes of audio by a few bytes
// then neither reads nor copies them, and what changed is known without comparing them.
// Every offset TagLib hands over is held to the bytes there are (a damaged Ogg page's claims
// otherwise move memory by a negative length).
class EditStream : public TagLib::IOStream {
public:
    EditStream(int fd, std::uint64_t size) : file_(fd, size), fileSize_(size), size_(size) {
        if (size > 0)
            pieces_.push_back({0, size, nullptr});
    }

    TagLib::FileName name() const override { return ""; }
    TagLib::ByteVector readBlock(unsigned long length) override {
        const std::uint64_t at = std::min(pos_, size_);
        const std::string bytes = Bytes(at, at + std::min<std::uint64_t>(length, size_ - at));
        pos_ = at + bytes.size();
        return TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size()));
    }
    void writeBlock(const TagLib::ByteVector& data) override {
        const std::uint64_t at = std::min(pos_, size_);
        Replace(at, std::min<std::uint64_t>(data.size(), size_ - at), data);
    }
    void insert(const TagLib::ByteVector& data, unsigned long start,
                unsigned long replace) override {
        const std::uint64_t at = std::min<std::uint64_t>(start, size_);
        Replace(at, std::min<std::uint64_t>(replace, size_ - at), data);
    }
    void removeBlock(unsigned long start, unsigned long length) override {
        const std::uint64_t at = std::min<std::uint64_t>(start, size_);
        Replace(at, std::min<std::uint64_t>(length, size_ - at), {});
        pos_ = std::min(pos_, size_);
    }
    bool readOnly() const override { return false; }
    bool isOpen() const override { return true; }
    void seek(long offset, Position p) override { pos_ = Seek(offset, p, pos_, size_); }
    long tell() const override { return static_cast<long>(pos_); }
    long length() override { return static_cast<long>(size_); }
    void truncate(long length) override {
        if (length >= 0 && static_cast<std::uint64_t>(length) < size_)
            Replace(static_cast<std::uint64_t>(length), size_ - static_cast<std::uint64_t>(length),
                    {});
        pos_ = std::min(pos_, size_);
    }

    // What changed: the file's bytes that stay where they were at its start and at its end are
    // the part that stays; what lies beside it becomes the head or the tail, whichever is shorter.
    io::TagRegions Regions() {
        std::uint64_t prefix = 0, suffix = 0;
        for (const Piece& piece : pieces_) {
            if (piece.own || piece.from != prefix)
                break;
            prefix += piece.length;
        }
        for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it) {
            if (it->own || it->from + it->length != fileSize_ - suffix)
                break;
            suffix += it->length;
        }
        const std::uint64_t shorter = std::min(fileSize_, size_);
        prefix = std::min(prefix, shorter);
        suffix = std::min(suffix, shorter - prefix);
        io::TagRegions r;
        if (fileSize_ - suffix <= fileSize_ - prefix) {
            r.oldHead = Old(0, fileSize_ - suffix);
            r.head = Bytes(0, size_ - suffix);
        } else {
            r.oldTail = Old(prefix, fileSize_);
            r.tail = Bytes(prefix, size_);
        }
        return r;
    }

private:
    struct Piece {
        std::uint64_t from, length;       // in the file, or in `own`
        std::shared_ptr<std::string> own; // shared by the two halves of a split piece
    };

    std::string Old(std::uint64_t from, std::uint64_t to) {
        file_.seek(static_cast<long>(from), Beginning);
        const TagLib::ByteVector bytes = file_.readBlock(static_cast<unsigned long>(to - from));
        if (bytes.size() != to - from)
            throw EReadError();
        return std::string(bytes.data(), bytes.size());
    }
    // The stream's bytes [from, to).
    std::string Bytes(std::uint64_t from, std::uint64_t to) {
        std::string out;
        std::uint64_t at = 0;
        for (const Piece& piece : pieces_) {
            const std::uint64_t begin = std::max(from, at), end = std::min(to, at + piece.length);
            if (begin < end) {
                const std::uint64_t in = piece.from + (begin - at);
                if (piece.own)
                    out.append(*piece.own, static_cast<std::size_t>(in),
                               static_cast<std::size_t>(end - begin));
                else
                    out += Old(in, in + (end - begin));
            }
            at += piece.length;
            if (at >= to)
                break;
        }
        return out;
    }
    // The index of the piece that starts at `at` (≤ size_), splitting the one that holds it.
    std::size_t Split(std::uint64_t at) {
        std::uint64_t start = 0;
        for (std::size_t i = 0; i < pieces_.size(); ++i) {
            if (start == at)
                return i;
            if (at < start + pieces_[i].length) {
                Piece tail = pieces_[i];
                tail.from += at - start;
                tail.length -= at - start;
                pieces_[i].length = at - start;
                pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
                return i + 1;
            }
            start += pieces_[i].length;
        }
        return pieces_.size();
    }
    void Replace(std::uint64_t at, std::uint64_t count, const TagLib::ByteVector& data) {
        Split(at + count);
        const std::size_t first = Split(at);
        std::size_t last = first;
        for (std::uint64_t taken = 0; taken < count; ++last)
            taken += pieces_[last].length;
        pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(first),
                      pieces_.begin() + static_cast<std::ptrdiff_t>(last));
        Piece* before = first > 0 ? &pieces_[first - 1] : nullptr;
        if (data.isEmpty()) {
            // nothing to lay over
        } else if (before != nullptr && before->own) {
            // Written right after bytes written before (MP4 offsets, one entry per write): the
            // piece grows, so a table of 100,000 entries is one piece, not 100,000 to walk.
            if (before->own.use_count() > 1 ||
                before->from + before->length != before->own->size()) {
                before->own =
                    std::make_shared<std::string>(*before->own, before->from, before->length);
                before->from = 0;
            }
            before->own->append(data.data(), data.size());
            before->length += data.size();
        } else {
            pieces_.insert(
                pieces_.begin() + static_cast<std::ptrdiff_t>(first),
                {0, data.size(), std::make_shared<std::string>(data.data(), data.size())});
        }
        size_ = size_ - count + data.size();
        pos_ = at + data.size();
    }

    ReadOnlyStream file_;
    std::uint64_t fileSize_, size_, pos_ = 0;
    std::vector<Piece> pieces_;
};

} // namespace

std::unique_ptr<TagLib::IOStream> ReadStream(int fd, const struct stat& st, int& error) {
    error = 0;
    if (!S_ISREG(st.st_mode)) {
        error = kNotRegularFile;
        return nullptr;
    }
    return std::make_unique<ReadOnlyStream>(fd, static_cast<std::uint64_t>(st.st_size));
}

bool RenderWhole(int fd, const std::function<bool(TagLib::IOStream&)>& save,
                 io::TagRegions& regions) {
    regions = {};
    const std::int64_t size = io::FileSize(fd);
    if (size < 0)
        return false;
    EditStream stream(fd, static_cast<std::uint64_t>(size));
    if (!save(stream))
        throw EWriteError();
    regions = stream.Regions();
    return true;
}

} // namespace songtidy::tags
