#include "WholeFileSave.h"

#include "TagErrors.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include <taglib/tbytevectorstream.h>
#include <taglib/tfilestream.h>

namespace songtidy::tags {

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
    TagLib::ByteVector old(static_cast<unsigned int>(size), '\0');
    if (!io::ReadAt(fd, 0, old.data(), old.size())) {
        if (errno == 0)
            errno = EIO;
        return false;
    }
    TagLib::ByteVectorStream stream(old);
    if (!save(stream))
        throw EWriteError();
    const TagLib::ByteVector& before = old; // read through const: no copy of shared bytes
    const TagLib::ByteVector& now = *stream.data();
    regions = io::RegionsBetween(std::string_view(before.data(), before.size()),
                                 std::string_view(now.data(), now.size()));
    return true;
}

} // namespace songtidy::tags
