#pragma once

#include "Field.h"

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

// Codes of ours beside the system's errno values (no system call uses them), for the tag
// objects' LastError: anything but a regular file (a FIFO, a device, a folder) is no song file;
// a file another program wrote while it was being saved was left alone; a file whose
// permissions say nobody may write it is not saved (its owner made it read-only on purpose).
inline constexpr int kNotRegularFile = 0x5354;
inline constexpr int kChangedDuringSave = 0x5355;
inline constexpr int kReadOnlyFile = 0x5356;

// Errors the ASF tag object raises to its callers. The window shows what() as it stands, so the
// texts are fixed: "Stream read error", "Stream write error", and for an open that failed, the
// file's name and the system's reason.
class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EReadError : public EStreamError {
public:
    EReadError() : EStreamError("Stream read error") {}
};

class EWriteError : public EStreamError {
public:
    EWriteError() : EStreamError("Stream write error") {}
};

// A save whose file would not hold the very audio it holds now (a damaged file that a parser
// misread): nothing is written.
class EDamagedFile : public EStreamError {
public:
    EDamagedFile() : EStreamError("The file's structure is damaged; not saved") {}
};

// A text longer than its field holds in the file's format (a WMA text's 16-bit length, a FLAC
// comment block's 24-bit one): nothing is written, and the faces name the field and its limit.
class ETextTooLong : public EStreamError {
public:
    ETextTooLong(songtidy::tags::Field field, std::size_t limit, bool bytes)
        : EStreamError("A text is too long for its field"), field(field), limit(limit),
          bytes(bytes) {}
    songtidy::tags::Field field;
    std::size_t limit; // in characters, or in bytes of UTF-8
    bool bytes;
};

// A web address field (an ID3v2 link frame) given characters past Latin-1, which it cannot hold.
class ENotLatin1 : public EStreamError {
public:
    ENotLatin1() : EStreamError("A web address holds only Latin-1 characters; not saved") {}
};

// A number field (an MP4 track or disc) given a text that is no number.
class ENotANumber : public EStreamError {
public:
    ENotANumber() : EStreamError("Track and disc must be numbers, as 3 or 3/12") {}
};

class EFOpenError : public EStreamError {
public:
    EFOpenError(const std::filesystem::path& path, const std::string& reason)
        : EStreamError("Cannot open file \"" + path.string() + "\". " + reason) {}
};
