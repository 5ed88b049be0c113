#pragma once

// The Vorbis comment that FLAC, Ogg Vorbis and Opus carry: a vendor string and "KEY=value"
// entries. Entries keep their bytes, spelling and order; a field set replaces its entries with
// one at the place of the first, so a save changes only what the user changed.

#include "Field.h"
#include "TaggedFile.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace songtidy::tags {

class VorbisComment {
public:
    // One entry as the file holds it: bytes, UTF-8 when well written.
    struct Comment {
        std::string entry;
        std::string_view Key() const;   // up to the first "=" (the whole entry without one)
        std::string_view Value() const; // after it
    };

    std::string Vendor;
    std::vector<Comment> Comments;

    // Reads vendor, count and entries from the start of `bytes`; answers how many bytes they
    // took (what follows belongs to the container). Raises EReadError for a length or a count
    // past the bytes.
    std::size_t Parse(std::string_view bytes);
    // Vendor, count and entries, as Parse reads them.
    std::string Render() const;

    static bool Holds(Field field);
    // The first entry of the field's key (and for Year, Comment and Lyrics, of the key players
    // use beside it); nothing when there is none.
    const Comment* Find(Field field) const;
    std::optional<StoredText> Get(Field field) const;
    // Gives the field one entry with `utf8` at the place of its first one, or at the end; an
    // empty text removes the field's entries.
    void Set(Field field, std::string_view utf8);
    // Entries that are not UTF-8, and their repair.
    std::vector<UndeclaredText> Undeclared() const;
    bool Reencode(const std::function<std::optional<std::u16string>(std::string_view)>& read);
    // METADATA_BLOCK_PICTURE entries (base64 of FLAC's picture structure), and the old
    // COVERART ones (base64 of the image, COVERARTMIME beside); an entry that does not decode
    // is left out.
    std::vector<Picture> Pictures() const;
    // Its picture entries replaced by METADATA_BLOCK_PICTURE entries for these pictures, in
    // this order, where the first picture entry stood (else at the end); an entry that holds
    // one of them already keeps its bytes.
    void SetPictures(const std::vector<Picture>& pictures);
};

// A format whose texts are one Vorbis comment (FLAC, Ogg): the fields it holds, and its texts
// that are not UTF-8 for the repair.
class VorbisCommentFile : public TaggedFile {
public:
    VorbisComment Tag;

    bool Holds(Field field) const override { return VorbisComment::Holds(field); }
    std::optional<StoredText> Get(Field field) const override { return Tag.Get(field); }
    std::vector<TagSlot> Slots() const override {
        TagSlot slot{Kinds()};
        slot.utf8 = true;
        return {slot};
    }
    std::vector<UndeclaredText> Undeclared() const override { return Tag.Undeclared(); }
    bool WritesPictures() const override { return true; }
    bool
    Reencode(const std::function<std::optional<std::u16string>(std::string_view)>& read) override {
        return Tag.Reencode(read);
    }
};

} // namespace songtidy::tags
