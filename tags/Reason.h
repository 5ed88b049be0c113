#pragma once

// Why a file could not be read, saved, renamed or taken back: one code for every failure a user
// can meet, with what it needs to be said (the system's error, the formats, the field and its
// limit). The faces word each code once, in their own languages; nothing matches a text.

#include "Field.h"

#include <cstdint>

namespace songtidy::tags {

enum class Format; // SongFormat.h; its zero is Unknown

enum class Why : std::uint8_t {
    None,
    System,            // the system's error, `error`
    NotAFile,          // a folder, a device or a pipe given where a file was asked for
    NotASong,          // no kind of song file this program reads
    NotItsFormat,      // not a file of `format`, the kind its name says
    OtherFormat,       // really a file of `actual`, not of `format`
    ChangedWhileSaved, // another program wrote the file while it was saved; not saved
    ReadOnly,          // nobody may write the file; not saved
    CutShort,          // a read ran past the file's end: incomplete or damaged
    WriteFailed,       // a write to the file failed
    BadId3v2,          // an ID3v2 tag whose frames cannot be parsed
    Damaged,           // the saved file would not hold the audio it holds: not saved
    TooLong,           // `field` holds at most `limit` characters (bytes of UTF-8 with `bytes`)
    NotLatin1,         // a web address given characters past Latin-1
    NotANumber,        // a track or disc that is no number
    EncodingUnsure,    // the repair's guess found several encodings; the user chooses
    NotHeld,           // the file's tags hold none of the fields an edit gives
    // Plans: why a row is left as it is.
    AlreadySo,          // the file already is as asked
    EmptyText,          // a text the new name needs is empty
    NameExists,         // another file has the new name
    NameCollision,      // another row of the batch wants the same name
    NotAName,           // "", "." or ".."
    SlashInName,        // "/" or NUL
    NameTooLong,        // over 255 bytes
    ControlInName,      // a control or direction character
    Gone,               // the file is no longer there
    ChangedSinceListed, // another program changed the file since it was listed
    // Undo: why a file was not taken back.
    ChangedSince, // the file holds neither the batch's old nor its new bytes, or is another
    NameTaken,    // another file has its old name now
    NoOldBytes,   // its old tags were not kept
    ReadOnlyNotUndone,
    // A CUE sheet whose FILE line names its audio by a name in the sheet's old encoding: the
    // sheet as UTF-8 would name no file until the name is repaired. (Codes keep their numbers:
    // the song cache stores them.)
    SheetNamesOldName,
    // A picture larger than a block of the format holds (16 MiB in FLAC and Ogg).
    PictureTooLarge,
    // A cover batch on a format whose pictures this program does not write.
    PicturesNotWritten,
    // A cover batch that never puts a smaller cover in a larger one's place.
    CoverHasMorePixels,
    // A cover batch from each song's folder, for a song whose folder has no cover image.
    NoFolderImage,
    Count_,
};
inline constexpr std::size_t kWhyCount = static_cast<std::size_t>(Why::Count_);

struct Reason {
    Why why = Why::None;
    int error = 0;              // for System: the errno value
    Format format{};            // the kind the file's name says
    Format actual{};            // the kind its bytes show, for OtherFormat
    Field field = Field::Title; // for TooLong
    bool bytes = false;
    std::uint32_t limit = 0;

    Reason() = default;
    Reason(Why why) : why(why) {} // NOLINT: a bare code is a whole reason
    explicit operator bool() const { return why != Why::None; }
    bool operator==(const Reason&) const = default;

    // The reason of a failed system call or file operation of ours, by its errno value (the
    // file layer's own codes included: FileIO.h); `format` is the kind the file was read as.
    static Reason OfErrno(int error, Format format = {});
    static Reason TooLongFor(Field field, std::size_t limit, bool bytes);
};

} // namespace songtidy::tags
