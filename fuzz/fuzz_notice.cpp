// Arbitrary bytes as a notice page from the network: the charset lookup, the decoding, the
// HTML-to-text conversion and the reading of the lines must always end cleanly.

#include "CodePage.h"
#include "NoticePage.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first line stands in for the Content-Type header, the rest is the body.
    const std::size_t split = bytes.find('\n');
    const std::string_view header = split == std::string_view::npos ? "" : bytes.substr(0, split);
    const std::string_view body = split == std::string_view::npos ? bytes : bytes.substr(split + 1);
    const core::CodePage charset(core::PageCharset(header, body));
    const std::u16string text = core::HtmlToText(charset.Decode(body));
    for (char16_t c : text)
        if (c == u'\r')
            std::abort(); // lines end in "\n" only
    const std::vector<std::u16string> lines = core::SplitLines(text);
    if (!lines.empty()) {
        const core::Notice notice = core::ParseNoticeLine(lines[0]);
        if (notice.text.size() + notice.link.size() > lines[0].size())
            std::abort();
    }
    core::NewestBuild(lines);
    return 0;
}
