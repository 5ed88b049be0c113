#pragma once

// Byte strings of the ID3v1 trailer are text in one code page (GB18030 unless the settings name
// another); the window works in UTF-16. This converts between the two.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace core {

class CodePage {
public:
    // An encoding name iconv knows ("GB18030", "WINDOWS-1252", ...). Unknown names fall back to
    // GB18030, answered by name().
    explicit CodePage(std::string name = "GB18030");
    ~CodePage();
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    const std::string& name() const { return name_; }

    // Bytes to text; a byte sequence the code page does not define becomes U+FFFD.
    std::u16string Decode(std::string_view bytes) const;
    // Bytes to text, or nothing when a byte sequence is not text in this code page.
    std::optional<std::u16string> DecodeStrict(std::string_view bytes) const;
    // Text to bytes; a character the code page cannot hold becomes "?".
    std::string Encode(std::u16string_view text) const;
    // At most `limit` bytes of `bytes`, never ending inside a multi-byte character.
    std::string CutToLimit(std::string_view bytes, std::size_t limit) const;

private:
    struct Handles;
    std::string name_;
    std::unique_ptr<Handles> handles_;
};

} // namespace core
