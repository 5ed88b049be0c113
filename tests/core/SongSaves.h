#pragma once

// One file's save as a batch prepares it, carried out at once: how the tests write texts and
// repairs through the program's own path.

#include "SongFiles.h"

#include <optional>
#include <string>

inline bool SaveTexts(core::SongFiles& songs, const std::string& path,
                      const core::EditValues& values, core::Reason& error) {
    std::optional<core::SongSave> save = songs.PrepareWrite(path, values, error);
    return save && core::SongFiles::CarryOut(*save, error);
}

inline bool SaveRepair(core::SongFiles& songs, const std::string& path,
                       const core::SongRepair& repair, core::Reason& error) {
    std::optional<core::SongSave> save = songs.PrepareRepair(path, repair, error);
    return save && core::SongFiles::CarryOut(*save, error);
}
