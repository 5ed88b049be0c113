#include "CodePage.h"

#include <cerrno>
#include <iconv.h>
#include <vector>

namespace core {

namespace {
const iconv_t kNoHandle = reinterpret_cast<iconv_t>(-1);
}

struct CodePage::Handles {
    iconv_t decode = kNoHandle;
    iconv_t encode = kNoHandle;
    ~Handles() {
        if (decode != kNoHandle)
            iconv_close(decode);
        if (encode != kNoHandle)
            iconv_close(encode);
    }
};

CodePage::CodePage(std::string name) : name_(std::move(name)), handles_(new Handles) {
    handles_->decode = iconv_open("UTF-16LE", name_.c_str());
    handles_->encode = iconv_open(name_.c_str(), "UTF-16LE");
    if (handles_->decode == kNoHandle || handles_->encode == kNoHandle) {
        handles_ = std::make_unique<Handles>();
        name_ = "GB18030";
        handles_->decode = iconv_open("UTF-16LE", name_.c_str());
        handles_->encode = iconv_open(name_.c_str(), "UTF-16LE");
    }
}

CodePage::~CodePage() = default;

namespace {

// Runs one conversion; `onInvalid` is called with the input position of a sequence the
// converter refuses and answers how many input bytes to skip after writing its replacement.
template <class OnInvalid>
std::string Convert(iconv_t cd, std::string_view input, OnInvalid onInvalid) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    std::vector<char> buffer(input.size() * 4 + 16);
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    while (inLeft > 0) {
        char* dst = buffer.data();
        std::size_t dstLeft = buffer.size();
        std::size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        out.append(buffer.data(), buffer.size() - dstLeft);
        if (rc != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (cut off at the end): replace and step over.
        std::size_t skip = onInvalid(out, in, inLeft);
        in += skip;
        inLeft -= skip;
    }
    char* dst = buffer.data();
    std::size_t dstLeft = buffer.size();
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer.data(), buffer.size() - dstLeft);
    return out;
}

} // namespace

namespace {

std::u16string FromUtf16Le(const std::string& utf16) {
    std::u16string text(utf16.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(utf16[2 * i]) |
                                        (static_cast<unsigned char>(utf16[2 * i + 1]) << 8));
    return text;
}

} // namespace

std::u16string CodePage::Decode(std::string_view bytes) const {
    return FromUtf16Le(
        Convert(handles_->decode, bytes, [](std::string& out, const char*, std::size_t) {
            out.append("\xFD\xFF", 2); // U+FFFD
            return std::size_t{1};
        }));
}

std::optional<std::u16string> CodePage::DecodeStrict(std::string_view bytes) const {
    bool valid = true;
    std::string utf16 =
        Convert(handles_->decode, bytes, [&valid](std::string&, const char*, std::size_t left) {
            valid = false;
            return left; // the rest does not matter
        });
    if (!valid)
        return std::nullopt;
    return FromUtf16Le(utf16);
}

std::string CodePage::Encode(std::u16string_view text) const {
    std::string utf16;
    utf16.reserve(text.size() * 2);
    for (char16_t c : text) {
        utf16.push_back(static_cast<char>(c & 0xFF));
        utf16.push_back(static_cast<char>(c >> 8));
    }
    return Convert(handles_->encode, utf16, [](std::string& out, const char* at, std::size_t left) {
        out.push_back('?');
        // Step over the whole character: both halves of a surrogate pair.
        auto high = static_cast<unsigned char>(at[1]);
        return std::size_t{left >= 4 && high >= 0xD8 && high < 0xDC ? 4u : 2u};
    });
}

std::string CodePage::CutToLimit(std::string_view bytes, std::size_t limit) const {
    if (bytes.size() <= limit)
        return std::string(bytes);
    // Convert character by character: the cut goes after the last character that still fits.
    iconv(handles_->decode, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::size_t fits = 0;
    char unit[8];
    while (inLeft > 0) {
        // Room for one UTF-16 unit, then for a pair: exactly one character per step.
        const char* before = in;
        std::size_t rc = 0;
        for (std::size_t room : {2u, 4u}) {
            char* dst = unit;
            std::size_t dstLeft = room;
            rc = iconv(handles_->decode, &in, &inLeft, &dst, &dstLeft);
            if (in != before || rc != static_cast<std::size_t>(-1) || errno != E2BIG)
                break;
        }
        std::size_t used = static_cast<std::size_t>(in - before);
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG && used == 0) {
            // A byte the code page does not define counts as one character of its own.
            ++in;
            --inLeft;
            used = 1;
        }
        if (used == 0)
            break;
        std::size_t end = static_cast<std::size_t>(in - bytes.data());
        if (end > limit)
            break;
        fits = end;
    }
    return std::string(bytes.substr(0, fits));
}

} // namespace core
