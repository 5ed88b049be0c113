#include "Plans.h"

#include "EditRules.h"
#include "FileIO.h"
#include "FileNames.h"
#include "FileRename.h"
#include "SongFiles.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace core {

using songtidy::tags::Field;

namespace {

template <class Steps>
std::size_t CountOf(const Steps& steps, Outcome outcome) {
    std::size_t n = 0;
    for (const auto& step : steps)
        n += step.outcome == outcome;
    return n;
}

bool OnDisk(const std::string& path, struct stat& st) {
    return ::lstat(path.c_str(), &st) == 0;
}

// Whether the name `to` is taken on disk by a file other than the one at `from` (a rename that
// changes only the letter case, on a file system that ignores case, finds the file itself).
bool TakenByAnother(const std::string& from, const std::string& to) {
    struct stat target {};
    if (!OnDisk(to, target))
        return false;
    struct stat source {};
    return !(OnDisk(from, source) && source.st_ino == target.st_ino &&
             source.st_dev == target.st_dev && FileNameOf(from).size() == FileNameOf(to).size() &&
             source.st_nlink == 1);
}

} // namespace

std::size_t RenamePlan::Count(Outcome outcome) const {
    return CountOf(steps, outcome);
}

std::size_t EditPlan::Count(Outcome outcome) const {
    return CountOf(steps, outcome);
}

Reason ReasonOf(Outcome outcome, const Reason& problem) {
    switch (outcome) {
    case Outcome::Change:
        return {};
    case Outcome::Unchanged:
        return Why::AlreadySo;
    case Outcome::Skipped:
        return problem ? problem : Reason(Why::EmptyText);
    case Outcome::NameExists:
        return Why::NameExists;
    case Outcome::NameCollision:
        return Why::NameCollision;
    case Outcome::BadName:
    case Outcome::Unreadable:
        return problem;
    case Outcome::Gone:
        return Why::Gone;
    case Outcome::Changed:
        return Why::ChangedSinceListed;
    case Outcome::NotHeld:
        return Why::NotHeld;
    case Outcome::Unsure:
        return Why::EncodingUnsure;
    }
    return {};
}

Reason MoveFailure(int error) {
    return error == EEXIST ? Reason(Why::NameExists) : Reason::OfErrno(error);
}

std::optional<Outcome> StaleFile(const SongRow& row) {
    const std::optional<songtidy::io::FileState> now = StateOfPath(row.path);
    if (!now)
        return Outcome::Gone;
    if (row.file && !(*row.file == *now))
        return Outcome::Changed;
    return std::nullopt;
}

RenamePlan PlanRenames(const SongList& songs, const std::vector<SongList::Id>& order, int rule,
                       bool numberCollisions) {
    return PlanRenames(
        songs, order,
        [rule](const SongRow& row, int position) -> std::optional<NewName> {
            const std::optional<std::string> name = RenameTargetBytes(
                rule, position, std::string(FileNameOf(row.path)), row.texts.Of(Field::Title),
                row.texts.Of(Field::Artist), row.texts.Of(Field::Album));
            if (!name || (rule == 4 && row.texts.Of(Field::Album).empty()))
                return std::nullopt;
            const std::optional<std::string> stem =
                RenameTargetBytes(rule, position, "", row.texts.Of(Field::Title),
                                  row.texts.Of(Field::Artist), row.texts.Of(Field::Album));
            return NewName{*name, stem ? stem->size() : 0};
        },
        numberCollisions);
}

RenamePlan PlanRenames(const SongList& songs, const std::vector<SongList::Id>& order,
                       const NameRule& nameOf, bool numberCollisions) {
    RenamePlan plan;
    std::vector<std::size_t> stemEnd; // where " (2)" goes in each step's new path
    for (std::size_t position = 0; position < order.size(); ++position) {
        const SongRow& row = songs[order[position]];
        if (!row.checked)
            continue;
        RenameStep step;
        step.row = order[position];
        step.position = static_cast<int>(position);
        step.from = row.path;
        const std::string folder(DirectoryOf(row.path));
        const std::string oldName(FileNameOf(row.path));
        const std::optional<NewName> target = nameOf(row, step.position);
        const std::optional<std::string> name = target ? std::optional(target->name) : std::nullopt;
        if (std::optional<Outcome> stale = StaleFile(row)) {
            step.outcome = *stale;
        } else if (!row.file) {
            step.outcome = Outcome::Unreadable; // it has no texts to name it by
            step.problem = row.reason;
        } else if (!name) {
            step.outcome = Outcome::Skipped; // " - Title.mp3" names nothing
        } else if (*name == oldName) {
            step.outcome = Outcome::Unchanged;
        } else if (std::optional<Why> problem = NameProblem(*name)) {
            step.outcome = Outcome::BadName;
            step.problem = *problem;
        }
        if (name && step.outcome != Outcome::Skipped && step.outcome != Outcome::Unreadable)
            step.to = folder + *name;
        plan.steps.push_back(std::move(step));
        stemEnd.push_back(folder.size() + (target ? target->stem : 0));
    }

    std::vector<RenameStep>& steps = plan.steps;
    auto changing = [&](std::size_t k) { return steps[k].outcome == Outcome::Change; };
    std::unordered_map<std::string, std::size_t> bySource;              // moving files' paths
    std::unordered_map<std::string, std::vector<std::size_t>> byTarget; // in list order
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (!changing(k))
            continue;
        bySource.emplace(steps[k].from, k);
        byTarget[steps[k].to].push_back(k);
    }
    // A name is free when no file has it, or the file that has it moves away in this batch.
    auto takenOnDisk = [&](std::size_t k) {
        return !bySource.contains(steps[k].to) && TakenByAnother(steps[k].from, steps[k].to);
    };

    if (numberCollisions) {
        // Every row that wants a name moves, so a name taken on disk by a row of the batch is
        // freed; a name two rows want goes to the first, the others get numbers.
        std::unordered_set<std::string> used;
        for (const auto& [target, wanting] : byTarget)
            used.insert(target);
        for (std::size_t k = 0; k < steps.size(); ++k) {
            if (!changing(k))
                continue;
            const std::vector<std::size_t>& wanting = byTarget[steps[k].to];
            if (wanting.front() == k && !takenOnDisk(k))
                continue;
            const std::string stem = steps[k].to.substr(0, stemEnd[k]);
            const std::string extension = steps[k].to.substr(stemEnd[k]);
            struct stat st {};
            std::string numbered;
            for (int n = 2;; ++n) {
                numbered = stem + " (" + std::to_string(n) + ")" + extension;
                if (!used.contains(numbered) && !OnDisk(numbered, st))
                    break;
            }
            used.insert(numbered);
            steps[k].to = numbered;
            if (std::optional<Why> problem = NameProblem(std::string(FileNameOf(numbered)))) {
                steps[k].outcome = Outcome::BadName;
                steps[k].problem = *problem;
            }
        }
        return plan;
    }

    // Left as they are: every row of a name two rows want, and rows whose name a file keeps.
    std::vector<std::size_t> stopped;
    for (const auto& [target, wanting] : byTarget) {
        if (wanting.size() < 2)
            continue;
        for (std::size_t k : wanting) {
            steps[k].outcome = Outcome::NameCollision;
            stopped.push_back(k);
        }
    }
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (changing(k) && takenOnDisk(k)) {
            steps[k].outcome = Outcome::NameExists;
            stopped.push_back(k);
        }
    }
    // A row that stays keeps its name, which another row of the batch may have wanted.
    while (!stopped.empty()) {
        const std::size_t k = stopped.back();
        stopped.pop_back();
        auto it = byTarget.find(steps[k].from);
        if (it == byTarget.end())
            continue;
        for (std::size_t j : it->second) {
            if (changing(j)) {
                steps[j].outcome = Outcome::NameExists;
                stopped.push_back(j);
            }
        }
    }
    return plan;
}

std::vector<RenameMove> RenameMoves(const RenamePlan& plan) {
    const std::vector<RenameStep>& steps = plan.steps;
    std::unordered_map<std::string_view, std::size_t> bySource;
    std::unordered_set<std::string_view> targets;
    auto fileChange = [&steps](std::size_t k) {
        return steps[k].outcome == Outcome::Change && !steps[k].folder;
    };
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (fileChange(k)) {
            bySource.emplace(steps[k].from, k);
            targets.insert(steps[k].to);
        }
    }
    // next[k]: the step that must move first because it holds k's new name.
    auto next = [&](std::size_t k) -> std::optional<std::size_t> {
        auto it = bySource.find(steps[k].to);
        if (it == bySource.end())
            return std::nullopt;
        return it->second;
    };
    std::vector<RenameMove> moves;
    std::vector<bool> placed(steps.size(), false);
    auto emitChain = [&](std::size_t first) {
        // first -> ... -> last, whose new name is free: moved from the last back to the first.
        std::vector<std::size_t> chain;
        for (std::optional<std::size_t> k = first; k && !placed[*k]; k = next(*k)) {
            placed[*k] = true;
            chain.push_back(*k);
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            moves.push_back({steps[*it].from, steps[*it].to, *it, {}});
    };
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (fileChange(k) && !placed[k] && !targets.contains(steps[k].from))
            emitChain(k);
    }
    // What is left goes round in circles: the first file of each steps aside to a temporary
    // name, the others follow each other, and the first takes its name last.
    static unsigned counter = 0;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (!fileChange(k) || placed[k])
            continue;
        placed[k] = true;
        const std::string folder(DirectoryOf(steps[k].from));
        std::string temporary;
        struct stat st {};
        do {
            temporary = folder + ".songtidy-swap-" + std::to_string(::getpid()) + "-" +
                        std::to_string(++counter);
        } while (OnDisk(temporary, st));
        moves.push_back({steps[k].from, temporary, k, {}});
        emitChain(*next(k));
        moves.push_back({temporary, steps[k].to, k, steps[k].from});
    }
    // Folders last, in the plan's order (deepest first): every file still has the path its
    // move names.
    for (std::size_t k = 0; k < steps.size(); ++k)
        if (steps[k].folder && steps[k].outcome == Outcome::Change)
            moves.push_back({steps[k].from, steps[k].to, k, {}});
    return moves;
}

void AddFolderRenames(RenamePlan& plan, const SongList& songs,
                      const std::vector<SongList::Id>& order, const std::vector<std::string>& roots,
                      const FolderRule& rename) {
    // Each folder between a checked row and the root it lies in, the root left out.
    std::set<std::string> folders;
    for (SongList::Id id : order) {
        const SongRow& row = songs[id];
        if (!row.checked)
            continue;
        for (std::string root : roots) {
            while (root.size() > 1 && root.back() == '/')
                root.pop_back();
            root += root == "/" ? "" : "/";
            if (!row.path.starts_with(root))
                continue;
            for (std::size_t slash = row.path.find('/', root.size()); slash != std::string::npos;
                 slash = row.path.find('/', slash + 1))
                folders.insert(row.path.substr(0, slash));
            break;
        }
    }
    std::vector<RenameStep> steps;
    for (const std::string& folder : folders) {
        const std::string_view name = FileNameOf(folder);
        std::optional<std::string> newName = rename(name);
        if (!newName || *newName == name)
            continue;
        RenameStep step;
        step.folder = true;
        step.position = -1;
        step.from = folder;
        step.to = folder.substr(0, folder.size() - name.size()) + *newName;
        struct stat st {};
        const bool there = ::lstat(folder.c_str(), &st) == 0;
        if (there && !S_ISDIR(st.st_mode))
            continue; // a link to a folder: never renamed through one
        if (!there)
            step.outcome = Outcome::Gone;
        else if (std::optional<Why> problem = NameProblem(*newName)) {
            step.outcome = Outcome::BadName;
            step.problem = *problem;
        } else if (TakenByAnother(step.from, step.to)) {
            step.outcome = Outcome::NameExists;
        }
        steps.push_back(std::move(step));
    }
    std::unordered_map<std::string, std::size_t> wanting;
    for (const RenameStep& step : steps)
        ++wanting[step.to];
    for (RenameStep& step : steps)
        if (step.outcome == Outcome::Change && wanting[step.to] > 1)
            step.outcome = Outcome::NameCollision;
    // Deepest first; a folder's steps stay in name order within a depth.
    std::stable_sort(steps.begin(), steps.end(), [](const RenameStep& a, const RenameStep& b) {
        return std::count(a.from.begin(), a.from.end(), '/') >
               std::count(b.from.begin(), b.from.end(), '/');
    });
    for (RenameStep& step : steps)
        plan.steps.push_back(std::move(step));
}

std::vector<int> CarryOutMoves(const RenamePlan& plan, const std::vector<RenameMove>& moves,
                               const std::function<void(std::size_t)>& progress, bool* moved) {
    std::vector<int> errors(plan.steps.size(), 0);
    songtidy::io::BatchSync sync; // each folder flushed once, when the moves are done
    std::size_t away = 0;         // moves made and not taken back
    for (std::size_t i = 0; i < moves.size(); ++i) {
        if (progress)
            progress(i);
        const RenameMove& move = moves[i];
        if (RenameNoReplace(move.from, move.to)) {
            songtidy::io::SyncFolderOf(move.to); // now, or once for the folder with the batch
            ++away;
            continue;
        }
        const int error = errno;
        // Back where it came from: the move into the temporary name is taken back.
        if (!move.restoreOnFail.empty() && RenameNoReplace(move.from, move.restoreOnFail))
            --away;
        if (errors[move.step] == 0)
            errors[move.step] = error;
    }
    songtidy::io::FaultPoint("rename: every move made");
    sync.Finish();
    if (moved != nullptr)
        *moved = away > 0;
    return errors;
}

EditPlan PlanEdits(const SongList& songs, const std::vector<SongList::Id>& order,
                   const EditValues& values, const ReadSong& read) {
    EditPlan plan;
    bool pastRow = false;
    for (std::size_t f = kEditFields; f < values.size(); ++f)
        pastRow = pastRow || values[f].has_value();
    for (SongList::Id id : order) {
        const SongRow& row = songs[id];
        if (!row.checked)
            continue;
        EditStep step;
        step.row = id;
        if (std::optional<Outcome> stale = StaleFile(row)) {
            step.outcome = *stale;
            plan.steps.push_back(std::move(step));
            continue;
        }
        SongInfo shown;
        if (row.file && !pastRow) {
            shown.texts = row.texts;
            std::fill_n(shown.holds.begin(), kEditFields, true);
            shown.file = row.file;
        } else if (std::optional<SongInfo> info =
                       read ? read(row.path, step.problem) : std::nullopt) {
            shown = std::move(*info);
        } else {
            step.outcome = Outcome::Unreadable;
            if (!read)
                step.problem = row.reason;
            plan.steps.push_back(std::move(step));
            continue;
        }
        if (row.file && shown.file && !(*row.file == *shown.file)) {
            step.outcome = Outcome::Changed; // its row shows texts the file no longer has
            plan.steps.push_back(std::move(step));
            continue;
        }
        step.planned = shown.file;
        step.changes = SongFiles::ChangesOf(shown, values);
        bool held = false;
        for (std::size_t f = 0; f < values.size(); ++f)
            held = held || (values[f] && shown.holds[f]);
        step.outcome = !step.changes.empty() ? Outcome::Change
                       : held                ? Outcome::Unchanged
                                             : Outcome::NotHeld;
        plan.steps.push_back(std::move(step));
    }
    return plan;
}

} // namespace core
