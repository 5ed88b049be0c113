#pragma once

#include <filesystem>

namespace core {

// Renames `from` to `to` in place of the system's rename(), which silently replaces an
// existing file: this one never replaces another file. False when `to` exists (unless it is
// `from` itself under another letter case, on a file system that ignores case), when `from` is
// gone, or when the system refuses.
bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// The two ways RenameNoReplace falls back on where the file system refuses its flag; same
// answers. By a second (hard) name, then the old one removed:
bool RenameByLink(const std::filesystem::path& from, const std::filesystem::path& to);
// By claiming the new name with an empty file of our own, then replacing exactly that file:
bool RenameOverClaimedName(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace core
