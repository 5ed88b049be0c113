#pragma once

// The journal of batches: before a batch touches its first file, what it will do and each
// file's old state go to a file of their own in the journal folder, synced once; when the batch
// ends it is marked done. Undo takes the newest batch back, also after a restart; a batch that
// was cut short (the program killed, the power gone) has no mark and is found at the next start.
//
// A batch file: "SongTidy journal 1\n", the batch kind, its title, its entries and a checksum;
// then, once done, "DONE", one record per entry and a checksum of those. Lengths are
// little-endian and checked against what the file holds. Kinds: 'M' renames, each move with the
// identity of the file or folder it moves ('N': of files only, from before folders were renamed);
// 'U' tag saves, whose entries come in chunks, each synced before its files are touched, so a batch
// of any size streams through a little memory. Each tag entry holds its file's identity and the
// length and hash of its tag regions before and after, and the old bytes or the name of a link to
// the old file. Older rename records ('R') are still read and undone; a record of any other kind is
// set aside as damaged.

#include "FileIO.h"
#include "Reason.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace core {

using songtidy::tags::Reason;
using songtidy::tags::Why;

struct RenameMove;

class Journal {
public:
    // The folder: $XDG_STATE_HOME/SongTidy, else ~/.local/state/SongTidy.
    static std::filesystem::path DefaultFolder();
    explicit Journal(std::filesystem::path folder = DefaultFolder());
    const std::filesystem::path& Folder() const { return folder_; }

    static constexpr std::size_t kKeptBatches = 20;
    // Old tag bytes a batch keeps at most; files past it are changed without a way back.
    static constexpr std::uint64_t kBatchBytes = 64ull << 20;
    // A save that puts a new file in the old one's place and would keep more old bytes than
    // this keeps the old file itself instead: a second name for it in the folder "kept" (on the
    // same file system as the song), until its batch leaves the journal. An Ogg save that
    // renumbered every page then costs the journal a name, not a copy of the song. Where no
    // link can be made (another file system, one without links), the bytes are kept.
    static constexpr std::uint64_t kLinkAbove = 64u << 10;

    // One file of a tag batch: the file as it was read and what its regions become; for a
    // replacing save, the inode of its staged new file.
    struct TagChange {
        const std::string* path = nullptr;
        songtidy::io::FileState asRead;
        const songtidy::io::TagRegions* regions = nullptr;
        std::uint64_t newInode = 0;
        int fd = -1; // the file as read, open: a replaced file is kept by a link to it
        // A small file written over whole in place (RegionWrite::OverWhole): all its old bytes,
        // which the entry keeps (data() null for any other save).
        std::string_view whole;
    };
    // Whether the running batch may still keep this many old bytes (kBatchBytes).
    bool CanKeep(std::uint64_t bytes) const { return runningKept_ + bytes <= kBatchBytes; }

    // Starts a batch: writes and syncs its record. False (errno set, nothing left behind) when
    // the record cannot be written, so the batch must not begin. The moves are renames in the
    // order they will be carried out; the tag files are read for their old bytes here.
    bool BeginRenames(const std::string& title, const std::vector<RenameMove>& moves);
    // A tag batch's record starts with its title alone; WriteTags appends a chunk of entries,
    // and FlushTags makes them durable (false, errno set: those files must not be touched).
    // `flushWith`: files flushed with the entries (a chunk's new files): one flush of each file
    // system covers them all and the record too where it shares their file system. Both may run
    // on another thread while the batch renders its next chunk, as long as nothing else is asked
    // of the journal meanwhile.
    bool BeginTags(const std::string& title);
    bool WriteTags(const std::vector<TagChange>& changes);
    bool FlushTags(const std::vector<int>& flushWith = {}) const;
    // Marks the running batch done; `done[i]` tells whether entry i went through.
    bool Finish(const std::vector<bool>& done);
    // Forgets the running batch when it changed no file at all.
    void Abandon();

    // What undo and the start-up check see of a batch.
    struct Summary {
        std::filesystem::path file;
        char kind = 0; // 'R' or 'T'
        std::string title;
        std::size_t entries = 0; // the files it changes
        std::size_t folders = 0; // and the folders it renames
        bool finished = false;
        bool readable = true; // false: damaged; it is never undone
        bool held = false;    // a running program holds it: it may still be being written
    };
    // Every batch in the folder, oldest first.
    std::vector<Summary> Batches() const;
    // Batches without the done mark that a running program does not hold (readable ones: a
    // record cut short while it was written touched no file).
    std::vector<Summary> Interrupted() const;

    // One file undo could not take back, and why.
    struct Refusal {
        std::string path;
        // ChangedSince: the file holds neither the batch's old nor its new bytes, or is another
        // file (a link, another inode) now. ReadOnlyNotUndone: its permissions say nobody may
        // write it, as a save refuses it; the batch stays, to be undone once it may be written.
        // Gone, NameTaken, NoOldBytes, or what the system said.
        Reason reason;
    };
    struct UndoResult {
        bool found = false;   // there was a batch to undo
        bool readable = true; // the batch file could be read
        char kind = 0;
        std::string title;
        std::size_t restored = 0;
        std::vector<Refusal> refused;
        std::vector<std::pair<std::string, std::string>> renamed; // from -> to, as undone
        // Folders renamed back (from -> to), all before the files of `renamed`, whose paths lie
        // under the folders' old names.
        std::vector<std::pair<std::string, std::string>> folders;
        std::vector<std::string> rewritten; // files given old tags back
        // The batch stays in the journal: some file could not be reached (its folder is gone,
        // as when a drive is unplugged, or the system failed), so undo can be run again later.
        bool kept = false;
    };
    // Takes the newest batch back (or `batch`, from Batches()) and removes it from the journal
    // once every file is restored or refused for good. A file another program changed since the
    // batch is left alone and refused. Two undos never take the same batch.
    UndoResult Undo(const std::optional<std::filesystem::path>& batch = std::nullopt);
    // Keeps what an interrupted batch did: marks it done as its files are now.
    bool Keep(const std::filesystem::path& batch);

private:
    bool Begin(const std::string& record);
    void Prune();
    // Removes a batch's file and the old files it keeps.
    void Remove(const std::filesystem::path& batch);

    std::filesystem::path folder_;
    std::filesystem::path running_; // the running batch's file
    songtidy::io::FileHandle runningFd_;
    std::vector<std::string> runningPaths_; // for Finish: the entries' files
    char runningKind_ = 0;
    std::size_t runningEntries_ = 0; // a tag batch's entries so far
    std::uint64_t runningKept_ = 0;  // the old bytes its record holds
};

} // namespace core
