#pragma once

// Reading a song file into the texts the program shows, and writing chosen fields back, with the
// collection's rules: a file's first tag before its second field by field, bytes of no declared
// encoding in the code page or as the encoding guess reads them, frames that say Latin-1 as the
// settings say. Every format is read and written through its tag unit; the window and the
// command line both read and write through here.

#include "CodePage.h"
#include "Covers.h"
#include "FileIO.h"
#include "Plans.h"
#include "SongFormat.h"
#include "TaggedFile.h"
#include "TextEncoding.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

namespace core {

class IniFile;

// How a text frame marked Latin-1 is read: as the encoding guess finds it (Auto), always as
// Latin-1, or always through the collection's code page.
enum class Latin1Frames { Auto, Latin1, CodePage };

struct SongOptions {
    // Settings key CodePage: "auto" guesses each trailer's encoding (Windows-1252, GBK, Big5,
    // UTF-8); a code page's name reads every trailer in it.
    std::string codePage = "auto";
    Latin1Frames latin1 = Latin1Frames::Auto; // settings key Id3v2Latin1
    bool addId3v2 = false;                    // settings key AddId3v2
    bool addId3v1 = false; // settings key AddId3v1: a file with only an ID3v2 tag gets a trailer
    // Settings key CueBom: a repaired CUE sheet starts with UTF-8's byte-order mark, which some
    // Windows players need to read it as UTF-8 and some Linux tools show as a stray character.
    bool cueBom = false;
    // The settings file's choices ([Form] CodePage, Id3v2Latin1, AddId3v2, AddId3v1).
    static SongOptions FromSettings(const IniFile& settings);
    // Every choice above in one text: reads made with equal keys show the same.
    std::string Key() const;
};

struct SongInfo {
    songtidy::tags::Format format = songtidy::tags::Format::Unknown;
    SongTexts texts;
    // The genre list's entry: the ID3v1 number + 1, 0 for none, -1 for a name the list lacks.
    int genreEntry = 0;
    // The fields past the row's texts (Composer to Version), for the formats that hold them.
    std::array<std::u16string, songtidy::tags::kFieldCount - songtidy::tags::kRowFieldCount> more;
    const std::u16string& Text(songtidy::tags::Field field) const;
    // The fields the file's format holds: the editor offers those.
    std::array<bool, songtidy::tags::kFieldCount> holds{};
    // "ID3v2.3 + ID3v1", "ID3v1", "" ...; a tag whose texts the guess decoded says in which
    // encoding: "ID3v2.3 (GBK) + ID3v1 (GBK)".
    std::string tagKinds;
    bool guessed = false; // some text shown was decoded by the encoding guess
    std::optional<songtidy::io::FileState> file;
};

// What "修复乱码" does to one file, planned before anything is written: its texts in an
// undeclared encoding (frames that say Latin-1, a trailer's bytes, comments in GBK or in
// Windows-1252 where the format says UTF-8) and its Unicode texts that an old program made of
// such bytes ("ÖÜ½ÜÂ×"), written again as Unicode.
struct SongRepair {
    // The encoding the texts are read in (AsStored: Windows-1252, for a format that says UTF-8).
    // When the guess was unsure, it is the best candidate
    // and `candidates` lists the others for the user to choose from (AsStored among them:
    // leaving the file as it is).
    TextEncoding encoding = TextEncoding::AsStored;
    bool unsure = false;
    std::vector<TextEncoding> candidates;
    // Fields stored as Unicode whose texts are Windows-1252 readings of bytes in `encoding`
    // ("ÖÜ½ÜÂ×"): the repair reads them again.
    std::vector<songtidy::tags::Field> unicodeFields;
    // The file gets a new tag for the texts (an MP3 whose only tag is its trailer).
    bool newTag = false;
    // The file keeps an ID3v1 trailer of garbled bytes whose every text its ID3v2 tag holds (as
    // repaired): old players read it, but programs that show "Tag 1" show garbage. The batch's
    // choice `dropTrailer` removes it.
    bool trailerHeld = false;
    bool dropTrailer = false;
    // A CUE sheet's FILE names (as repaired) that name no file beside it: shown, not fixed.
    std::vector<std::u16string> missingFiles;
    struct Line {
        std::string frame;       // "TIT2", "COMM", ..., the trailer field's name, a comment's key
        std::u16string from, to; // as players show it now, as it will be
    };
    std::vector<Line> lines; // in `encoding`
    // The file as the repair was planned from: its save is refused when the file is no longer so.
    std::optional<songtidy::io::FileState> planned;
};

// A save planned to the byte before anything is written: the file, locked and held open, its
// state as read, and what its tag regions become. A batch journals it and then carries it out;
// a save whose regions do not change writes nothing.
struct SongSave {
    std::string path;
    songtidy::io::FileHandle fd; // open for reading and writing, and locked (LockForSave)
    songtidy::io::SongLock lock;
    songtidy::io::FileState asRead;
    songtidy::io::TagRegions regions;
};

class SongFiles {
public:
    explicit SongFiles(const SongOptions& options = {});
    ~SongFiles();
    const CodePage& Page() const { return *codePage_; }
    const SongOptions& Options() const { return options_; }

    // The format a file is read and written as: the one its name claims; for a name that
    // claims none, the one its first bytes show (a format the registry takes by its signature),
    // else
    // Unknown.
    static songtidy::tags::Format FormatOf(const std::string& path);

    std::optional<SongInfo> Read(const std::string& path, Reason& error);
    // The pictures the file's tags hold, in their order; nothing (with `error`) for a file that
    // cannot be read.
    std::optional<std::vector<songtidy::tags::Picture>>
    Pictures(const std::string& path, Reason& error, songtidy::io::FileState* state = nullptr);
    // Whether a save can write the format's pictures.
    bool WritesPictures(songtidy::tags::Format format);
    // The save of a cover batch's step: the file's pictures as the edit leaves them, refused
    // (ChangedSinceListed) when the file is no longer as `planned`.
    std::optional<SongSave> PrepareCovers(const std::string& path, const CoverEdit& edit,
                                          const std::optional<songtidy::io::FileState>& planned,
                                          Reason& error);
    // What the last Read found the file it opened to be, before it read a byte of it; nullptr
    // when it opened none. Whatever changes the file after that changes its change time.
    const struct stat* Opened() const { return opened_ ? &*opened_ : nullptr; }
    // A save of the fields that have values, rendered and not yet written; the others stay as
    // the file has them. Texts lose their leading and trailing blanks; a value that is what the
    // file shows already (as given or trimmed) leaves its field's bytes alone; a tag's byte
    // limits cut at character boundaries of the code page. Fields a format does not hold are
    // left out. Nothing when it cannot be made (`error`).
    std::optional<SongSave> PrepareWrite(const std::string& path, const EditValues& values,
                                         Reason& error);
    // The save of a plan's step: its changes written as planned, nothing compared again. Refused
    // (ChangedSinceListed) when the file is no longer in the state the plan was made from.
    std::optional<SongSave> PrepareEdit(const std::string& path, const EditStep& step,
                                        Reason& error);
    // What `values` change in a file whose texts are `shown`: the one comparison of the edit,
    // for the plans and the saves. Texts lose their leading and trailing blanks; a value that
    // is what the file shows already (as given or trimmed; no track for "0") changes nothing;
    // fields the format does not hold are left out.
    static std::vector<FieldChange> ChangesOf(const SongInfo& shown, const EditValues& values);
    // Writes a prepared save on its own, flushed before it answers (or with the running batch).
    static bool CarryOut(SongSave& save, Reason& error);

    // The repair of a file whose texts are garbled: its encoding as the guess finds it, or
    // `from` when the user chose one. Nothing for a file that needs none or cannot be read.
    // `unread`, when given, says why a file that could not be read has none.
    std::optional<SongRepair> RepairOf(const std::string& path,
                                       std::optional<TextEncoding> from = std::nullopt,
                                       Reason* unread = nullptr);
    // The save of the repair's texts (its `encoding`; AsStored writes nothing).
    std::optional<SongSave> PrepareRepair(const std::string& path, const SongRepair& repair,
                                          Reason& error);

    // Screen text of trailer bytes: up to the first NUL; in the code page, else Windows-1252,
    // or as the guess reads them under "auto".
    std::u16string FromTagBytes(const std::string& bytes) const;
    // Trailer bytes of a text: trimmed, in the code page (under "auto": Windows-1252 when it
    // holds the text, else `family`, else GB18030), cut to `limit` bytes at a character's end.
    // `kept` takes how many characters the bytes hold.
    std::string ToTagBytes(std::u16string_view text, std::size_t limit,
                           TextEncoding family = TextEncoding::Gbk,
                           std::size_t* kept = nullptr) const;
    // A path or name as the list shows it, each folder and name on its own: UTF-8 as it is;
    // other bytes in the code page, or as ReadName reads them under "auto", else with "\xB8"
    // for each stray byte.
    std::u16string DisplayName(std::string_view bytes) const;
    // The UTF-8 name a file whose name is GBK, Big5 or Windows-1252 (in part or whole) should
    // have, by ReadName: nothing for a name that is UTF-8 already or that the guess cannot read
    // for sure.
    std::optional<std::string> RepairedName(std::string_view name) const;
    // The rename plan's rule for the name repair: each row's repaired name, or nothing.
    NameRule NameRepairRule() const;
    bool AutoCodePage() const { return autoPage_; }
    // The bytes a field of the format holds where its tags count them (0: no such limit).
    std::size_t ByteLimit(songtidy::tags::Format format, songtidy::tags::Field field);
    // Whether the file's permissions say nobody may write it: no save touches such a file.
    static bool IsReadOnly(const std::string& path);

private:
    // A save's start: read-only files refused, the file locked and opened. `info` gets its
    // status as of the lock.
    std::optional<SongSave> Open(const std::string& path, songtidy::tags::Format format,
                                 Reason& error, struct stat* info = nullptr);
    // The file opened and read by its format's unit (Unit(format)); an invalid handle, with
    // `error`, when it cannot be.
    songtidy::io::FileHandle OpenAndRead(const std::string& path, songtidy::tags::Format format,
                                         Reason& error);
    // Each format's tag unit (one of each, made by the registry).
    songtidy::tags::TaggedFile& Unit(songtidy::tags::Format format);
    std::optional<SongInfo> ReadTagged(const std::string& path, songtidy::tags::Format format,
                                       Reason& error);
    // How a tag's texts in no sure encoding are read: in the encoding the guess found, where it
    // was asked.
    struct SlotReading {
        bool guessed = false;
        TextEncoding encoding = TextEncoding::AsStored;
        // Its Unicode texts that are Windows-1252 readings of other bytes are shown in this
        // encoding, where the guess is sure of one.
        TextEncoding unicode = TextEncoding::AsStored;
    };
    std::vector<SlotReading> SlotReadings(const std::string& path,
                                          const songtidy::tags::TaggedFile& unit) const;
    // The texts of the tags `unit` just read, for the file at `path`; `readings` takes how each
    // tag was read.
    SongInfo TaggedInfo(const std::string& path, songtidy::tags::Format format,
                        const songtidy::tags::TaggedFile& unit,
                        std::vector<SlotReading>* readings = nullptr) const;
    // A field's text: as the format declares it, or its undeclared bytes read as its tag is.
    std::u16string StoredTextOf(const songtidy::tags::StoredText& stored,
                                const songtidy::tags::TagSlot& slot,
                                const SlotReading& reading) const;
    // A save: the file opened and read under its lock (refused when its first bytes show another
    // format, or when it is not in the `planned` state a plan saw); then `change` sets the
    // unit's texts (true when it changed any) and the save is rendered.
    std::optional<SongSave>
    PrepareTaggedSave(const std::string& path, songtidy::tags::Format format, Reason& error,
                      const std::optional<songtidy::io::FileState>& planned,
                      const std::function<bool(songtidy::tags::TaggedFile&, int fd)>& change);
    // New texts go into a tag of code-page bytes (a trailer) in Western bytes where those hold
    // them, else in Big5 or GBK: the family the file's tags were read in.
    void WriteBytesIn(songtidy::tags::TaggedFile& unit, bool big5) const;
    // An edit's save: the changes `changesOf` finds in the file's texts as read under the lock.
    std::optional<SongSave>
    PrepareTagged(const std::string& path, songtidy::tags::Format format, Reason& error,
                  const std::optional<songtidy::io::FileState>& planned,
                  const std::function<std::vector<FieldChange>(const SongInfo&)>& changesOf);
    // The repair of texts in an undeclared encoding: written again in the format's own.
    std::optional<SongRepair> TaggedRepairOf(const std::string& path, songtidy::tags::Format format,
                                             std::optional<TextEncoding> from, Reason& unread);
    // A CUE sheet's repair: its bytes read in the encoding found, written again as UTF-8.
    std::optional<SongRepair> CueRepairOf(const std::string& path, std::optional<TextEncoding> from,
                                          Reason& unread);
    std::optional<SongSave> PrepareCueRepair(const std::string& path, const SongRepair& repair,
                                             Reason& error);
    std::optional<SongSave> PrepareTaggedRepair(const std::string& path,
                                                songtidy::tags::Format format,
                                                const SongRepair& repair, Reason& error);

    SongOptions options_;
    bool autoPage_ = false;
    // Folders whose leftover save files this reader already removed: once each, not per file.
    std::optional<struct stat> opened_; // by the last Read
    std::unordered_set<std::string> sweptFolders_;
    std::unique_ptr<CodePage> codePage_, western_;
    std::map<songtidy::tags::Format, std::unique_ptr<songtidy::tags::TaggedFile>> units_;
};

} // namespace core
