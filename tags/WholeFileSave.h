#pragma once

// For formats TagLib saves by rewriting what follows their tag (Ogg pages are numbered and
// checksummed, MP4 boxes hold offsets into the audio): TagLib reads from the open, locked file
// itself, and saves into a view of it that keeps its writes in memory, from which the regions
// that changed are cut.

#include "FileIO.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <sys/stat.h>

#include <taglib/tiostream.h>

namespace songtidy::tags {

// A TagLib stream that reads the open file `fd`, whose status is `st` (its size as of then; the
// stream never closes the file); nothing, with `error` (kNotRegularFile), for anything but a
// regular file.
std::unique_ptr<TagLib::IOStream> ReadStream(int fd, const struct stat& st, int& error);

// Lets `save` change the open file as TagLib does, with every write held in memory, and answers
// the regions that changed. False (errno) when the file's size cannot be told; raises
// EWriteError when `save` fails and EReadError when the file cannot be read.
bool RenderWhole(int fd, const std::function<bool(TagLib::IOStream&)>& save,
                 io::TagRegions& regions);

} // namespace songtidy::tags
