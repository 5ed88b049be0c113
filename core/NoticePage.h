#pragma once

// The notice page: its body as the plain text a browser shows, and what its lines mean.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The charset a response names: the Content-Type header's charset, else a <meta charset> or
// http-equiv Content-Type in the page, else GBK.
std::string PageCharset(std::string_view contentType, std::string_view body);

// The body of an HTML page as plain text: block elements and <br> end lines, tags, comments,
// scripts and styles go, runs of white space become one blank, character references are
// decoded. Lines are separated by "\n" and carry no blanks at their ends. Linear in the page's
// length, whatever the page holds.
std::u16string HtmlToText(std::u16string_view html);

// The text's lines, as a multi-line edit holds them: split at line breaks, a final line break
// ending the last line rather than starting an empty one.
std::vector<std::u16string> SplitLines(std::u16string_view text);

// The first `maxLines` lines of the text, each cut to `maxLength` units, joined by "\n": what
// the window keeps of a page. A page of one endless line, or of a million lines, costs nothing
// to lay out then.
std::u16string BoundedLines(std::u16string_view text, std::size_t maxLines, std::size_t maxLength);

// Line 0: the notice text before the first "@" and the link after it; without "@" the text
// is empty and the link is the whole line.
struct Notice {
    std::u16string text;
    std::u16string link;
};
Notice ParseNoticeLine(std::u16string_view line0);

// The newest build named by line 2 when the page has one and it is a whole number.
std::optional<int> NewestBuild(const std::vector<std::u16string>& lines);

} // namespace core
