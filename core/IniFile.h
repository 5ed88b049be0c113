#pragma once

// The settings file: a plain ini text in UTF-8 with [Section] headers and key=value lines.
// Keys and sections are matched without regard to letter case; lines the program does not
// know, comments included, are kept when it writes the file back.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace core {

class IniFile {
public:
    // Loads the file; a missing or unreadable file gives an empty one.
    explicit IniFile(std::filesystem::path path);

    std::optional<std::string> Read(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) const;
    int ReadInteger(std::string_view section, std::string_view key, int fallback) const;

    void Write(std::string_view section, std::string_view key, std::string_view value);
    // Puts the file in place through a temporary file and a rename; false when it cannot.
    bool Save() const;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::vector<std::string> lines_;
};

// A whole decimal number (with an optional sign), or a hexadecimal one after "0x" or "0X".
// Anything else, or a number outside int's range, is no number.
std::optional<int> ParseInteger(std::string_view text);

// "SongTidy.ini" in the user's configuration folder: $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path SettingsPath();

} // namespace core
