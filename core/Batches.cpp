#include "Batches.h"

#include "FileNames.h"

#include <cerrno>

namespace core {

TagLayout LayoutOf(std::string_view path) {
    return FileKind(path) == ".MP3" ? TagLayout::Mp3 : TagLayout::Wma;
}

TagBatchResult RunTagBatch(Journal& journal, const std::string& title,
                           const std::vector<std::string>& paths,
                           const std::function<bool(std::size_t)>& save) {
    TagBatchResult result;
    if (paths.empty()) {
        result.started = result.durable = true;
        return result;
    }
    std::vector<Journal::TagFile> files;
    files.reserve(paths.size());
    for (const std::string& path : paths)
        files.push_back({path, LayoutOf(path)});
    if (!journal.BeginTags(title, files)) {
        result.error = errno;
        return result;
    }
    result.started = true;
    songtidy::io::BatchSync sync; // the files are flushed together when the batch ends
    for (std::size_t i = 0; i < paths.size(); ++i)
        result.done.push_back(save(i));
    // Not marked done when the flush failed: the next start offers to undo or keep it.
    result.durable = sync.Finish() && journal.Finish(result.done);
    if (!result.durable)
        result.error = errno;
    return result;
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
    result.errors = CarryOutMoves(plan, moves, [&](std::size_t i) {
        if (progress)
            progress(i, moves.size());
    });
    std::vector<bool> done(plan.steps.size());
    for (std::size_t k = 0; k < plan.steps.size(); ++k)
        done[k] = plan.steps[k].outcome == Outcome::Change && result.errors[k] == 0;
    result.durable = moves.empty() || journal.Finish(done);
    if (!result.durable)
        result.error = errno;
    return result;
}

} // namespace core
