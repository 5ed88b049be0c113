/*
 * Reads the text of a CUE sheet into the values its commands give, and finds sheets lying in the
 * same folders as given files. ParseCueSheet cuts the buffer into lines, and for each line
 * TrimmedLine strips the ends, Command splits off the first word and Value takes the argument.
 * Values are views into the caller's buffer, so the buffer must outlive the sheet. CueSheetsBeside
 * picks files by name and type alone and parses none.
 */
#include "CueSheet.h"

#include <algorithm>
#include <dirent.h>
#include <memory>
#include <set>
#include <sys/stat.h>

namespace core {

namespace {

bool Blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimmedLine(std::string_view line) {
    while (!line.empty() && (Blank(line.front())))
        line.remove_prefix(1);
    while (!line.empty() && (Blank(line.back()) || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

// The first word of `line`, upper-cased, and what follows it.
std::pair<std::string, std::string_view> Command(std::string_view line) {
    std::size_t end = 0;
    while (end < line.size() && !Blank(line[end]))
        ++end;
    std::string word(line.substr(0, end));
    // Only ASCII letters change, whatever the locale is, so "Title" matches the upper-case names
    // ParseCueSheet compares with.
    std::transform(word.begin(), word.end(), word.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return {word, TrimmedLine(line.substr(end))};
}

// A value: the bytes between its quotes, or, unquoted, up to the first blank when `word` is set
// (FILE's name, which a type follows) or to the line's end.
std::string_view Value(std::string_view rest, bool word) {
    // What follows the closing quote is dropped: "a.wav" WAVE gives a.wav. Looking for single
    // bytes works in GBK and Big5 too, since the second byte of their two-byte characters is 0x40
    // or above and cannot be a quote or a blank.
    if (!rest.empty() && rest.front() == '"') {
        rest.remove_prefix(1);
        const std::size_t quote = rest.find('"');
        return rest.substr(0, quote); // an unclosed quote runs to the line's end
    }
    if (word) {
        // The type is the last word; a name with blanks but no quotes keeps them.
        const std::size_t blank = rest.find_last_of(" \t");
        return blank == std::string_view::npos ? rest : TrimmedLine(rest.substr(0, blank));
    }
    return rest;
}

} // namespace

std::optional<CueSheet> ParseCueSheet(std::string_view bytes) {
    if (bytes.size() > kCueSheetLimit || bytes.find('\0') != std::string_view::npos)
        return std::nullopt;
    CueSheet sheet;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        sheet.bom = true;
        // Left in place, the mark would stick to the first command, which would then match no name
        // below.
        bytes.remove_prefix(3);
    }
    bool tracks = false;
    for (std::size_t start = 0; start < bytes.size();) {
        // CR and LF each end a line, so CRLF yields an extra empty line; its command is empty and
        // matches nothing.
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = bytes.size();
        const std::string_view line = TrimmedLine(bytes.substr(start, end - start));
        start = end + 1;
        auto [command, rest] = Command(line);
        if (command == "TRACK") {
            tracks = true;
        } else if (command == "FILE") {
            const std::string_view name = Value(rest, true);
            sheet.files.push_back(name);
            sheet.texts.push_back({command, name});
        } else if (command == "TITLE" || command == "PERFORMER" || command == "SONGWRITER" ||
                   command == "CATALOG" || command == "ISRC" || command == "CDTEXTFILE") {
            sheet.texts.push_back({command, Value(rest, false)});
        } else if (command == "REM") {
            // "REM GENRE 流行", "REM DATE 1983", "REM COMMENT "..."".
            auto [key, value] = Command(rest);
            // The key is upper-cased and joined to REM: "rem genre Pop" gives "REM GENRE" and
            // "Pop".
            sheet.texts.push_back({"REM " + key, Value(value, false)});
        }
    }
    // One TRACK line is enough without FILE, but a text with TITLE lines alone is no sheet.
    if (sheet.files.empty() && !tracks)
        return std::nullopt;
    return sheet;
}

bool IsCueSheetName(std::string_view path) {
    if (path.size() < 4)
        return false;
    std::string end(path.substr(path.size() - 4));
    std::transform(end.begin(), end.end(), end.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return end == ".cue";
}

std::vector<std::string> CueSheetsBeside(const std::vector<std::string>& paths) {
    std::set<std::string> folders, sheets;
    for (const std::string& path : paths) {
        const std::size_t slash = path.rfind('/');
        folders.insert(slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
    }
    for (const std::string& folder : folders) {
        // A path without "/" has the empty folder, which is opened as "." while its results stay
        // bare names.
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                                &::closedir);
        if (!dir)
            continue;
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string path = folder + entry->d_name;
            struct stat st {};
            // The name is tested first to spare a stat for other entries. stat follows links, so a
            // link to a regular file counts.
            if (IsCueSheetName(entry->d_name) && ::stat(path.c_str(), &st) == 0 &&
                S_ISREG(st.st_mode))
                sheets.insert(path);
        }
    }
    return {sheets.begin(), sheets.end()};
}

} // namespace core
