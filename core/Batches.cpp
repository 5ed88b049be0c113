#include "Batches.h"

#include "FileNames.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <future>
#include <malloc.h>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

// Files a chunk holds at most (each open, and a replacing save's new file too: well inside the
// usual limit of 1,024 open files), and the tag bytes (old and new) it holds at most: what a
// batch of any size keeps in memory at once.
constexpr std::size_t kChunkFiles = 64;
constexpr std::size_t kChunkBytes = 8u << 20;
// A file up to this size whose tag at its start changes size (so all that follows moves) is
// written over in place, its old bytes whole in the journal (as a database's rollback journal
// keeps its pages), rather than copied to a new file and renamed: no new inode, no rename, no
// unlink. A tag at the end that changes size moves nothing: its file still goes through a new
// one, and the journal keeps only the old tag. What whole files keep past their old tags (which
// any save of theirs keeps) takes at most half of what a batch may keep, so that the rest of a
// long batch still keeps its old tags.
constexpr std::uint64_t kWholeInPlace = 1u << 20;

bool OverWhole(const songtidy::io::TagRegions& regions, const songtidy::io::FileState& asRead) {
    return regions.head.size() != regions.oldHead.size() && asRead.size <= kWholeInPlace;
}

// The bytes a whole copy of a file keeps past its old tags.
std::uint64_t BeyondTags(const SongSave& save) {
    const songtidy::io::TagRegions& r = save.regions;
    return save.asRead.size -
           std::min<std::uint64_t>(save.asRead.size, r.oldHead.size() + r.oldTail.size());
}

bool HeldByChunk(const std::string& path,
                 const std::vector<std::pair<std::size_t, SongSave>>& chunk) {
    struct stat st {};
    if (chunk.empty() || ::stat(path.c_str(), &st) != 0)
        return false;
    return std::any_of(chunk.begin(), chunk.end(), [&st](const auto& held) {
        return held.second.asRead.device == static_cast<std::uint64_t>(st.st_dev) &&
               held.second.asRead.inode == static_cast<std::uint64_t>(st.st_ino);
    });
}

} // namespace

void KeepFreedMemory() {
    ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

TagBatchResult RunTagBatch(Journal& journal, const std::string& title,
                           const std::vector<std::string>& paths, const PrepareSave& prepare,
                           const ReportSave& report) {
    TagBatchResult result;
    result.done.assign(paths.size(), false);
    if (paths.empty()) {
        result.started = result.durable = true;
        return result;
    }
    if (!journal.BeginTags(title)) {
        result.error = errno;
        return result;
    }
    result.started = true;
    songtidy::io::BatchSync sync; // in-place writes are flushed together when the batch ends
    // The old bytes of a chunk's files written over whole, in buffers kept from chunk to chunk
    // (memory freed and taken again costs a page fault for every 4 KB of it): two, as a chunk's
    // are written while the next chunk's are flushed.
    struct Wholes {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
    };
    std::array<Wholes, 2> wholes;
    std::size_t nextWholes = 0;
    std::uint64_t beyondTags = 0; // of the whole copies taken so far
    std::vector<bool> entryDone;  // per journal entry
    bool touched = false, journalFailed = false;
    int journalError = 0;
    auto fail = [&report](std::size_t i, int error) {
        const Reason e = Reason::OfErrno(error);
        report(i, false, e);
    };
    using Chunk = std::vector<std::pair<std::size_t, SongSave>>;
    // A chunk whose entries are being written and flushed, on a thread of its own, while the
    // next chunk's saves are rendered (which reads files and writes none). Its files are written
    // once the flush is over: while the next chunk's entries are flushed, or at once when a file
    // of the next chunk is another name of one of its files.
    struct Flushing {
        Chunk chunk;
        std::deque<songtidy::io::RegionWrite> writes; // stays where it is built
        std::future<int> flushed;                     // 0, else the errno of the failure
        bool joined = false;
    };
    auto join = [&](Flushing& flushing) {
        if (flushing.joined)
            return;
        flushing.joined = true;
        if (const int error = flushing.flushed.get(); error != 0 && !journalFailed) {
            // Without its entries on disk no file of the chunk may change, nor any after it.
            journalFailed = true;
            journalError = error;
        }
    };
    auto write = [&](Flushing& flushing) {
        join(flushing);
        for (std::size_t k = 0; k < flushing.chunk.size(); ++k) {
            auto& [index, save] = flushing.chunk[k];
            if (!save.regions.Changes())
                continue; // failed to stage, reported
            if (journalFailed) {
                fail(index, journalError);
                continue;
            }
            songtidy::io::RegionWrite& region = flushing.writes[k];
            entryDone.push_back(false);
            region.Flushed();
            const bool ok = region.Apply();
            const int error = errno;
            touched = touched || region.touched();
            save.fd.close();
            if (!ok) {
                fail(index, error);
                continue;
            }
            entryDone.back() = true;
            result.done[index] = true;
            report(index, true, {});
        }
    };
    std::optional<Flushing> flushing;
    auto writeFlushed = [&] {
        if (flushing)
            write(*flushing);
        flushing.reset();
    };
    for (std::size_t i = 0; i < paths.size();) {
        Chunk chunk;
        std::size_t bytes = 0;
        for (; i < paths.size() && chunk.size() < kChunkFiles && bytes < kChunkBytes; ++i) {
            if (journalFailed) {
                fail(i, journalError);
                continue;
            }
            // Another name of a file a chunk holds (a symbolic or a hard link) waits for that
            // chunk to be written: the chunk holds the file's lock, and taking it again through
            // a second open would wait for ever.
            if (flushing && HeldByChunk(paths[i], flushing->chunk))
                writeFlushed();
            if (HeldByChunk(paths[i], chunk))
                break;
            Reason error;
            std::optional<SongSave> save = prepare(i, error);
            if (!save) {
                report(i, false, error);
                continue;
            }
            if (!save->regions.Changes()) {
                result.done[i] = true; // holds the texts already
                report(i, true, {});
                continue;
            }
            const songtidy::io::TagRegions& r = save->regions;
            bytes += r.oldHead.size() + r.head.size() + r.oldTail.size() + r.tail.size() +
                     (OverWhole(r, save->asRead) ? save->asRead.size : 0);
            chunk.emplace_back(i, std::move(*save));
        }
        // The journal is asked nothing while a flush runs.
        if (flushing)
            join(*flushing);
        if (chunk.empty() || journalFailed) {
            writeFlushed();
            for (const auto& [index, save] : chunk)
                fail(index, journalError);
            continue;
        }
        Flushing next{std::move(chunk), {}, {}};
        std::size_t wholeBytes = 0;
        for (const auto& [index, save] : next.chunk)
            if (OverWhole(save.regions, save.asRead))
                wholeBytes += save.asRead.size;
        Wholes& buffer = wholes[nextWholes];
        nextWholes = 1 - nextWholes; // the other holds the flushed chunk's, until it is written
        if (wholeBytes > buffer.size) {
            buffer.bytes = std::make_unique_for_overwrite<char[]>(wholeBytes); // read over at once
            buffer.size = wholeBytes;
        }
        char* nextWhole = buffer.bytes.get();
        std::vector<Journal::TagChange> changes;
        std::vector<int> staged;
        std::uint64_t kept = 0;
        for (auto& [index, save] : next.chunk) {
            next.writes.emplace_back(save.fd.get(), save.asRead, std::filesystem::path(),
                                     save.regions);
            songtidy::io::RegionWrite& region = next.writes.back();
            Journal::TagChange change{&save.path, save.asRead, &save.regions, 0, save.fd.get(), {}};
            if (OverWhole(save.regions, save.asRead) && journal.CanKeep(kept + save.asRead.size) &&
                beyondTags + BeyondTags(save) <= Journal::kBatchBytes / 2) {
                const std::size_t size = save.asRead.size;
                char* old = nextWhole;
                nextWhole += size;
                if (songtidy::io::ReadAt(save.fd.get(), 0, old, size)) {
                    region.OverWhole({old, size});
                    change.whole = {old, size};
                    kept += size;
                    beyondTags += BeyondTags(save);
                }
            }
            if (!region.Stage()) {
                fail(index, errno);
                save.regions = {}; // not carried out
                continue;
            }
            if (const int fd = region.StagedFd(); fd >= 0) {
                struct stat st {};
                if (::fstat(fd, &st) == 0)
                    change.newInode = static_cast<std::uint64_t>(st.st_ino);
                staged.push_back(fd);
            }
            changes.push_back(change);
        }
        if (changes.empty()) {
            std::promise<int> now;
            now.set_value(0);
            next.flushed = now.get_future();
        } else {
            // The entries point into the chunk and its old bytes, which stay put until the
            // chunk is written: both the hashing and the copy into the journal leave this thread.
            next.flushed =
                std::async(std::launch::async, [&journal, changes = std::move(changes), staged] {
                    return journal.WriteTags(changes) && journal.FlushTags(staged)
                               ? 0
                               : (errno != 0 ? errno : EIO);
                });
        }
        // The chunk before is written while this one's entries are flushed: its own entries are
        // on disk, and these only follow them.
        writeFlushed();
        flushing = std::move(next);
    }
    writeFlushed();
    // A batch that changed no file has nothing to undo.
    if (!touched) {
        journal.Abandon();
        result.durable = sync.Finish();
    } else {
        // Not marked done when the flush failed: the next start offers to undo or keep it.
        result.durable = sync.Finish() && journal.Finish(entryDone);
    }
    if (!result.durable)
        result.error = errno;
    else if (journalFailed)
        result.error = journalError;
    return result;
}

std::string EnglishTitle(const std::string& title) {
    const std::pair<const char*, const char*> english[] = {
        {batch_title::kEdit, "batch edit"},
        {batch_title::kRename, "rename"},
        {batch_title::kCovers, "covers"},
        {batch_title::kRepair, "repair of garbled texts"},
        {batch_title::kRepairNames, "repair of file names"},
        {batch_title::kSave, "save"}};
    for (const auto& [key, words] : english)
        if (title == key)
            return words;
    return title;
}

RenameBatchResult RunRenames(Journal& journal, const std::string& title, const RenamePlan& plan,
                             const std::function<void(std::size_t, std::size_t)>& progress) {
    RenameBatchResult result;
    const std::vector<RenameMove> moves = RenameMoves(plan);
    if (!moves.empty() && !journal.BeginRenames(title, moves)) {
        result.error = errno;
        return result;
    }
    result.started = true;
    bool moved = false;
    result.errors = CarryOutMoves(
        plan, moves,
        [&](std::size_t i) {
            if (progress)
                progress(i, moves.size());
        },
        &moved);
    std::vector<bool> done(plan.steps.size());
    for (std::size_t k = 0; k < plan.steps.size(); ++k)
        done[k] = plan.steps[k].outcome == Outcome::Change && result.errors[k] == 0;
    // A batch that moved nothing (a read-only folder) has nothing to undo.
    if (!moves.empty() && !moved) {
        journal.Abandon();
        result.durable = true;
        return result;
    }
    result.durable = moves.empty() || journal.Finish(done);
    if (!result.durable)
        result.error = errno;
    return result;
}

std::size_t RepairPlan::Count(Outcome outcome) const {
    return static_cast<std::size_t>(
        std::count_if(steps.begin(), steps.end(),
                      [outcome](const RepairStep& s) { return s.outcome == outcome; }));
}

RepairPlan PlanRepairs(SongFiles& files, const std::vector<std::string>& paths,
                       std::optional<TextEncoding> from, bool readings, bool dropTrailers) {
    RepairPlan plan;
    plan.steps.reserve(paths.size());
    for (const std::string& path : paths) {
        RepairStep& step = plan.steps.emplace_back();
        step.path = path;
        std::optional<SongRepair> repair = files.RepairOf(path, from, &step.problem);
        if (!repair) {
            step.outcome = step.problem ? Outcome::Unreadable : Outcome::Unchanged;
            continue;
        }
        step.repair = std::move(*repair);
        step.repair.dropTrailer = dropTrailers && step.repair.trailerHeld;
        // A file whose only repair is its trailer's removal keeps it unless the batch drops
        // trailers; the step keeps the repair for the preview to offer.
        if (step.repair.lines.empty() && !step.repair.dropTrailer) {
            step.outcome = Outcome::Unchanged;
            continue;
        }
        if (!step.repair.unsure)
            continue;
        // A guess that is unsure never writes: the user chooses a reading, or names one.
        step.outcome = Outcome::Unsure;
        if (readings)
            for (TextEncoding candidate : step.repair.candidates)
                if (std::optional<SongRepair> choice = files.RepairOf(path, candidate)) {
                    choice->dropTrailer = dropTrailers && choice->trailerHeld;
                    step.choices.push_back(std::move(*choice));
                }
    }
    return plan;
}

namespace {

// A plan's Change steps: their paths and their places in the plan.
template <class Plan, class PathOf>
PlannedSaves ChangeSteps(const Plan& plan, PathOf pathOf) {
    PlannedSaves saves;
    for (std::size_t k = 0; k < plan.steps.size(); ++k) {
        if (plan.steps[k].outcome != Outcome::Change)
            continue;
        saves.paths.push_back(pathOf(plan.steps[k]));
        saves.steps.push_back(k);
    }
    return saves;
}

} // namespace

PlannedSaves EditSaves(SongFiles& files, const SongList& songs, const EditPlan& plan) {
    PlannedSaves saves =
        ChangeSteps(plan, [&songs](const EditStep& step) { return songs[step.row].path; });
    // The plan and the list outlive the batch; the saves' own vectors may move.
    saves.prepare = [&files, &songs, &plan, steps = saves.steps](std::size_t i, Reason& error) {
        const EditStep& step = plan.steps[steps[i]];
        return files.PrepareEdit(songs[step.row].path, step, error);
    };
    return saves;
}

std::size_t CoverPlan::Count(Outcome outcome) const {
    return static_cast<std::size_t>(
        std::count_if(steps.begin(), steps.end(),
                      [outcome](const CoverStep& s) { return s.outcome == outcome; }));
}

CoverPlan PlanCovers(SongFiles& files, const std::vector<std::string>& paths,
                     const CoverEdit& edit) {
    CoverPlan plan;
    auto bytes = [](const std::vector<Picture>& pictures) {
        std::uint64_t n = 0;
        for (const Picture& picture : pictures)
            n += picture.data.size();
        return n;
    };
    // Each folder's image, read once for all its songs.
    std::map<std::string, std::pair<std::string, std::shared_ptr<const std::string>>> images;
    for (const std::string& path : paths) {
        CoverStep& step = plan.steps.emplace_back();
        step.path = path;
        CoverEdit own = edit;
        if (edit.fromFolder) {
            const std::string folder(DirectoryOf(path));
            auto found = images.find(folder);
            if (found == images.end()) {
                std::pair<std::string, std::shared_ptr<const std::string>> image;
                if (std::optional<std::string> chosen = FolderImage(folder))
                    if (std::optional<std::string> bytes = ReadCoverImage(*chosen))
                        image = {*chosen, std::make_shared<const std::string>(std::move(*bytes))};
                found = images.emplace(folder, std::move(image)).first;
            }
            if (!found->second.second) {
                step.outcome = Outcome::Skipped;
                step.problem = Why::NoFolderImage;
                continue;
            }
            step.image = found->second.first;
            step.imageBytes = found->second.second;
            own.image = *step.imageBytes;
        }
        songtidy::io::FileState state;
        const std::optional<std::vector<Picture>> now = files.Pictures(path, step.problem, &state);
        if (!now) {
            step.outcome = Outcome::Unreadable;
            continue;
        }
        step.planned = state;
        step.before = step.after = now->size();
        step.beforeBytes = step.afterBytes = bytes(*now);
        bool larger = false;
        const std::optional<std::vector<Picture>> after = PicturesAfter(*now, own, &larger);
        if (!after) {
            step.outcome = larger ? Outcome::Skipped : Outcome::Unchanged;
            if (larger)
                step.problem = Why::CoverHasMorePixels;
            continue;
        }
        if (!files.WritesPictures(SongFiles::FormatOf(path))) {
            step.outcome = Outcome::Unreadable;
            step.problem = Why::PicturesNotWritten;
            continue;
        }
        step.after = after->size();
        step.afterBytes = bytes(*after);
    }
    return plan;
}

PlannedSaves CoverSaves(SongFiles& files, const CoverPlan& plan, const CoverEdit& edit) {
    PlannedSaves saves = ChangeSteps(plan, [](const CoverStep& step) { return step.path; });
    saves.prepare = [&files, &plan, &edit, steps = saves.steps](std::size_t i, Reason& error) {
        const CoverStep& step = plan.steps[steps[i]];
        if (!step.imageBytes)
            return files.PrepareCovers(step.path, edit, step.planned, error);
        CoverEdit own = edit;
        own.image = *step.imageBytes;
        return files.PrepareCovers(step.path, own, step.planned, error);
    };
    return saves;
}

PlannedSaves RepairSaves(SongFiles& files, const RepairPlan& plan) {
    PlannedSaves saves = ChangeSteps(plan, [](const RepairStep& step) { return step.path; });
    saves.prepare = [&files, &plan, steps = saves.steps](std::size_t i, Reason& error) {
        const RepairStep& step = plan.steps[steps[i]];
        return files.PrepareRepair(step.path, step.repair, error);
    };
    return saves;
}

} // namespace core
