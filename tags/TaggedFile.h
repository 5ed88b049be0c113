#pragma once

// What every format but MP3 offers the song files: its tag read from an open file, each field's
// text, new texts set, and the byte regions a save changes, rendered before anything is
// written. MP3, whose two tags and code-page trailer core reads together, has its own path.

#include "AudioCheck.h"
#include "Field.h"
#include "FileIO.h"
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
};

// A comment, item or descriptor in an undeclared encoding, fields' and others': its key and
// bytes, for the repair of garbled texts.
struct UndeclaredText {
    std::string key;
    std::string bytes;
};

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

    virtual bool Holds(Field field) const = 0;
    virtual std::optional<StoredText> Get(Field field) const = 0; // nothing when absent
    // Gives the field this text; an empty one removes it.
    virtual void Set(Field field, std::u16string_view text) = 0;

    virtual std::vector<UndeclaredText> Undeclared() const { return {}; }
    // Gives every text in an undeclared encoding the text `read` makes of its bytes (nothing
    // leaves it). True when any changed.
    virtual bool Reencode(const std::function<std::optional<std::u16string>(std::string_view)>&) {
        return false;
    }

    // What a save of the texts as they are now would write: the regions as they are and as they
    // will be. False (ErrorCode()) when the file cannot be read; raises as the read does, or
    // EWriteError for a text the format cannot hold, or EDamagedFile when the file as the
    // regions would leave it does not hold the very audio the file holds now.
    bool Render(int fd, io::TagRegions& regions);

    // Where the audio of the file `view` shows lies; nothing when the view is no whole file of
    // this format.
    virtual std::optional<AudioLayout> AudioOf(const FileView& view) const = 0;

protected:
    virtual bool RenderRegions(int fd, io::TagRegions& regions) = 0;
};

} // namespace songtidy::tags
