/*
 * Turns a fetched notice page into plain text and reads values out of its lines. PageCharset names
 * the encoding from the raw bytes; HtmlToText works on UTF-16, so the page has to be decoded
 * between the two. The remaining functions cut text into lines, bound its size, or read a notice
 * or a build number from a line. Nothing is kept between calls, and malformed input gives a
 * fallback or an empty result instead of an error.
 */
#include "NoticePage.h"

#include "IniFile.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace core {

namespace {

std::string Lowered(std::string_view s) {
    std::string out(s);
    // std::tolower is undefined for negative values, hence the cast to unsigned char first.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The value after "charset=" in `text`, up to a quote, blank, ";" or ">".
std::string CharsetIn(std::string_view lowered) {
    // The search is for lower-case letters only, so callers pass text through Lowered first.
    std::size_t at = lowered.find("charset=");
    if (at == std::string_view::npos)
        return {};
    // Steps over the eight characters of "charset=", then over an opening quote or blanks:
    // charset="utf-8"> yields utf-8, as the scan stops at the closing quote.
    at += 8;
    while (at < lowered.size() && (lowered[at] == '"' || lowered[at] == '\'' || lowered[at] == ' '))
        ++at;
    std::size_t end = at;
    while (end < lowered.size() &&
           std::string_view("\"' ;>/\r\n\t").find(lowered[end]) == std::string_view::npos)
        ++end;
    return std::string(lowered.substr(at, end - at));
}

// The no-break space is left out, so one written as &nbsp; stays in the text and is not folded
// away.
bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f';
}

char16_t LowerAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

std::string AsciiLower(std::u16string_view s) {
    std::string out;
    // One char comes out for each unit, so positions in the result match those in the input. A
    // unit outside ASCII becomes '?', which can't match part of a tag name.
    for (char16_t c : s)
        out += c < 128 ? static_cast<char>(LowerAscii(c)) : '?';
    return out;
}

bool IsBlockTag(const std::string& name) {
    static const char* const blocks[] = {
        "address", "article", "aside", "blockquote", "center",  "dd",     "div",     "dl",
        "dt",      "footer",  "form",  "h1",         "h2",      "h3",     "h4",      "h5",
        "h6",      "header",  "hr",    "li",         "main",    "nav",    "ol",      "p",
        "pre",     "section", "table", "tbody",      "td",      "th",     "thead",   "tr",
        "ul",      "title",   "body",  "html",       "caption", "figure", "fieldset"};
    return std::find(std::begin(blocks), std::end(blocks), name) != std::end(blocks);
}

void AppendCodePoint(std::u16string& out, char32_t c) {
    // Zero, surrogate halves and values past the Unicode range can't stand as characters, so a
    // replacement character takes their place.
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
        out += u'\uFFFD';
    } else if (c >= 0x10000) {
        // Splits into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give
        // 0xD83D and whose low ten bits 0x200 give 0xDE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

// Decodes the reference starting at text[i] == '&'; answers how many units it used (0: none).
std::size_t DecodeReference(std::u16string_view text, std::size_t i, std::u16string& out) {
    // A reference is short: looking further for its ";" would make a page of "&" quadratic.
    std::size_t semi = text.substr(i, 13).find(u';');
    if (semi == std::u16string_view::npos)
        return 0;
    // The find ran on a piece starting at i; this makes the position one in the whole text. With
    // 13 units searched, at most 11 can stand between "&" and ";".
    semi += i;
    std::u16string_view name = text.substr(i + 1, semi - i - 1);
    if (!name.empty() && name[0] == u'#') {
        char32_t value = 0;
        bool hex = name.size() > 1 && LowerAscii(name[1]) == u'x';
        std::u16string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty())
            return 0;
        for (char16_t d : digits) {
            int v = d >= u'0' && d <= u'9' ? d - u'0'
                    : hex && LowerAscii(d) >= u'a' && LowerAscii(d) <= u'f'
                        ? LowerAscii(d) - u'a' + 10
                        : -1;
            if (v < 0)
                return 0;
            value = value * (hex ? 16 : 10) + static_cast<char32_t>(v);
            // Holding the value just past the limit keeps a long run of digits from wrapping round
            // to a valid character; AppendCodePoint then writes the replacement character.
            if (value > 0x10FFFF)
                value = 0x110000;
        }
        AppendCodePoint(out, value);
        // Counts the "&" and the ";" too: "&#65;" at position 0 has its ";" at 4 and uses 5 units.
        return semi - i + 1;
    }
    static const struct {
        const char16_t* name;
        char16_t value;
    } named[] = {{u"amp", u'&'},       {u"lt", u'<'},       {u"gt", u'>'},
                 {u"quot", u'"'},      {u"apos", u'\''},    {u"nbsp", u'\u00A0'},
                 {u"copy", u'\u00A9'}, {u"reg", u'\u00AE'}, {u"middot", u'\u00B7'}};
    // Names match by exact case. An unknown one adds nothing to the output and returns 0, so the
    // caller keeps the "&" as plain text.
    for (const auto& n : named) {
        if (name == n.name) {
            out += n.value;
            return semi - i + 1;
        }
    }
    return 0;
}

// Where "</name" (any letter case) starts at or after `from`, or the end of the page.
std::size_t FindClosingTag(std::u16string_view html, std::size_t from, const std::string& name) {
    for (std::size_t at = html.find(u"</", from); at != std::u16string_view::npos;
         at = html.find(u"</", at + 2)) {
        // Too few units are left for the name, and a later match would have fewer still; the check
        // also keeps the comparison below inside the page.
        if (html.size() - at - 2 < name.size())
            break;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k)
            same = LowerAscii(html[at + 2 + k]) == static_cast<char16_t>(name[k]);
        if (same)
            return at;
    }
    return html.size();
}

} // namespace

// The Content-Type header wins over the page's own <meta> tags, and GBK is the answer when neither
// names a charset. Names found come back in lower case.
std::string PageCharset(std::string_view contentType, std::string_view body) {
    std::string fromHeader = CharsetIn(Lowered(contentType));
    if (!fromHeader.empty())
        return fromHeader;
    // A page names its charset near its start.
    std::string head = Lowered(body.substr(0, 2048));
    std::size_t meta = head.find("<meta");
    while (meta != std::string::npos) {
        std::size_t end = head.find('>', meta);
        // A tag cut off by the 2048-byte limit has no ">" and is searched to the end of the piece.
        std::string charset = CharsetIn(std::string_view(head).substr(
            meta, end == std::string::npos ? std::string::npos : end - meta + 1));
        if (!charset.empty())
            return charset;
        meta = head.find("<meta", meta + 5);
    }
    return "GBK";
}

// Walks the page once. Blanks are not written when met but remembered in pendingSpace and written
// before the next visible character, so a run of them becomes one space and none is left at the
// start or end of a line.
std::u16string HtmlToText(std::u16string_view html) {
    std::u16string out;
    bool pendingSpace = false;
    auto lineBreak = [&] {
        while (!out.empty() && out.back() == u' ')
            out.pop_back();
        out += u'\n';
        pendingSpace = false;
    };
    // Breaks only when the current line holds text, so "<p>a</p><p>b</p>" gives two lines with no
    // empty one between, while each <br> calls lineBreak directly and "a<br><br>b" keeps its empty
    // line.
    auto blockBoundary = [&] {
        if (!out.empty() && out.back() != u'\n')
            lineBreak();
    };
    bool inBody = AsciiLower(html).find("<body") == std::string::npos; // no <body>: all of it
    std::size_t i = 0;
    while (i < html.size()) {
        char16_t c = html[i];
        // A "<" before anything else, as in "a < b", is ordinary text. The test against 128 keeps
        // std::isalpha within the range it is defined for.
        const bool tagStart =
            c == u'<' && i + 1 < html.size() &&
            (std::isalpha(html[i + 1] < 128 ? static_cast<int>(html[i + 1]) : 0) ||
             html[i + 1] == u'/' || html[i + 1] == u'!');
        if (tagStart) {
            // Comments come before the search for ">", since they may hold a ">" of their own. One
            // that is never closed takes the rest of the page.
            if (html.substr(i, 4) == u"<!--") {
                std::size_t end = html.find(u"-->", i + 4);
                i = end == std::u16string_view::npos ? html.size() : end + 3;
                continue;
            }
            std::size_t end = html.find(u'>', i);
            // A tag that never ends stops the walk; the text gathered so far is still trimmed and
            // returned.
            if (end == std::u16string_view::npos)
                break;
            std::string tag = AsciiLower(html.substr(i + 1, end - i - 1));
            bool closing = !tag.empty() && tag[0] == '/';
            // The slash is skipped, so "</p>" and "<p>" give the same name and both end a line.
            std::size_t nameStart = closing ? 1 : 0;
            std::size_t nameEnd = nameStart;
            while (nameEnd < tag.size() && std::isalnum(static_cast<unsigned char>(tag[nameEnd])))
                ++nameEnd;
            std::string name = tag.substr(nameStart, nameEnd - nameStart);
            i = end + 1;
            if (!closing && (name == "script" || name == "style" || name == "head")) {
                // What these elements hold is not page text, and a script may contain "<". The
                // walk resumes at the closing tag itself, which the next round reads like any
                // other tag.
                i = FindClosingTag(html, i, name);
                continue;
            }
            if (name == "body") {
                inBody = !closing;
                continue;
            }
            if (!inBody)
                continue;
            if (name == "br")
                lineBreak();
            else if (IsBlockTag(name))
                blockBoundary();
            continue;
        }
        if (!inBody) {
            ++i;
            continue;
        }
        std::u16string decoded;
        std::size_t used = c == u'&' ? DecodeReference(html, i, decoded) : 0;
        // Not a reference, or one that can't be decoded: the unit is copied as it stands, so a
        // bare "&" survives.
        if (used == 0) {
            decoded.assign(1, c);
            used = 1;
        }
        i += used;
        // White space, written out or as a reference, folds like any other.
        if (decoded.size() == 1 && IsSpace(decoded[0])) {
            // A blank at the start of the text or just after a line break is dropped.
            pendingSpace = !out.empty() && out.back() != u'\n';
            continue;
        }
        if (pendingSpace) {
            out += u' ';
            pendingSpace = false;
        }
        out += decoded;
    }
    // Only the end is trimmed; empty lines made by a leading <br> stay and count for code that
    // picks lines by position.
    while (!out.empty() && (out.back() == u' ' || out.back() == u'\n'))
        out.pop_back();
    return out;
}

// "\r\n", "\r" and "\n" each end one line. Empty lines are kept, but a final line break adds none:
// "a\r\n\r\nb\n" gives "a", "" and "b".
std::vector<std::u16string> SplitLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    std::u16string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            lines.push_back(std::move(line));
            // A moved-from string has no guaranteed content, so it is emptied before the next line
            // is gathered.
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}

// Lengths count UTF-16 units, not characters. Line breaks come out as a single "\n" and don't
// count towards maxLength.
std::u16string BoundedLines(std::u16string_view text, std::size_t maxLines, std::size_t maxLength) {
    std::u16string out;
    std::size_t lines = 0;
    std::size_t i = 0;
    while (i < text.size() && lines < maxLines) {
        std::size_t end = text.find_first_of(u"\r\n", i);
        if (end == std::u16string_view::npos)
            end = text.size();
        std::u16string_view line = text.substr(i, end - i).substr(0, maxLength);
        // Never half a surrogate pair at the cut.
        if (!line.empty() && line.size() == maxLength && line.back() >= 0xD800 &&
            line.back() < 0xDC00)
            line.remove_suffix(1);
        if (lines > 0)
            out += u'\n';
        out += line;
        ++lines;
        // Moves to the end of the full line, so the part cut off by maxLength is skipped and does
        // not become a line of its own.
        i = end;
        if (i < text.size() && text[i] == u'\r')
            ++i;
        if (i < text.size() && text[i] == u'\n')
            ++i;
    }
    return out;
}

// Splits at the first "@", so later ones stay in the second part. Without an "@" the whole line is
// the second part and the first is empty.
Notice ParseNoticeLine(std::u16string_view line0) {
    std::size_t at = line0.find(u'@');
    if (at == std::u16string_view::npos)
        return {u"", std::u16string(line0)};
    return {std::u16string(line0.substr(0, at)), std::u16string(line0.substr(at + 1))};
}

// Reads the number from the third line, empty lines counted; fewer than three lines give no value.
std::optional<int> NewestBuild(const std::vector<std::u16string>& lines) {
    if (lines.size() < 3)
        return std::nullopt;
    std::string ascii;
    for (char16_t c : lines[2]) {
        // Checked before narrowing, which would drop the upper byte: U+0131 would turn into 0x31,
        // the digit "1".
        if (c > 127)
            return std::nullopt;
        ascii += static_cast<char>(c);
    }
    return ParseInteger(ascii);
}

} // namespace core
