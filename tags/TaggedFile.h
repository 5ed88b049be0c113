#pragma once

// What every format offers the song files: its tags read from an open file, each field's text,
// new texts set, and the byte regions a save changes, rendered before anything is written. A
// format with two tags (an MP3's ID3v2 tag and its ID3v1 trailer) shows them as slots: each
// field comes from the first slot that holds it, and each slot's texts in no sure encoding are
// judged together, as one program wrote them.

#include "AudioCheck.h"
#include "Field.h"
#include "FileIO.h"
#include "Picture.h"
#include "TagErrors.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace songtidy::tags {

// A field's text as the file holds it.
struct StoredText {
    std::u16string text; // in the encoding the format declares
    // The bytes, when they are no text in that encoding (a comment an old program wrote in
    // GBK): the song files decide how to read them.
    std::optional<std::string> undeclared;
    std::size_t slot = 0; // the tag it was read from
};

// A comment, item or descriptor in an undeclared encoding, fields' and others': its key and
// bytes, for the repair of garbled texts.
struct UndeclaredText {
    std::string key;
    std::string bytes;
    std::size_t slot = 0;
};

// One of the tags a file may hold.
struct TagSlot {
    std::string kind; // as the editor names it ("ID3v2.3", "ID3v1"); "" when the file lacks it
    // Its texts in no sure encoding are frames that say Latin-1 (read as the ID3v2 setting
    // says); else bytes in no declared encoding (read in the collection's code page).
    bool latin1Frames = false;
    // Its rules say Latin-1: reading its bytes so is no guess, and is not marked as one.
    bool latin1 = false;
    // A repair rewrites its texts; not a trailer beside a tag that holds its texts in Unicode.
    bool repaired = true;
    // Its format says its texts are UTF-8: bytes that are not are wrong even where they read
    // best as Windows-1252 ("Sigur R\xF3s"), and a repair writes them as UTF-8 all the same.
    bool utf8 = false;
};

// The kinds of the slots a file has, joined: "ID3v2.3 + ID3v1".
std::string KindsOf(const std::vector<TagSlot>& slots);

// The user's choices for the tags a file lacks.
struct TagChoices {
    bool addId3v2 = false; // a save gives a file without an ID3v2 tag one
    bool addId3v1 = false; // a save gives a file with an ID3v2 tag and no trailer a trailer
};

// A text as bytes of the collection's code page, at most `limit` of them, cut at a character's
// end: how a tag that keeps no encoding (a trailer) is written.
using BytesOfText = std::function<std::string(std::u16string_view text, std::size_t limit)>;

class TaggedFile {
public:
    virtual ~TaggedFile() = default;

    // Reads the tag of a file open for reading, whose status is `st`. False for a file that
    // cannot be read or is not of this format (ErrorCode(): an errno value, kNotRegularFile, or
    // 0); a malformed tag raises EStreamError.
    virtual bool ReadFromOpenFile(int fd, const struct stat& st) = 0;
    virtual int ErrorCode() const = 0;
    // The file as the last read found it.
    virtual const io::FileState& StateRead() const = 0;
    // The tag kinds the file carries, as the editor names them ("Vorbis comment"), or "".
    virtual std::string Kinds() const = 0;
    // Its tags, the one players read first first; StoredText::slot indexes them.
    virtual std::vector<TagSlot> Slots() const { return {{Kinds()}}; }
    virtual void Choose(const TagChoices&) {}
    // How texts go into a tag that keeps bytes of no declared encoding.
    virtual void WriteBytesWith(BytesOfText) {}
    // The bytes a field holds where a tag of this format counts them (0: no such limit).
    virtual std::size_t ByteLimit(Field) const { return 0; }
    // The genre's entry in the ID3v1 genre list + 1, 0 for none, -1 for a text the list lacks
    // or a format that keeps no genre numbers.
    virtual int GenreEntry() const { return -1; }

    virtual bool Holds(Field field) const = 0;
    virtual std::optional<StoredText> Get(Field field) const = 0; // nothing when absent
    // The field's text in the tag `slot` alone, where Get answers another tag's first.
    virtual std::optional<StoredText> GetIn(Field field, std::size_t slot) const;
    // Gives the field this text; an empty one removes it.
    virtual void Set(Field field, std::u16string_view text) = 0;

    // The pictures the file's tags hold, in the order they hold them, read from `fd` (the file
    // the last read was of: a read of the texts steps over pictures). Raises as the read does.
    virtual std::vector<Picture> Pictures(int fd) const {
        (void)fd;
        return {};
    }
    // Whether a save can write this format's pictures.
    virtual bool WritesPictures() const { return false; }
    // Gives the file these pictures, in this order, in place of those it holds; a save then
    // writes them in the format's own structure (a picture the file holds already, the same in
    // every part, keeps its bytes where the format allows). Only where WritesPictures().
    virtual void SetPictures(std::vector<Picture> pictures) { (void)pictures; }

    virtual std::vector<UndeclaredText> Undeclared() const { return {}; }
    // Gives every text in an undeclared encoding of a repaired slot the text `read` makes of its
    // bytes (nothing leaves it). True when any changed.
    virtual bool Reencode(const std::function<std::optional<std::u16string>(std::string_view)>&) {
        return false;
    }
    // The tag a repair adds to hold the texts as Unicode ("ID3v2.3"), or "".
    virtual std::string RepairAdds() const { return {}; }
    // A save removes the file's second tag, which only repeats the first for old players (an
    // MP3's ID3v1 trailer beside its ID3v2 tag). False when the file has no such tag.
    virtual bool DropSecondTag() { return false; }

    // What a save of the texts as they are now would write: the regions as they are and as they
    // will be. False (ErrorCode()) when the file cannot be read; raises as the read does, or
    // EWriteError for a text the format cannot hold, or EDamagedFile when the file as the
    // regions would leave it does not hold the very audio the file holds now.
    bool Render(int fd, io::TagRegions& regions);

    // The read, and a change with the render of its save, as the seam's callers see them: a
    // failure comes back as its reason (what the unit raised, or its ErrorCode() for a file of
    // `format`), none when it went; nothing raised leaves the unit. `change` sets the texts and
    // answers whether it set any: nothing is rendered when it set none.
    Reason ReadFile(int fd, const struct stat& st, Format format) noexcept;
    Reason ChangeAndRender(int fd, io::TagRegions& regions, Format format,
                           const std::function<bool(TaggedFile&)>& change) noexcept;
    Reason ReadPictures(int fd, std::vector<Picture>& pictures, Format format) noexcept;

    // Where the audio of the file `view` shows lies; nothing when the view is no whole file of
    // this format.
    virtual std::optional<AudioLayout> AudioOf(const FileView& view) const = 0;

protected:
    virtual bool RenderRegions(int fd, io::TagRegions& regions) = 0;
};

} // namespace songtidy::tags
