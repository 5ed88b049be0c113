#include "WholeFileSave.h"

#include "TagErrors.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include <taglib/tfilestream.h>

namespace songtidy::tags {

namespace {

// A file in memory for TagLib to save into. Every offset TagLib hands over is held to the bytes
// there are: TagLib's own memory stream trusts them, and a damaged Ogg page's claims then move
// memory by a negative length.
class MemoryStream : public TagLib::IOStream {
public:
    explicit MemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}
    const std::string& bytes() const { return bytes_; }

    TagLib::FileName name() const override { return ""; }
    TagLib::ByteVector readBlock(unsigned long length) override {
        const std::size_t n = std::min<std::size_t>(length, bytes_.size() - pos_);
        TagLib::ByteVector out(bytes_.data() + pos_, static_cast<unsigned int>(n));
        pos_ += n;
        return out;
    }
    void writeBlock(const TagLib::ByteVector& data) override {
        bytes_.replace(pos_, std::min<std::size_t>(data.size(), bytes_.size() - pos_), data.data(),
                       data.size());
        pos_ += data.size();
    }
    void insert(const TagLib::ByteVector& data, unsigned long start,
                unsigned long replace) override {
        const std::size_t at = Clamp(start);
        bytes_.replace(at, std::min<std::size_t>(replace, bytes_.size() - at), data.data(),
                       data.size());
        pos_ = at + data.size();
    }
    void removeBlock(unsigned long start, unsigned long length) override {
        const std::size_t at = Clamp(start);
        bytes_.erase(at, std::min<std::size_t>(length, bytes_.size() - at));
        pos_ = std::min(pos_, bytes_.size());
    }
    bool readOnly() const override { return false; }
    bool isOpen() const override { return true; }
    void seek(long offset, Position p) override {
        const long from = p == Beginning ? 0
                          : p == Current ? static_cast<long>(pos_)
                                         : static_cast<long>(bytes_.size());
        pos_ = Clamp(offset < 0 && -offset > from ? 0 : static_cast<unsigned long>(from + offset));
    }
    long tell() const override { return static_cast<long>(pos_); }
    long length() override { return static_cast<long>(bytes_.size()); }
    void truncate(long length) override {
        if (length >= 0 && static_cast<unsigned long>(length) < bytes_.size())
            bytes_.resize(static_cast<std::size_t>(length));
        pos_ = std::min(pos_, bytes_.size());
    }

private:
    std::size_t Clamp(unsigned long offset) const {
        return std::min<std::size_t>(offset, bytes_.size());
    }
    std::string bytes_;
    std::size_t pos_ = 0;
};

} // namespace

std::unique_ptr<TagLib::IOStream> ReadStream(int fd, const struct stat& st, int& error) {
    error = 0;
    if (!S_ISREG(st.st_mode)) {
        error = kNotRegularFile;
        return nullptr;
    }
    // TagLib closes the descriptor it is given.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        error = errno;
        return nullptr;
    }
    auto stream = std::make_unique<TagLib::FileStream>(own, true);
    if (!stream->isOpen()) {
        ::close(own);
        error = EIO;
        return nullptr;
    }
    return stream;
}

bool RenderWhole(int fd, const std::function<bool(TagLib::IOStream&)>& save,
                 io::TagRegions& regions) {
    regions = {};
    const std::int64_t size = io::FileSize(fd);
    if (size < 0)
        return false;
    if (static_cast<std::uint64_t>(size) > kWholeSaveLimit) {
        errno = EFBIG;
        return false;
    }
    std::string old(static_cast<std::size_t>(size), '\0');
    if (!io::ReadAt(fd, 0, old.data(), old.size())) {
        if (errno == 0)
            errno = EIO;
        return false;
    }
    MemoryStream stream(old);
    if (!save(stream))
        throw EWriteError();
    regions = io::RegionsBetween(old, stream.bytes());
    return true;
}

} // namespace songtidy::tags
