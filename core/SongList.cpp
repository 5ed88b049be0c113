/*
 * Keeps songs in a vector where a row's index is its id, beside a map from path to id. Add, Move
 * and Clear change both together, and MoveFolder goes through Move. Ids are not range-checked, so
 * they must come from this list since its last Clear.
 */
#include "SongList.h"

#include "FileNames.h"

namespace core {

using songtidy::tags::Field;

const std::u16string& SongTexts::Of(Field field) const {
    return texts[songtidy::tags::Index(field)];
}

std::u16string& SongTexts::Of(Field field) {
    return texts[songtidy::tags::Index(field)];
}

SongList::Id SongList::Add(const std::string& path, bool* added) {
    // The size before the push is the new row's index; a path already listed keeps its old id.
    auto [it, inserted] = byPath_.try_emplace(path, rows_.size());
    if (added != nullptr)
        *added = inserted;
    if (inserted)
        rows_.push_back(SongRow{path, {}, true, RowState::Loaded, {}, std::nullopt});
    return it->second;
}

void SongList::Reserve(std::size_t rows) {
    rows_.reserve(rows);
    byPath_.reserve(rows);
}

std::optional<SongList::Id> SongList::Find(const std::string& path) const {
    auto it = byPath_.find(path);
    if (it == byPath_.end())
        return std::nullopt;
    return it->second;
}

void SongList::Move(Id id, const std::string& path) {
    auto it = byPath_.find(rows_[id].path);
    // Another row may have taken over this path: after Move(0, "b") while row 1 is "b", moving row
    // 1 must not erase row 0's entry.
    if (it != byPath_.end() && it->second == id)
        byPath_.erase(it);
    rows_[id].path = path;
    byPath_[path] = id;
}

std::vector<SongList::Id> SongList::MoveFolder(const std::string& from, const std::string& to) {
    std::vector<Id> moved;
    // With `from` as "/a", "/a/x" has its slash at index 2 and goes on to PathAfterMove; "/ab/x"
    // does not.
    for (Id id = 0; id < rows_.size(); ++id)
        if (rows_[id].path.size() > from.size() && rows_[id].path[from.size()] == '/')
            if (std::optional<std::string> path = PathAfterMove(rows_[id].path, from, to)) {
                Move(id, *path);
                moved.push_back(id);
            }
    return moved;
}

void SongList::Clear() {
    rows_.clear();
    byPath_.clear();
}

void SongList::SetDone(Id id) {
    rows_[id].state = RowState::Done;
    // Drops the reason of an earlier failure.
    rows_[id].reason = {};
}

void SongList::SetFailed(Id id, Reason reason) {
    rows_[id].state = RowState::Failed;
    rows_[id].reason = reason;
}

std::optional<songtidy::io::FileState> StateOfPath(const std::string& path) {
    songtidy::io::FileState state;
    if (!songtidy::io::StateAt(path, state))
        return std::nullopt;
    return state;
}

} // namespace core
