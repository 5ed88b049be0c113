#include "TextEncoding.h"

#include "CodePage.h"
#include "Utf.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>

namespace core {

namespace {

using songtidy::utf::ForEachCodePoint;

struct HanScore {
    char32_t c;
    std::uint8_t simplified, traditional; // -10 log10 of the share of text; 255: not seen
};

constexpr HanScore kHan[] = {
#include "HanziFrequency.inc"
};

// Scores, in log10 of likelihood, of one character of each kind. They were set on the corpora
// the tests use (Western words of three languages, Chinese phrases in both scripts) and only
// their order matters much: a Western accented letter inside a Latin word is far likelier than
// any character of a garbled reading.
constexpr double kLetterInWord = -1.5;   // "ü" in "Müller"
constexpr double kLetterAlone = -2.5;    // "à" as a word
constexpr double kLetterInRun = -4.0;    // "Ô" in "ÔÂÁÁ"
constexpr double kPunctAlone = -3.0;     // "’", "«", "°" between ASCII
constexpr double kPunctInRun = -4.5;     // "¶" in "ÀÖ¶Ó"
constexpr double kOtherSymbol = -5.5;    // "²", "¼", "¤"
constexpr double kUndefined = -8.0;      // a byte Windows-1252 leaves undefined
constexpr double kRareHan = -8.0;        // a Chinese character not in the table
constexpr double kHanByLatin = -1.0;     // each Latin letter glued to a Chinese character
constexpr double kCjkPunct = -3.0;       // "　", "，", "《", "·"
constexpr double kKana = -4.5;           // Japanese titles do reach Chinese collections
constexpr double kOtherCharacter = -6.0; // Greek, Cyrillic, box drawing, pinyin letters...
constexpr double kNameMatch = 1.0;       // each Chinese character the UTF-8 file name shares
constexpr double kSupportWeight = 0.5;   // the other tag and a non-UTF-8 name count half
constexpr double kSupportFails = -3.0;   // a supporting text that does not read at all

// How far a conversion must beat the stored reading, and the next conversion, to be shown.
constexpr double kSureLead = 3.0;
constexpr double kSureAlternative = 1.0;
// A conversion this near the stored reading makes the guess unsure instead of "as stored".
constexpr double kUnsureLead = -1.0;

constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool AsciiLetter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Letters Western words written in Windows-1252 hold.
bool WesternLetter(char32_t c) {
    return (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7) || c == 0x160 || c == 0x161 ||
           c == 0x152 || c == 0x153 || c == 0x17D || c == 0x17E || c == 0x178;
}

// Punctuation Western texts use.
bool WesternPunct(char32_t c) {
    switch (c) {
    case 0x2018:
    case 0x2019:
    case 0x201C:
    case 0x201D:
    case 0x2013:
    case 0x2014:
    case 0x2026:
    case 0xAB:
    case 0xBB:
    case 0xB0:
    case 0xA9:
    case 0xAE:
    case 0x2122:
    case 0xB7:
    case 0xBF:
    case 0xA1:
    case 0x2022:
    case 0x20AC:
    case 0xA3:
    case 0xB4:
    case 0x2039:
    case 0x203A:
        return true;
    default:
        return false;
    }
}

bool Han(char32_t c) {
    return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x3FFFF);
}

double HanLikelihood(char32_t c, TextEncoding encoding) {
    const HanScore* end = std::end(kHan);
    const HanScore* at = std::lower_bound(std::begin(kHan), end, c,
                                          [](const HanScore& h, char32_t v) { return h.c < v; });
    if (at == end || at->c != c)
        return kRareHan;
    // GBK holds Traditional characters too (mainland releases of Hong Kong singers), a little
    // less likely than Simplified ones; Big5 holds Traditional only.
    int score = 255;
    switch (encoding) {
    case TextEncoding::Gbk:
        score = std::min<int>(at->simplified, at->traditional + 3);
        break;
    case TextEncoding::Big5:
        score = at->traditional;
        break;
    default:
        score = std::min(at->simplified, at->traditional);
        break;
    }
    return score == 255 ? kRareHan : -score / 10.0;
}

// A Western letter or punctuation mark by what surrounds it.
// ASCII signs Western words never touch, but that Big5 uses as the second byte of a character.
bool OddSign(char32_t c) {
    return c == '@' || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

double WesternLikelihood(char32_t c, char32_t before, char32_t after) {
    const bool highBefore = before >= 0x80 || OddSign(before);
    const bool highAfter = after >= 0x80 || OddSign(after);
    if (WesternLetter(c)) {
        // Western words seldom put two accented letters side by side, nor a capital one after
        // a small letter; GBK and Big5 bytes read as Windows-1252 do both all the time.
        const bool capital = c < 0xDF || c == 0x160 || c == 0x152 || c == 0x17D || c == 0x178;
        if (highBefore || highAfter || (capital && before >= 'a' && before <= 'z'))
            return kLetterInRun;
        return AsciiLetter(before) || AsciiLetter(after) ? kLetterInWord : kLetterAlone;
    }
    if (WesternPunct(c)) {
        // Quotes and the apostrophe touch letters; other signs stand apart from words.
        const bool quote = c == 0x2018 || c == 0x2019 || c == 0x201C || c == 0x201D || c == 0xAB ||
                           c == 0xBB || c == 0x2039 || c == 0x203A || c == 0xBF || c == 0xA1;
        const bool glued = !quote && (AsciiLetter(before) || AsciiLetter(after));
        return highBefore || highAfter || glued ? kPunctInRun : kPunctAlone;
    }
    return kOtherSymbol;
}

double StoredLikelihood(std::string_view bytes) {
    std::u32string text;
    text.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        text.push_back(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b);
    }
    double sum = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c < 0x80)
            continue;
        if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) {
            sum += kUndefined;
            continue;
        }
        sum += WesternLikelihood(c, i > 0 ? text[i - 1] : 0, i + 1 < text.size() ? text[i + 1] : 0);
    }
    return sum;
}

double ConvertedLikelihood(std::u16string_view decoded, TextEncoding encoding,
                           const std::set<char32_t>& nameHan, std::set<char32_t>& matched) {
    std::u32string text;
    ForEachCodePoint(decoded, [&text](char32_t c) { text.push_back(c); });
    double sum = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c < 0x80)
            continue;
        const char32_t before = i > 0 ? text[i - 1] : 0;
        const char32_t after = i + 1 < text.size() ? text[i + 1] : 0;
        if (Han(c)) {
            sum += HanLikelihood(c, encoding);
            sum += kHanByLatin * (AsciiLetter(before) + AsciiLetter(after));
            if (nameHan.count(c))
                matched.insert(c);
        } else if (encoding == TextEncoding::Utf8 && (WesternLetter(c) || WesternPunct(c))) {
            sum += WesternLikelihood(c, before, after);
        } else if ((c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF) || c == 0xB7 ||
                   (c >= 0x2010 && c <= 0x2026)) {
            sum += kCjkPunct;
        } else if (c >= 0x3040 && c <= 0x30FF) {
            sum += kKana;
        } else {
            sum += kOtherCharacter;
        }
    }
    return sum;
}

bool HasHighByte(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

constexpr TextEncoding kReadings[] = {TextEncoding::AsStored, TextEncoding::Utf8, TextEncoding::Gbk,
                                      TextEncoding::Big5};

std::size_t ReadingIndex(TextEncoding encoding) {
    return static_cast<std::size_t>(
        std::find(std::begin(kReadings), std::end(kReadings), encoding) - std::begin(kReadings));
}

// Bytes whose Windows-1252 reading is Western words: each character outside ASCII at least as
// likely as an accented letter standing alone. Random high bytes read as runs of signs and
// capitals, far below that.
bool ReadsAsWesternWords(std::string_view bytes) {
    const auto high = static_cast<double>(std::count_if(
        bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
    return high > 0 && StoredLikelihood(bytes) >= kLetterAlone * high;
}

// A name's runs: valid UTF-8 holding characters outside ASCII, or other bytes; ASCII goes with
// the run before it.
struct NameRun {
    std::string_view bytes;
    bool utf8 = false;
};

std::vector<NameRun> NameRuns(std::string_view name) {
    std::vector<NameRun> runs;
    for (std::size_t i = 0; i < name.size();) {
        std::size_t length = 1;
        bool utf8 = false;
        if (static_cast<unsigned char>(name[i]) >= 0x80) {
            const std::size_t n = songtidy::utf::NextUtf8(name, i).second;
            length = std::max<std::size_t>(n, 1);
            // A pair that touches other high bytes is more likely a GBK or Big5 character
            // whose bytes happen to be valid UTF-8 ("\xC3\xAB" is 毛 in GBK, ë in UTF-8).
            const bool touches =
                (!runs.empty() && !runs.back().utf8 &&
                 static_cast<unsigned char>(runs.back().bytes.back()) >= 0x80) ||
                (i + n < name.size() && static_cast<unsigned char>(name[i + n]) >= 0x80 &&
                 songtidy::utf::NextUtf8(name, i + n).second == 0);
            utf8 = n > 2 || (n == 2 && !touches);
        }
        const bool ascii = static_cast<unsigned char>(name[i]) < 0x80;
        if (!runs.empty() && (ascii || runs.back().utf8 == utf8)) {
            NameRun& last = runs.back();
            last.bytes = name.substr(static_cast<std::size_t>(last.bytes.data() - name.data()),
                                     last.bytes.size() + length);
        } else {
            runs.push_back({name.substr(i, length), utf8});
        }
        i += length;
    }
    return runs;
}

} // namespace

std::string_view EncodingName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8:
        return "UTF-8";
    case TextEncoding::Gbk:
        return "GBK";
    case TextEncoding::Big5:
        return "Big5";
    default:
        return "Windows-1252";
    }
}

std::optional<TextEncoding> EncodingByName(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "cp1252" || lower == "windows-1252" || lower == "latin1")
        return TextEncoding::AsStored;
    if (lower == "utf8" || lower == "utf-8")
        return TextEncoding::Utf8;
    if (lower == "gbk" || lower == "gb18030" || lower == "cp936")
        return TextEncoding::Gbk;
    if (lower == "big5" || lower == "cp950")
        return TextEncoding::Big5;
    return std::nullopt;
}

std::optional<std::u16string> DecodeAs(TextEncoding encoding, std::string_view bytes) {
    switch (encoding) {
    case TextEncoding::Utf8:
        if (!songtidy::utf::IsValidUtf8(bytes))
            return std::nullopt;
        return songtidy::utf::FromUtf8(bytes);
    case TextEncoding::Gbk: {
        thread_local const CodePage gbk("GB18030");
        return gbk.DecodeStrict(bytes);
    }
    case TextEncoding::Big5: {
        thread_local const CodePage big5("CP950");
        return big5.DecodeStrict(bytes);
    }
    default: {
        std::u16string text;
        text.reserve(bytes.size());
        for (char ch : bytes) {
            const auto b = static_cast<unsigned char>(ch);
            text.push_back(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b);
        }
        return text;
    }
    }
}

std::optional<std::string> LatinBytesOf(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    bool high = false;
    for (char16_t c : text) {
        if (c >= 0x100) {
            const char16_t* end = std::end(kCp1252High);
            const char16_t* at = std::find(std::begin(kCp1252High), end, c);
            if (at == end)
                return std::nullopt;
            c = static_cast<char16_t>(0x80 + (at - std::begin(kCp1252High)));
        }
        high = high || c >= 0x80;
        bytes.push_back(static_cast<char>(c));
    }
    if (!high)
        return std::nullopt;
    return bytes;
}

std::vector<std::optional<double>> EncodingScores(const TextEvidence& evidence) {
    std::set<char32_t> nameHan;
    std::vector<std::string_view> supporting = evidence.supporting;
    if (songtidy::utf::IsValidUtf8(evidence.fileName)) {
        ForEachCodePoint(songtidy::utf::FromUtf8(evidence.fileName), [&nameHan](char32_t c) {
            if (Han(c))
                nameHan.insert(c);
        });
    } else {
        supporting.push_back(evidence.fileName);
    }
    std::vector<std::optional<double>> scores;
    for (TextEncoding reading : kReadings) {
        double sum = 0;
        bool readable = true;
        std::set<char32_t> matched;
        auto score = [&](std::string_view bytes) -> std::optional<double> {
            if (!HasHighByte(bytes))
                return 0.0;
            if (reading == TextEncoding::AsStored)
                return StoredLikelihood(bytes);
            const std::optional<std::u16string> text = DecodeAs(reading, bytes);
            if (!text)
                return std::nullopt;
            return ConvertedLikelihood(*text, reading, nameHan, matched);
        };
        for (std::string_view text : evidence.texts) {
            const std::optional<double> s = score(text);
            readable = readable && s.has_value();
            sum += s.value_or(0);
        }
        for (std::string_view text : supporting)
            sum += kSupportWeight * score(text).value_or(kSupportFails);
        sum += kNameMatch * static_cast<double>(std::min<std::size_t>(matched.size(), 6));
        scores.push_back(readable ? std::optional<double>(sum) : std::nullopt);
    }
    return scores;
}

std::optional<NameReading> ReadName(std::string_view name) {
    if (songtidy::utf::IsValidUtf8(name))
        return NameReading{songtidy::utf::FromUtf8(name), TextEncoding::Utf8, false};
    const std::vector<std::optional<double>> scores = EncodingScores({{name}, {}, {}});
    double best = *scores[0];
    for (const std::optional<double>& score : scores)
        best = std::max(best, score.value_or(best));
    // Read as runs of UTF-8 beside other bytes, where it has such runs: only when that reads
    // clearly better than the whole name in any one encoding, as a GBK name whose pairs happen
    // to be valid UTF-8 does not.
    const std::vector<NameRun> runs = NameRuns(name);
    std::optional<std::pair<double, NameReading>> mixed;
    if (std::any_of(runs.begin(), runs.end(), [](const NameRun& r) { return r.utf8; })) {
        TextEvidence other;
        for (const NameRun& run : runs)
            if (!run.utf8)
                other.texts.push_back(run.bytes);
        // Windows names copies in the code page ("副本 ", "复件 ") before or after a UTF-8 name
        // it keeps: GBK and Big5 beside UTF-8 are worth reading so, Western bytes are not.
        const EncodingGuess part = GuessEncoding(other);
        if (!part.unsure &&
            (part.encoding == TextEncoding::Gbk || part.encoding == TextEncoding::Big5)) {
            double score = *EncodingScores(other)[ReadingIndex(part.encoding)];
            NameReading reading{{}, part.encoding, true};
            const std::set<char32_t> none;
            std::set<char32_t> matched;
            for (const NameRun& run : runs) {
                const std::u16string text =
                    *DecodeAs(run.utf8 ? TextEncoding::Utf8 : part.encoding, run.bytes);
                if (run.utf8)
                    score += ConvertedLikelihood(text, TextEncoding::Utf8, none, matched);
                reading.text += text;
            }
            mixed.emplace(score, std::move(reading));
        }
    }
    if (mixed && mixed->first >= best + kSureLead)
        return std::move(mixed->second);
    const EncodingGuess whole = GuessEncoding({{name}, {}, {}});
    if (whole.unsure || (whole.encoding == TextEncoding::AsStored && !ReadsAsWesternWords(name)))
        return std::nullopt;
    // A mixed reading about as likely as the whole one: the name is not read rather than read
    // wrong.
    if (mixed && *scores[ReadingIndex(whole.encoding)] < mixed->first + kSureAlternative)
        return std::nullopt;
    return NameReading{*DecodeAs(whole.encoding, name), whole.encoding, false};
}

EncodingGuess GuessEncoding(const TextEvidence& evidence) {
    EncodingGuess guess;
    if (std::none_of(evidence.texts.begin(), evidence.texts.end(), HasHighByte))
        return guess; // plain ASCII reads the same in every encoding
    const std::vector<std::optional<double>> scores = EncodingScores(evidence);
    const double stored = *scores[0];
    // The conversions that read every text, best first.
    std::vector<std::pair<double, TextEncoding>> ranked;
    for (std::size_t i = 1; i < scores.size(); ++i)
        if (scores[i])
            ranked.emplace_back(*scores[i], kReadings[i]);
    std::sort(ranked.begin(), ranked.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    // Each reading's share of the likelihood, for the confidence; taken relative to the best
    // score, so that texts of thousands of characters do not overflow it.
    const double top = std::max(stored, ranked.empty() ? stored : ranked[0].first);
    double total = std::pow(10.0, stored - top);
    for (const auto& [score, reading] : ranked)
        total += std::pow(10.0, score - top);
    const double storedShare = std::pow(10.0, stored - top) / total;
    if (ranked.empty() || ranked[0].first - stored < kUnsureLead) {
        guess.confidence = storedShare;
        return guess;
    }
    const double lead = ranked[0].first - stored;
    const double alternative =
        ranked.size() > 1 ? ranked[0].first - ranked[1].first : lead + kSureAlternative;
    if (lead >= kSureLead && alternative >= kSureAlternative) {
        guess.encoding = ranked[0].second;
        guess.confidence = std::pow(10.0, ranked[0].first - top) / total;
        return guess;
    }
    guess.unsure = true;
    guess.confidence = storedShare;
    for (const auto& [score, reading] : ranked)
        if (ranked[0].first - score < kSureAlternative + kSureLead)
            guess.candidates.push_back(reading);
    guess.candidates.push_back(TextEncoding::AsStored);
    return guess;
}

} // namespace core
