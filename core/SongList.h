#pragma once

// The listed songs, as every command sees them: a file's path as the bytes the system gave us,
// the texts its tags showed when it was read, whether it is checked, and how the last command
// went for it. The window and the command line are two faces of this list.

#include "Field.h"
#include "FileIO.h"
#include "Reason.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace core {

// Why a file could not be read, saved, renamed or taken back.
using songtidy::tags::Reason;
using songtidy::tags::Why;

enum class RowState {
    Loaded, // read, nothing done to it yet
    Done,   // the last command went through
    Failed, // the last read, save or rename did not: `reason` says why
};

// The texts of a song that commands work from (the editor's fields shared by both kinds).
struct SongTexts {
    std::array<std::u16string, songtidy::tags::kRowFieldCount> texts; // by field
    bool operator==(const SongTexts&) const = default;
    // The text of one of the row's fields (Artist to Genre).
    const std::u16string& Of(songtidy::tags::Field field) const;
    std::u16string& Of(songtidy::tags::Field field);
};

struct SongRow {
    std::string path; // as the system gave it: a GBK name stays GBK
    SongTexts texts;
    bool checked = true;
    RowState state = RowState::Loaded;
    Reason reason;
    // The file as it was when its texts were read: a command that finds it otherwise knows its
    // texts are stale. Absent when the file could not be read.
    std::optional<songtidy::io::FileState> file;
};

class SongList {
public:
    using Id = std::size_t; // a row keeps its id until the list is cleared

    // Adds a row for `path`, or answers the row that already holds it.
    Id Add(const std::string& path, bool* added = nullptr);
    std::optional<Id> Find(const std::string& path) const;
    // Room for `rows` rows in all, so that adding a long list moves no row already there.
    void Reserve(std::size_t rows);
    // Gives the row another path (a rename); the old path no longer finds it.
    void Move(Id id, const std::string& path);
    // Gives every row under the folder `from` its path under `to` (a folder renamed): the rows
    // moved.
    std::vector<Id> MoveFolder(const std::string& from, const std::string& to);
    void Clear();

    std::size_t size() const { return rows_.size(); }
    SongRow& operator[](Id id) { return rows_[id]; }
    const SongRow& operator[](Id id) const { return rows_[id]; }

    // Marks the outcome of a command for one row.
    void SetDone(Id id);
    void SetFailed(Id id, Reason reason);

private:
    std::vector<SongRow> rows_;
    std::unordered_map<std::string, Id> byPath_;
};

// The state of the file at `path` now (through symbolic links, as a save sees it), or nothing
// when there is no such file.
std::optional<songtidy::io::FileState> StateOfPath(const std::string& path);

} // namespace core
