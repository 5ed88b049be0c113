#pragma once

// Carrying a batch out under the journal, the same for the window and the command line: the
// journal's record first (nothing is touched when it cannot be written), then each file, one
// flush for all of them, and only then the done mark.

#include "Covers.h"
#include "Journal.h"
#include "Plans.h"
#include "SongFiles.h"

#include <functional>
#include <string>
#include <vector>

namespace core {

// What a batch is called in the journal: the same words whichever face and language made it,
// so the window shows them in its language and the command line in English.
namespace batch_title {
inline constexpr const char* kEdit = "批量修改";
inline constexpr const char* kRename = "文件改名";
inline constexpr const char* kRepair = "修复乱码";
inline constexpr const char* kRepairNames = "修复文件名";
inline constexpr const char* kSave = "保存";
inline constexpr const char* kCovers = "封面";
} // namespace batch_title
// A batch title in English; a title of no batch the program makes as it is.
std::string EnglishTitle(const std::string& title);

struct BatchResult {
    bool started = false; // the journal's record was written; else nothing was touched
    bool durable = false; // the files were flushed and the batch marked done
    int error = 0;        // errno when either failed
};

// Called once by each face of the program before any batch: a batch takes and frees megabytes
// a chunk (each file's old and new tag bytes), and memory handed back to the system after one
// chunk is faulted in again, a page at a time, by the next. Up to 64 MiB of freed memory stays
// with the program instead.
void KeepFreedMemory();

// Tag saves of `paths`, a chunk of files at a time: each file's save is rendered first
// (`prepare(i, error)`; nothing when it cannot be, `error` says why), the chunk's entries go to
// the journal and are synced, new files of replacing saves are written and flushed together,
// and only then is any file touched. `report(i, saved, error)` tells each file's outcome as it
// is known. A batch that touched no file takes no place in the journal.
struct TagBatchResult : BatchResult {
    std::vector<bool> done;
};
using PrepareSave = std::function<std::optional<SongSave>(std::size_t, Reason&)>;
using ReportSave = std::function<void(std::size_t, bool, const Reason&)>;
TagBatchResult RunTagBatch(Journal& journal, const std::string& title,
                           const std::vector<std::string>& paths, const PrepareSave& prepare,
                           const ReportSave& report);

// The repair plan, one step a path: its repair as the guess finds it (or read as `from`), a
// file the guess is unsure of (Unsure: with `readings`, its repair in each candidate encoding for
// the user to choose from), Unreadable with its reason, or Unchanged where no text needs repair.
// `dropTrailers` removes each garbled ID3v1 trailer whose texts the repaired ID3v2 tag holds
// (SongRepair::trailerHeld); without it such a trailer stays, and a step that would do nothing
// else is Unchanged with its repair kept.
struct RepairStep {
    std::string path;
    Outcome outcome = Outcome::Change;
    Reason problem;                  // for Unreadable
    SongRepair repair;               // Change: what is written; Unsure: the best candidate's
    std::vector<SongRepair> choices; // Unsure, with `readings`
};
struct RepairPlan {
    std::vector<RepairStep> steps;
    std::size_t Count(Outcome outcome) const;
};
RepairPlan PlanRepairs(SongFiles& files, const std::vector<std::string>& paths,
                       std::optional<TextEncoding> from, bool readings, bool dropTrailers = false);

// The cover plan, one step a path: how many pictures of how many bytes the file has, and will
// have; Unchanged where the edit changes nothing (Skipped with CoverHasMorePixels where
// `neverSmaller` keeps a larger cover, or with NoFolderImage where the song's folder has no
// image for `fromFolder`), Unreadable with its reason (PicturesNotWritten for a format whose
// pictures the program does not write).
struct CoverStep {
    std::string path;
    Outcome outcome = Outcome::Change;
    Reason problem;
    std::size_t before = 0, after = 0;             // pictures
    std::uint64_t beforeBytes = 0, afterBytes = 0; // of their images
    std::optional<songtidy::io::FileState> planned;
    // From the song's folder (CoverEdit::fromFolder): the image chosen, and its bytes (shared by
    // the album's files).
    std::string image;
    std::shared_ptr<const std::string> imageBytes;
};
struct CoverPlan {
    std::vector<CoverStep> steps;
    std::size_t Count(Outcome outcome) const;
};
CoverPlan PlanCovers(SongFiles& files, const std::vector<std::string>& paths,
                     const CoverEdit& edit);

// A plan's Change steps as one batch of saves (RunTagBatch): their paths, the plan step of each,
// and each save made from its step as planned, nothing decided again.
struct PlannedSaves {
    std::vector<std::string> paths;
    std::vector<std::size_t> steps;
    PrepareSave prepare;
};
PlannedSaves EditSaves(SongFiles& files, const SongList& songs, const EditPlan& plan);
PlannedSaves RepairSaves(SongFiles& files, const RepairPlan& plan);
PlannedSaves CoverSaves(SongFiles& files, const CoverPlan& plan, const CoverEdit& edit);

// The renames of a plan, in an order that works (RenameMoves); `progress` is called before each
// move. `errors` as CarryOutMoves answers them.
struct RenameBatchResult : BatchResult {
    std::vector<int> errors;
};
RenameBatchResult RunRenames(Journal& journal, const std::string& title, const RenamePlan& plan,
                             const std::function<void(std::size_t, std::size_t)>& progress = {});

} // namespace core
