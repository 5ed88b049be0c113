#pragma once

// Carrying a batch out under the journal, the same for the window and the command line: the
// journal's record first (nothing is touched when it cannot be written), then each file, one
// flush for all of them, and only then the done mark.

#include "Journal.h"
#include "Plans.h"

#include <functional>
#include <string>
#include <vector>

namespace core {

// How a file's old tags are found again: MP3 by its ".mp3" extension, anything else as WMA.
TagLayout LayoutOf(std::string_view path);

struct BatchResult {
    bool started = false; // the journal's record was written; else nothing was touched
    bool durable = false; // the files were flushed and the batch marked done
    int error = 0;        // errno when either failed
};

// Tag saves of `paths`: `save(i)` saves the i-th file and answers whether it went through.
struct TagBatchResult : BatchResult {
    std::vector<bool> done;
};
TagBatchResult RunTagBatch(Journal& journal, const std::string& title,
                           const std::vector<std::string>& paths,
                           const std::function<bool(std::size_t)>& save);

// The renames of a plan, in an order that works (RenameMoves); `progress` is called before each
// move. `errors` as CarryOutMoves answers them.
struct RenameBatchResult : BatchResult {
    std::vector<int> errors;
};
RenameBatchResult RunRenames(Journal& journal, const std::string& title, const RenamePlan& plan,
                             const std::function<void(std::size_t, std::size_t)>& progress = {});

} // namespace core
