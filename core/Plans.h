#pragma once

// What a batch will do to each checked row before it does anything: a new name, or which
// fields change from what to what, or why nothing will happen to that row. The window shows a
// plan for the user to accept; the command line prints it with --dry-run.

#include "SongList.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace core {

enum class Outcome {
    Change,        // will happen
    Unchanged,     // the file already is as asked
    Skipped,       // the rule leaves the row out: a text the name needs is empty
    NameExists,    // another file already has the new name
    NameCollision, // another row of the batch wants the same name
    BadName,       // the name cannot be a file name (`problem` says why)
    Gone,          // the file is no longer there
    Changed,       // another program changed the file since it was read
    Unreadable,    // the file could not be read when it was listed (`problem` says why)
    NotHeld,       // the file's tags hold none of the fields the edit gives
    Unsure,        // the repair's guess found more than one encoding: the user chooses
};

struct RenameStep {
    SongList::Id row = 0;
    int position = 0;     // the row's place in the list
    std::string from, to; // whole paths; `to` is empty when the rule gives no name
    Outcome outcome = Outcome::Change;
    Reason problem; // for BadName and Unreadable (and Skipped, where it says why)
    // A folder renamed with the files (`row` names none): its files go with it, whatever their
    // own steps.
    bool folder = false;
};

struct RenamePlan {
    std::vector<RenameStep> steps; // in list order
    std::size_t Count(Outcome outcome) const;
};

// The rename plan for the checked rows of `order` (every row's id, in list order) by rule 1 to
// 4. Names two rows want, or that a file keeps which does not move away in this batch, leave
// those rows as they are; with `numberCollisions` the later ones get " (2)", " (3)", ... before
// the extension instead, a number no file has. A file that moves away in the batch frees its
// name for another (a -> b while b -> c), a swap included.
RenamePlan PlanRenames(const SongList& songs, const std::vector<SongList::Id>& order, int rule,
                       bool numberCollisions);

// The same plan for names given another way (the name repair): `nameOf` answers a row's new
// file name and how long its stem is (where " (2)" goes), or nothing to leave the row out.
struct NewName {
    std::string name;
    std::size_t stem = 0;
};
using NameRule = std::function<std::optional<NewName>(const SongRow& row, int position)>;
RenamePlan PlanRenames(const SongList& songs, const std::vector<SongList::Id>& order,
                       const NameRule& nameOf, bool numberCollisions);

// Folders renamed with the files of the name repair: each folder strictly inside one of `roots`
// (the folders the user chose; never one of them nor one above) that holds a checked row of
// `order` and whose name `rename` gives a new one. They come after the plan's files, deepest
// first, so that each move finds its path as the plan saw it. A folder whose new name is taken,
// or that two folders want, stays as it is; so does a folder reached through a symbolic link.
using FolderRule = std::function<std::optional<std::string>(std::string_view name)>;
void AddFolderRenames(RenamePlan& plan, const SongList& songs,
                      const std::vector<SongList::Id>& order, const std::vector<std::string>& roots,
                      const FolderRule& rename);

// One rename of the order that carries a plan out. A swap goes through a temporary name in the
// same folder, so no rename ever needs a name still taken.
struct RenameMove {
    std::string from, to;
    std::size_t step = 0;      // the plan step the move belongs to
    std::string restoreOnFail; // for the move out of a temporary name: where the file came from
};
std::vector<RenameMove> RenameMoves(const RenamePlan& plan);

// Carries the moves out in order, never over another file. Answers, for each plan step, 0 when
// the file got its new name, else the errno of the move that failed (EEXIST for a taken name).
// `progress` is called before each move with its index. `moved`, when given, tells whether
// any file is under another name than before.
std::vector<int> CarryOutMoves(const RenamePlan& plan, const std::vector<RenameMove>& moves,
                               const std::function<void(std::size_t)>& progress = {},
                               bool* moved = nullptr);

// The fields a batch edit can set: the texts of a row (kEditFields of them), then those only the
// editor shows for the formats that hold them.
using EditField = songtidy::tags::Field;
constexpr std::size_t kEditFields = songtidy::tags::kRowFieldCount;
using EditValues = songtidy::tags::FieldValues; // nothing: left alone

struct FieldChange {
    EditField field;
    std::u16string from, to;
};

struct EditStep {
    SongList::Id row = 0;
    Outcome outcome = Outcome::Change;
    std::vector<FieldChange> changes; // for Change: the fields that differ, to be written
    Reason problem;                   // for Unreadable
    // The file as the plan saw it: its save is refused when the file is no longer so.
    std::optional<songtidy::io::FileState> planned;
};

struct EditPlan {
    std::vector<EditStep> steps; // in list order
    std::size_t Count(Outcome outcome) const;
};

// A file's texts, all of its fields, read as the list reads them.
struct SongInfo;
using ReadSong = std::function<std::optional<SongInfo>(const std::string& path, Reason& why)>;

// The edit plan for the checked rows of `order`: the fields of `values` that differ from the
// file's texts, compared as its save compares them (SongFiles::ChangesOf). The row's own fields
// are compared with its texts; a value for a field past those, or a row that could not be read
// when it was listed, has the file read by `read` (without it, such a row is Unreadable).
EditPlan PlanEdits(const SongList& songs, const std::vector<SongList::Id>& order,
                   const EditValues& values, const ReadSong& read = {});

// Why a step leaves its row as it is, as the faces word it (nothing for Change); `problem` for
// BadName and Unreadable.
Reason ReasonOf(Outcome outcome, const Reason& problem = {});
// Why a move of a plan's file failed: its errno (a name another file took meanwhile, or what
// the system said).
Reason MoveFailure(int error);

// Why a row that was read cannot be worked on now: the file is gone or not the one that was
// read. Nothing when it is as it was.
std::optional<Outcome> StaleFile(const SongRow& row);

} // namespace core
