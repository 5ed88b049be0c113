/*
 * Turns error numbers, limits and caught exceptions into the one Reason type that the faces put
 * into words.
 */
#include "Reason.h"

#include "FileIO.h"
#include "SongFormat.h"
#include "TagErrors.h"

namespace songtidy::tags {

Reason Reason::OfErrno(int error, Format format) {
    Reason reason;
    reason.format = format;
    switch (error) {
    case 0: // the file is there, and is no file of the kind it was read as
    case kNotRegularFile:
        reason.why = format == Format::Unknown ? Why::NotASong : Why::NotItsFormat;
        break;
    case kChangedDuringSave:
        reason.why = Why::ChangedWhileSaved;
        break;
    case kReadOnlyFile:
        reason.why = Why::ReadOnly;
        break;
    default:
        // Only here is the number kept: the other codes are complete without it.
        reason.why = Why::System;
        reason.error = error;
    }
    return reason;
}

Reason Reason::TooLongFor(Field field, std::size_t limit, bool bytes) {
    Reason reason(Why::TooLong);
    reason.field = field;
    reason.limit = static_cast<std::uint32_t>(limit);
    reason.bytes = bytes;
    return reason;
}

// An exception that is no EStreamError carries no reason of its own and counts as a read past the
// file's end.
Reason Raised(const std::exception& raised) {
    if (const auto* unit = dynamic_cast<const EStreamError*>(&raised))
        return unit->reason;
    return Why::CutShort;
}

} // namespace songtidy::tags
