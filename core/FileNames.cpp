/*
 * Turns the bytes of paths into text to show, checks names, and lists song files in a natural
 * order. ListSongTree walks folders, taking the songs of each from ListSongFiles and the folders
 * below from SubFolders; both sort with NaturalSort, which compares keys made by NaturalKey. Word
 * order and letter case come from the process's C locale, so it must not change between making
 * keys and comparing them. The listing functions join folder and name directly, so a folder has to
 * end in "/".
 */
#include "FileNames.h"

#include "SongFormat.h"

#include "CodePage.h"
#include "FileIO.h"
#include "Utf.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace core {

std::string_view FileNameOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Together with FileNameOf this splits a path without loss: the two results joined give the path
// again, also when it has no "/" and the folder is empty.
std::string_view DirectoryOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

namespace {

using songtidy::utf::AppendUtf16;
using songtidy::utf::ForEachCodePoint;
using songtidy::utf::NextUtf8;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string Lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The suffix must be lower-case ASCII, since only the name's letters are lowered before comparing.
bool EndsWithIgnoringCase(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size())
        return false;
    std::string_view tail = name.substr(name.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

} // namespace

std::u16string ShownByParts(std::string_view path,
                            const std::function<std::u16string(std::string_view)>& show) {
    std::u16string shown;
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        // For the last part slash is npos and the count is huge, which substr cuts to what is
        // left. A leading "/" makes the first part empty, so show must accept an empty name.
        shown += show(path.substr(start, slash - start));
        if (slash == std::string_view::npos)
            return shown;
        shown += u'/';
        start = slash + 1;
    }
}

std::u16string DisplayName(std::string_view bytes, const CodePage& codePage) {
    if (IsValidUtf8(bytes))
        return FromUtf8(bytes);
    // A UTF-8 folder above a name in the code page is read as UTF-8.
    return ShownByParts(bytes, [&codePage](std::string_view name) {
        // UTF-8 is tried before the code page because its byte pattern is strict and GBK text
        // seldom fits it by chance, while UTF-8 bytes often decode as GBK into wrong characters.
        if (IsValidUtf8(name))
            return FromUtf8(name);
        if (std::optional<std::u16string> text = codePage.DecodeStrict(name))
            return *text;
        return EscapedName(name);
    });
}

// A backslash already in the name is copied unchanged, so the result is for showing and cannot be
// turned back into the bytes.
std::u16string EscapedName(std::string_view bytes) {
    std::u16string out;
    static const char16_t kHex[] = u"0123456789ABCDEF";
    for (std::size_t i = 0; i < bytes.size();) {
        auto [c, length] = NextUtf8(bytes, i);
        // A length of 0 marks a byte that starts no valid sequence. Only that one byte is escaped,
        // and reading resumes at the next, so valid characters after it still show.
        if (length == 0) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            out += u"\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
            ++i;
        } else {
            AppendUtf16(out, c);
            i += length;
        }
    }
    return out;
}

// NameProblem refuses these characters and VisibleText replaces them, so a change here alters
// both. VisibleText writes four hex digits, so a code point above U+FFFF added here would lose its
// upper digits.
bool IsActingCharacter(char32_t c) {
    // C1 controls act too (U+009B starts a terminal command as ESC [ does), and the line and
    // paragraph separators break a line where nothing shows one.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::u16string VisibleText(std::u16string_view text) {
    // The standard names of the C0 controls: plain letters, which every font can draw.
    static const char* const kNames[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                         "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                         "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                         "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    static const char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string out;
    out.reserve(text.size());
    ForEachCodePoint(text, [&out](char32_t c) {
        if (!IsActingCharacter(c)) {
            AppendUtf16(out, c);
            return;
        }
        out += u'<';
        if (c < 0x20) {
            // The table is indexed by the code itself, so its order must stay: 27 gives "ESC".
            for (const char* n = kNames[c]; *n != 0; ++n)
                out += static_cast<char16_t>(*n);
        } else if (c == 0x7F) {
            out += u"DEL";
        } else {
            out += u"U+";
            // Shifts 12, 8, 4 and 0 take one hex digit each, highest first: 0x9B gives 0, 0, 9, B.
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHex[(c >> shift) & 15];
        }
        out += u'>';
    });
    return out;
}

std::optional<songtidy::tags::Why> NameProblem(std::string_view name) {
    using songtidy::tags::Why;
    if (name.empty() || name == "." || name == "..")
        return Why::NotAName;
    if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return Why::SlashInName;
    // The limit counts bytes, not characters: 85 Chinese characters of three UTF-8 bytes make 255
    // and fit, 86 do not.
    if (name.size() > 255)
        return Why::NameTooLong;
    for (std::size_t i = 0; i < name.size();) {
        auto [c, length] = NextUtf8(name, i);
        if (length != 0 && IsActingCharacter(c))
            return Why::ControlInName;
        // A byte that is no UTF-8 is stepped over, not refused, so a name in GBK can pass. ASCII
        // controls between such bytes are still found.
        i += length == 0 ? 1 : length;
    }
    return std::nullopt;
}

std::optional<std::string> LocalFilePath(std::string_view uri) {
    constexpr std::string_view kScheme = "file://";
    // The first five bytes are as long as "file:", so the suffix test is here a full comparison
    // that ignores case.
    if (uri.size() < kScheme.size() || !EndsWithIgnoringCase(uri.substr(0, 5), "file:") ||
        uri.substr(5, 2) != "//")
        return std::nullopt;
    std::string_view rest = uri.substr(kScheme.size());
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    std::string_view host = rest.substr(0, slash);
    // The length test turns the suffix test into equality; without it "mylocalhost" would pass as
    // this machine.
    if (!host.empty() && !(host.size() == 9 && EndsWithIgnoringCase(host, "localhost")))
        return std::nullopt;
    std::string_view path = rest.substr(slash);
    // The query and fragment are cut before decoding, so an escaped "%3F" or "%23" stays part of
    // the file name.
    std::size_t end = path.find_first_of("?#");
    path = path.substr(0, end);
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        int hi = -1, lo = -1;
        // A "%" without two hex digits after it is kept as an ordinary character. With them, "%B8"
        // becomes 11 * 16 + 8 = 184, one byte. lo is read only when hi is valid.
        if (path[i] == '%' && i + 2 < path.size() && (hi = HexValue(path[i + 1])) >= 0 &&
            (lo = HexValue(path[i + 2])) >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

// Walks both names run by run, digits against digits and words against words, and answers at the
// first pair of runs that differs. NaturalKey must encode the same order, so a change to one needs
// the same change in the other.
bool NaturalLess(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && IsDigit(a[ei]))
                ++ei;
            while (ej < b.size() && IsDigit(b[ej]))
                ++ej;
            // By value: leading zeros aside, the longer run is the larger number.
            std::string_view x = a.substr(i, ei - i), y = b.substr(j, ej - j);
            while (x.size() > 1 && x[0] == '0')
                x.remove_prefix(1);
            while (y.size() > 1 && y[0] == '0')
                y.remove_prefix(1);
            // With leading zeros gone, more digits mean a larger number, so 10 comes after 9
            // without converting, and a run of any length cannot overflow.
            if (x.size() != y.size())
                return x.size() < y.size();
            if (x != y)
                return x < y;
            i = ei;
            j = ej;
            continue;
        }
        // If just one side stands at a digit, its word here is empty. The prefix test below then
        // finds the empty word shorter, so a number sorts before a word.
        std::size_t ei = i, ej = j;
        while (ei < a.size() && !IsDigit(a[ei]))
            ++ei;
        while (ej < b.size() && !IsDigit(b[ej]))
            ++ej;
        const std::string x = Lowered(a.substr(i, ei - i)), y = Lowered(b.substr(j, ej - j));
        if (x != y) {
            // The locale's order for the words between numbers; a word that is the start of
            // the other sorts first.
            if (y.compare(0, x.size(), x) == 0 || x.compare(0, y.size(), y) == 0)
                return x.size() < y.size();
            const int order = std::strcoll(x.c_str(), y.c_str());
            // The locale may rank two different words as equal; their bytes then decide, so
            // neither order is left open.
            return order != 0 ? order < 0 : x < y;
        }
        i = ei;
        j = ej;
    }
    // One name has ended with all runs equal so far, so the one with nothing left comes first.
    if ((a.size() - i) != (b.size() - j))
        return a.size() - i < b.size() - j;
    return a < b; // equal but for letter case or leading zeros: a fixed order all the same
}

std::string NaturalKey(std::string_view a) {
    // A number is its length and its digits (leading zeros aside), a word its locale key up to
    // a NUL (so a word sorts before the longer ones it starts); numbers come before words.
    std::string key;
    for (std::size_t i = 0; i < a.size();) {
        std::size_t end = i;
        if (IsDigit(a[i])) {
            while (end < a.size() && IsDigit(a[end]))
                ++end;
            std::string_view digits = a.substr(i, end - i);
            while (digits.size() > 1 && digits[0] == '0')
                digits.remove_prefix(1);
            key += '\x01';
            // The length goes in as four bytes, highest first, so a byte comparison sees it before
            // the digits: "2" has length 1 and sorts before "10" with length 2.
            for (int shift = 24; shift >= 0; shift -= 8)
                key += static_cast<char>((digits.size() >> shift) & 0xFF);
            key += digits;
        } else {
            while (end < a.size() && !IsDigit(a[end]))
                ++end;
            const std::string word = Lowered(a.substr(i, end - i));
            // The first strxfrm call only measures. The buffer gets one byte more for the NUL it
            // writes, and the resize to the returned length drops that NUL again.
            std::string collated(std::strxfrm(nullptr, word.c_str(), 0) + 1, '\0');
            collated.resize(std::strxfrm(collated.data(), word.c_str(), collated.size()));
            // Marker 2 is above the numbers' marker 1, which puts numbers before words where two
            // names part.
            key += '\x02';
            key += collated;
            key += '\0';
        }
        i = end;
    }
    return key;
}

void NaturalSort(std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    for (std::string& name : names) {
        std::string key = NaturalKey(name);
        keyed.emplace_back(std::move(key), std::move(name));
    }
    std::sort(keyed.begin(), keyed.end()); // equal keys: by the names' bytes, as NaturalLess
    // The strings were moved out above, so names holds no usable text until this loop has put each
    // one back.
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = std::move(keyed[i].second);
}

namespace {

// Sub-folders of a folder (real ones, not links to folders, so no loop is followed).
std::vector<std::string> SubFolders(const std::string& folder) {
    std::vector<std::string> out;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    // ListSongTree calls this only after ListSongFiles has read the same folder, so a failure here
    // just gives no sub-folders and is not reported.
    if (!dir)
        return out;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Looked at through the folder, not by the whole path: a folder whose path is past what
        // the system opens is still listed, and its listing then says why it cannot be read.
        struct stat st {};
        // The entry type spares a stat for most file systems; some answer DT_UNKNOWN, and only
        // then is the entry looked up. A link is DT_LNK, or is not followed by the lookup, so it
        // is left out either way.
        if (entry->d_type == DT_DIR ||
            (entry->d_type == DT_UNKNOWN &&
             ::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISDIR(st.st_mode)))
            out.push_back(folder + name + "/");
    }
    NaturalSort(out);
    return out;
}

} // namespace

std::vector<std::pair<std::string, int>> ListSongTree(const std::string& folder, bool recursive,
                                                      std::vector<std::string>& paths) {
    std::vector<std::pair<std::string, int>> failures;
    std::vector<std::string> folders{folder};
    while (!folders.empty()) {
        // A copy, not a reference, because the erase on the next line destroys the element.
        const std::string next = folders.front();
        folders.erase(folders.begin());
        std::vector<std::string> names;
        if (!ListSongFiles(next, names)) {
            // A folder that cannot be read adds no songs, its sub-folders are not visited, and the
            // walk goes on with the next one.
            failures.emplace_back(next, errno);
            continue;
        }
        for (const std::string& name : names)
            paths.push_back(next + name);
        if (recursive) {
            std::vector<std::string> below = SubFolders(next);
            // Put at the front, the sub-folders come before the waiting siblings: with b/ waiting,
            // a/ holding x/ and y/ leaves a/x/, a/y/, b/. Appending them would walk level by level
            // instead.
            folders.insert(folders.begin(), below.begin(), below.end());
        }
    }
    return failures;
}

// Does the cleaning of ListSongFiles without listing; a folder that cannot be opened is passed
// over without an error.
void RemoveStaleSaveFiles(const std::string& folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir.get()))
        if (songtidy::io::IsSaveFileName(entry->d_name))
            songtidy::io::RemoveStaleSaveFile(folder + entry->d_name);
}

bool ListSongFiles(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir)
        return false;
    // One group for each format, in the registry's order.
    const std::span<const songtidy::tags::FormatInfo> formats = songtidy::tags::SongFormats();
    std::vector<std::vector<std::string>> groups(formats.size());
    for (;;) {
        // readdir answers null both at the end and on an error, and only errno tells them apart.
        // It is cleared before each call because the work on the previous entry may have set it.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr)
            break;
        std::string_view name = entry->d_name;
        const songtidy::tags::Format format = songtidy::tags::FormatOfName(name);
        if (format == songtidy::tags::Format::Unknown) {
            if (songtidy::io::IsSaveFileName(name))
                songtidy::io::RemoveStaleSaveFile(folder + std::string(name));
            continue;
        }
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st {};
            // The flag 0 follows links, so a link to a regular file is listed, while a dangling
            // one fails the call and is left out.
            regular =
                ::fstatat(::dirfd(dir.get()), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        // A format the registry lists once per extension (.aiff, .aif) takes a name once.
        for (std::size_t g = 0; regular && g < formats.size(); ++g)
            if (formats[g].format == format) {
                // The name is copied because the next readdir may overwrite the entry it points
                // into.
                groups[g].emplace_back(name);
                break;
            }
    }
    // Nothing may run between the loop's end and this test that could change errno. On an error
    // names stays empty, as the groups are only added below.
    if (errno != 0)
        return false;
    for (std::vector<std::string>& group : groups) {
        // Each group is sorted by itself, so the order of formats outranks the order of names.
        NaturalSort(group);
        names.insert(names.end(), std::make_move_iterator(group.begin()),
                     std::make_move_iterator(group.end()));
    }
    return true;
}

std::optional<std::string> PathAfterMove(std::string_view path, std::string_view from,
                                         std::string_view to) {
    if (path == from)
        return std::string(to);
    // The "/" after the prefix keeps neighbours apart: a move of /a/b to /n turns /a/b/x into /n/x
    // but leaves /a/bc/x alone. Hence from must come without a trailing "/", or nothing under it
    // would match.
    if (path.size() > from.size() && path.starts_with(from) && path[from.size()] == '/')
        return std::string(to) + std::string(path.substr(from.size()));
    return std::nullopt;
}

} // namespace core
