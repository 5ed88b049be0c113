/*
 * Turns a reason for not changing or not reading a file into the English text the command line
 * prints for it. ReasonText picks the sentence by the cause, and a few causes also draw on the
 * value's other parts: the system error number, the formats, or the field with its limit and unit.
 * WithArticle puts "a" or "an" before a format's name for the sentences that need one. Nothing is
 * kept between calls, and the result is an empty string where there is no reason to tell.
 */
#include "CliReasons.h"

#include "FileIO.h"
#include "SongFormat.h"

#include <algorithm>
#include <string_view>

namespace {

// "an Ogg", "an MP3", "a FLAC": as the name is said.
std::string WithArticle(songtidy::tags::Format format) {
    const std::string_view name = songtidy::tags::FormatName(format);
    // The article follows the sound of the first letter: a capital vowel takes "an", and so does
    // an M that is spelled out, as in "MP3". An M followed by a small "a" is read as a word and
    // takes "a". The size check guards name[1] for a one-letter name.
    const bool vowel = !name.empty() && (std::string_view("AEIOU").find(name[0]) != name.npos ||
                                         (name.size() > 1 && name[0] == 'M' && name[1] != 'a'));
    return (vowel ? "an " : "a ") + std::string(name);
}

} // namespace

namespace cli {

std::string ReasonText(const songtidy::tags::Reason& reason) {
    using songtidy::tags::Why;
    // There is no default label, so a compiler that checks switches over enums can point out a new
    // cause that has no text here.
    switch (reason.why) {
    case Why::None:
        return {};
    case Why::System:
        return songtidy::io::ErrnoText(reason.error);
    case Why::NotAFile:
        return "not a regular file";
    case Why::NotASong:
        return "not a kind of song file this program reads";
    case Why::NotItsFormat:
        return "not " + WithArticle(reason.format) + " file this program can read";
    case Why::OtherFormat:
        // Both formats are used: a file named as FLAC that holds Ogg gives "really an Ogg file,
        // not FLAC as its name says".
        return "really " + WithArticle(reason.actual) + " file, not " +
               std::string(songtidy::tags::FormatName(reason.format)) + " as its name says";
    case Why::ChangedWhileSaved:
        return "changed by another program while it was saved; not saved";
    case Why::ReadOnly:
        return "the file is read-only; not saved";
    case Why::CutShort:
        return "Stream read error: the file is cut short or damaged";
    case Why::WriteFailed:
        return "Stream write error";
    case Why::BadId3v2:
        return "Malformed ID3v2 tag";
    case Why::Damaged:
        return "The file's structure is damaged; not saved";
    // The braces give the local string its own scope, without which the later case labels would
    // jump past its initialization. Hyphens in the key become spaces, and the unit follows
    // reason.bytes: a limit of 30 with bytes set reads "holds at most 30 bytes".
    case Why::TooLong: {
        std::string field(songtidy::tags::FieldKey(reason.field));
        std::replace(field.begin(), field.end(), '-', ' ');
        return "too long for this format: the " + field + " holds at most " +
               std::to_string(reason.limit) + (reason.bytes ? " bytes" : " characters") +
               "; not saved";
    }
    case Why::NotLatin1:
        return "A web address holds only Latin-1 characters; not saved";
    case Why::NotANumber:
        return "Track and disc must be numbers, as 3 or 3/12";
    case Why::EncodingUnsure:
        return "encoding unsure; choose one with --from";
    case Why::NotHeld:
        return "this kind of file holds none of the fields given";
    case Why::AlreadySo:
        return "already as asked";
    case Why::EmptyText:
        return "skipped: a text the new name needs is empty";
    case Why::NameExists:
        return "a file with the new name exists";
    case Why::NameCollision:
        return "another file of this batch wants the same name";
    case Why::NotAName:
        return "the new name cannot be used: not a valid file name";
    case Why::SlashInName:
        return "the new name cannot be used: a file name cannot hold \"/\"";
    case Why::NameTooLong:
        return "the new name cannot be used: file name too long";
    case Why::ControlInName:
        return "the new name cannot be used: a file name cannot hold control characters";
    case Why::Gone:
        return "the file is gone";
    case Why::ChangedSinceListed:
        return "changed by another program since it was read";
    case Why::SheetNamesOldName:
        return "its FILE line names a file whose name is in the old encoding; repair the names "
               "first";
    case Why::PictureTooLarge:
        return "a picture is larger than the 16 MiB this kind of file holds";
    case Why::PicturesNotWritten:
        return "this program does not write this kind of file's pictures yet";
    case Why::CoverHasMorePixels:
        return "its cover has more pixels; kept";
    case Why::NoFolderImage:
        return "its folder has no cover image (cover.jpg, folder.jpg, front.png...)";
    case Why::ChangedSince:
        return "changed again since; not undone";
    case Why::NameTaken:
        return "another file has its old name now";
    case Why::NoOldBytes:
        return "its old tags were not kept; cannot undo";
    case Why::ReadOnlyNotUndone:
        return "the file is read-only; not undone";
    // The end marker is named so that the switch covers it too; it falls out to the empty text
    // below.
    case Why::Count_:
        break;
    }
    return {};
}

} // namespace cli
