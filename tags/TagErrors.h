#pragma once

#include "Field.h"
#include "FileIO.h"
#include "Reason.h"

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

// What a tag unit raises inside itself; its callers get the reason (Raised), never the text.
// The texts stay for the units' own callers that print what(): "Stream read error", "Stream
// write error", and for an open that failed, the file's name and the system's reason.
class EStreamError : public std::runtime_error {
public:
    EStreamError(const std::string& what, songtidy::tags::Reason reason)
        : std::runtime_error(what), reason(reason) {}
    songtidy::tags::Reason reason;
};

class EReadError : public EStreamError {
public:
    EReadError() : EStreamError("Stream read error", songtidy::tags::Why::CutShort) {}
};

class EWriteError : public EStreamError {
public:
    EWriteError() : EStreamError("Stream write error", songtidy::tags::Why::WriteFailed) {}
};

class EBadId3v2 : public EStreamError {
public:
    EBadId3v2() : EStreamError("Malformed ID3v2 tag", songtidy::tags::Why::BadId3v2) {}
};

// A save whose file would not hold the very audio it holds now (a damaged file that a parser
// misread): nothing is written.
class EDamagedFile : public EStreamError {
public:
    EDamagedFile()
        : EStreamError("The file's structure is damaged; not saved", songtidy::tags::Why::Damaged) {
    }
};

// A text longer than its field holds in the file's format (a WMA text's 16-bit length, a FLAC
// comment block's 24-bit one): nothing is written, and the faces name the field and its limit.
class ETextTooLong : public EStreamError {
public:
    ETextTooLong(songtidy::tags::Field field, std::size_t limit, bool bytes)
        : EStreamError("A text is too long for its field",
                       songtidy::tags::Reason::TooLongFor(field, limit, bytes)) {}
};

// A picture larger than the format's block holds: nothing is written.
class EPictureTooLarge : public EStreamError {
public:
    EPictureTooLarge()
        : EStreamError("A picture is too large for this format",
                       songtidy::tags::Why::PictureTooLarge) {}
};

// A web address field (an ID3v2 link frame) given characters past Latin-1, which it cannot hold.
class ENotLatin1 : public EStreamError {
public:
    ENotLatin1()
        : EStreamError("A web address holds only Latin-1 characters; not saved",
                       songtidy::tags::Why::NotLatin1) {}
};

// A number field (an MP4 track or disc) given a text that is no number.
class ENotANumber : public EStreamError {
public:
    ENotANumber()
        : EStreamError("Track and disc must be numbers, as 3 or 3/12",
                       songtidy::tags::Why::NotANumber) {}
};

class EFOpenError : public EStreamError {
public:
    EFOpenError(const std::filesystem::path& path, int error)
        : EStreamError("Cannot open file \"" + path.string() + "\". " +
                           songtidy::io::ErrnoText(error),
                       songtidy::tags::Reason::OfErrno(error)) {}
};

namespace songtidy::tags {
// The reason a unit raised; anything else raised inside one (memory ran out) reads as a file
// that could not be read.
Reason Raised(const std::exception& raised);
} // namespace songtidy::tags
