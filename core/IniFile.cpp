/*
 * Holds the settings file in memory as its list of lines and answers a read by scanning them anew,
 * with no parsed table beside them. A scan asks SectionOf first and KeyOf second, so a line in
 * brackets is a header even if it holds an equals sign, and Unquote cleans the value found. Write
 * makes the same scan and changes the lines in memory; they reach the disk when Save is called.
 * Quote and Unquote must stay a pair, or values would change on their way through the file.
 */
#include "IniFile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace core {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many bytes of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The section name of a "[name]" line, if it is one.
std::optional<std::string_view> SectionOf(std::string_view line) {
    line = Trim(line);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
        return Trim(line.substr(1, line.size() - 2));
    return std::nullopt;
}

// The key of a "key=value" line, and where its value starts.
std::optional<std::pair<std::string_view, std::size_t>> KeyOf(std::string_view line) {
    std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#')
        return std::nullopt;
    // Searched in the untrimmed line, so that the returned offset fits the caller's own string.
    // The first equals sign splits: "a=b=c" is key "a" with value "b=c".
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return std::make_pair(Trim(line.substr(0, eq)), eq + 1);
}

// As the system's profile functions do: blanks around a value go, and so does one pair of
// matching quotes around it.
std::string Unquote(std::string_view value) {
    value = Trim(value);
    // At least two characters, or a lone quote would count as both its opening and its closing
    // one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// The inverse of Unquote: a value that reading would change is written inside quotes.
std::string Quote(std::string_view value) {
    if (value.empty())
        return {};
    bool edgeBlank = value.front() == ' ' || value.front() == '\t' || value.back() == ' ' ||
                     value.back() == '\t';
    // A leading quote alone is enough to need wrapping: "x" in quotes is written as ""x"", and
    // Unquote takes off just the outer pair.
    bool edgeQuote = value.front() == '"' || value.front() == '\'';
    std::string out;
    out.reserve(value.size() + 2);
    if (edgeBlank || edgeQuote)
        out += '"';
    out.append(value);
    if (edgeBlank || edgeQuote)
        out += '"';
    return out;
}

} // namespace

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {
    std::ifstream in(path_, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // The stream is binary, so a line ended by CR LF still carries its CR here. Save ends
        // lines with LF alone.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines_.push_back(std::move(line));
    }
}

std::optional<std::string> IniFile::Read(std::string_view section, std::string_view key) const {
    bool inSection = false;
    for (const std::string& line : lines_) {
        if (auto name = SectionOf(line)) {
            inSection = SameName(*name, section);
            continue;
        }
        if (!inSection)
            continue;
        // The first match wins. "key=" gives an empty string rather than nothing, so ReadString
        // returns that and not its fallback.
        if (auto k = KeyOf(line); k && SameName(k->first, key))
            return Unquote(std::string_view(line).substr(k->second));
    }
    return std::nullopt;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
    return Read(section, key).value_or(std::string(fallback));
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
    std::optional<std::string> text = Read(section, key);
    if (!text)
        return fallback;
    return ParseInteger(*text).value_or(fallback);
}

void IniFile::Write(std::string_view section, std::string_view key, std::string_view value) {
    // Line breaks would end the value early and turn the rest into lines of their own.
    std::string flat(value);
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    std::replace(flat.begin(), flat.end(), '\r', ' ');
    std::string entry(key);
    // Quoted after the line breaks became blanks: "dark" with a trailing newline is now "dark" and
    // a blank, which only quotes preserve.
    entry.append("=").append(Quote(flat));

    bool inSection = false;
    std::size_t sectionEnd = lines_.size();
    bool found = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (auto name = SectionOf(lines_[i])) {
            if (inSection) {
                // Ends at the next header, even one of the same name. A key added here comes
                // before any in a later section of that name, so Read finds the new one.
                sectionEnd = i;
                break;
            }
            inSection = SameName(*name, section);
            found = found || inSection;
            continue;
        }
        if (inSection) {
            if (auto k = KeyOf(lines_[i]); k && SameName(k->first, key)) {
                lines_[i] = entry;
                return;
            }
        }
    }
    if (!found) {
        std::string header(1, '[');
        header.append(section).push_back(']');
        lines_.push_back(std::move(header));
        lines_.push_back(entry);
        return;
    }
    // After the section's last non-blank line.
    std::size_t at = sectionEnd;
    // For "[A]", "x=1", a blank line and "[B]", sectionEnd is 3 and at becomes 2, which keeps the
    // blank line between the sections. The header itself is not blank, so the walk stops there at
    // the latest.
    while (at > 0 && Trim(lines_[at - 1]).empty())
        --at;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), entry);
}

bool IniFile::Save() const {
    std::error_code ec;
    // An error here is not checked: without the folder the temporary file cannot be opened, and
    // the stream test below reports that.
    if (path_.has_parent_path())
        std::filesystem::create_directories(path_.parent_path(), ec);
    std::filesystem::path temp = path_;
    // Beside the target, so the rename stays in one folder; the process id keeps two running
    // programs off each other's temporary file.
    temp += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines_)
            out << line << '\n';
        out.flush();
        if (!out) {
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::filesystem::rename(temp, path_, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

std::optional<int> ParseInteger(std::string_view text) {
    text = Trim(text);
    bool negative = false;
    std::string_view digits = text;
    int base = 10;
    // "0x" alone is too short for this branch and fails as a decimal, since parsing stops at the
    // x. A sign before "0x" fails the same way.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    } else if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    long long value = 0;
    auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (err != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    // from_chars takes a minus sign itself, so "--5" and "0x-5" get this far and are refused here.
    if (digits.front() == '-' || digits.front() == '+')
        return std::nullopt;
    if (negative)
        value = -value;
    // Checked after the sign is applied, in a wider type: -2147483648 passes though its digits
    // alone exceed int, while "0xFFFFFFFF" is 4294967295 and refused, not wrapped to -1.
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

std::filesystem::path SettingsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path folder;
    // A relative path is ignored, as it would depend on the folder the program was started in.
    if (config != nullptr && config[0] == '/') {
        folder = config;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::filesystem::path(home != nullptr ? home : ".") / ".config";
    }
    return folder / "SongTidy.ini";
}

} // namespace core
