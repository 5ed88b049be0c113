#pragma once

// For formats TagLib saves by rewriting what follows their tag (Ogg pages are numbered and
// checksummed, MP4 boxes hold offsets into the audio): TagLib reads from the open, locked file
// itself, and saves into a copy of it in memory, from which the regions that changed are cut.

#include "FileIO.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <sys/stat.h>

#include <taglib/tiostream.h>

namespace songtidy::tags {

// Files a save holds in memory at most (twice: as read and as saved).
inline constexpr std::uint64_t kWholeSaveLimit = 1ull << 30;

// A TagLib stream that reads the open file `fd`, whose status is `st` (through a descriptor of
// its own, so the file's lock stays with `fd`); nothing, with `error` (an errno value or
// kNotRegularFile), for anything but a regular file or when the system refuses.
std::unique_ptr<TagLib::IOStream> ReadStream(int fd, const struct stat& st, int& error);

// Reads the file, lets `save` change it in memory and answers the regions that changed. False
// (errno) when the file cannot be read or is past kWholeSaveLimit; raises EWriteError when
// `save` fails.
bool RenderWhole(int fd, const std::function<bool(TagLib::IOStream&)>& save,
                 io::TagRegions& regions);

} // namespace songtidy::tags
