/*
 * Makes the sample texts out of installed word lists and converts text between encodings with
 * iconv. Build filters the lists, draws words and phrases from one seeded generator, and has
 * opencc turn the simplified phrases into traditional ones. Encoded serves both as a converter and
 * as the test of whether an encoding can hold a phrase. TextCorpora keeps the single result for
 * the whole process.
 */
#include "Corpora.h"

#include "TestSupport.h"

#include <algorithm>
#include <fstream>
#include <iconv.h>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {

constexpr const char* kWordLists[] = {"/usr/share/dict/french", "/usr/share/dict/ngerman",
                                      "/usr/share/dict/spanish"};
constexpr const char* kJieba = "/usr/lib/python3/dist-packages/jieba/dict.txt";
// The western texts come to 6000: 3000 words and 3000 names. The filtered lists together must
// yield at least kWesternWords words, since that many are copied without a check.
constexpr std::size_t kWesternWords = 3000, kWesternNames = 3000, kPhrases = 3200;

std::vector<std::string> Lines(const char* path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error(std::string("missing corpus source ") + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Whether every character is Latin-1 and one is a letter past ASCII (read from the UTF-8
// here: a word list has hundreds of thousands of words).
bool WesternWord(const std::string& word) {
    bool accented = false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const auto b = static_cast<unsigned char>(word[i]);
        if (b < 0x80)
            continue;
        // The lead bytes C2 and C3 cover U+0080 to U+00FF, the part of Latin-1 past ASCII; each
        // needs one continuation byte after it.
        if ((b != 0xC2 && b != 0xC3) || i + 1 == word.size() ||
            (static_cast<unsigned char>(word[i + 1]) & 0xC0) != 0x80)
            return false;
        // Only a C3 lead counts as an accent: é (C3 A9) sets the flag, while « (C2 AB) is let
        // through without setting it.
        accented = accented || b == 0xC3;
        // Steps over the continuation byte, which would otherwise be refused as a lead byte on the
        // next turn.
        ++i;
    }
    return accented;
}

// Whether a UTF-8 text is 1..4 characters, each a Chinese ideograph (3 bytes, U+4E00..U+9FFF).
bool ChineseWord(const std::string& word) {
    // Four characters of three bytes each make the limit of 12.
    if (word.empty() || word.size() % 3 != 0 || word.size() > 12)
        return false;
    for (std::size_t i = 0; i < word.size(); i += 3) {
        const auto b = static_cast<unsigned char>(word[i]);
        if (b < 0xE4 || b > 0xE9)
            return false;
    }
    return true;
}

Corpora Build() {
    Corpora c;
    // Every draw below comes from this generator in turn, so adding, removing or moving one
    // changes all the texts drawn after it.
    std::mt19937 random(20261213);
    auto pick = [&random](const std::vector<std::string>& from) -> const std::string& {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    std::vector<std::string> western;
    // Keeps a word that stands in two lists from being taken twice.
    std::set<std::string> seen;
    for (const char* list : kWordLists)
        for (std::string& word : Lines(list))
            if (WesternWord(word) && seen.insert(word).second)
                western.push_back(std::move(word));
    // Mixes the languages before the cut; without it the first words would come from the first
    // list.
    std::shuffle(western.begin(), western.end(), random);
    c.western.assign(western.begin(), western.begin() + kWesternWords);
    for (std::size_t i = 0; i < kWesternNames; ++i) {
        std::string name = pick(western);
        // An even i adds one word and an odd i two, so two-word and three-word names alternate.
        for (std::size_t k = 0, n = 1 + i % 2; k < n; ++k)
            name += " " + pick(western);
        c.western.push_back(name);
    }

    std::vector<std::string> words;
    for (const std::string& line : Lines(kJieba)) {
        std::istringstream fields(line);
        std::string word;
        long frequency = 0;
        if (fields >> word >> frequency && frequency >= 20 && ChineseWord(word))
            words.push_back(word);
    }
    while (c.simplified.size() < kPhrases) {
        std::string phrase = pick(words);
        const std::size_t more = std::uniform_int_distribution<std::size_t>(0, 2)(random);
        for (std::size_t k = 0; k < more; ++k) {
            const std::string& next = pick(words);
            // Counts characters at three bytes each: 8 characters plus 3 would make 11, so that
            // word is skipped, though a shorter one drawn next may still fit.
            if ((phrase.size() + next.size()) / 3 <= 10)
                phrase += next;
        }
        // Six bytes are two characters; a lone character is dropped and the loop draws again. The
        // same phrase may come up more than once.
        if (phrase.size() >= 6 && !Encoded(phrase, "GBK").empty())
            c.simplified.push_back(phrase);
    }
    TempDir dir;
    {
        // The inner scope closes the stream, so that the phrases are all in the file before opencc
        // reads it.
        std::ofstream out(dir / "s.txt");
        for (const std::string& phrase : c.simplified)
            out << phrase << '\n';
    }
    const ProcessResult opencc = Run({"opencc", "-c", "s2tw.json", "-i", (dir / "s.txt").string(),
                                      "-o", (dir / "t.txt").string()});
    if (opencc.exitCode != 0)
        throw std::runtime_error("opencc failed: " + opencc.output);
    // Phrases that CP950 cannot hold are dropped here, so traditional may be shorter than
    // simplified and the two cannot be paired by index.
    for (const std::string& phrase : Lines((dir / "t.txt").c_str()))
        if (!Encoded(phrase, "CP950").empty())
            c.traditional.push_back(phrase);
    return c;
}

} // namespace

std::string Encoded(const std::string& utf8, const char* encoding) {
    iconv_t cd = iconv_open(encoding, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("no encoding ") + encoding);
    std::string out(utf8.size() * 4 + 8, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    const std::size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
    iconv_close(cd);
    // A partial conversion counts as failure. An empty text also gives an empty answer, so the two
    // look alike to the caller.
    if (rc == static_cast<std::size_t>(-1) || inLeft != 0)
        return {};
    out.resize(out.size() - dstLeft);
    return out;
}

std::string FirstEncoded(const std::vector<std::string>& texts, const char* encoding,
                         const std::function<bool(const std::string&)>& wanted) {
    for (const std::string& text : texts) {
        const std::string bytes = Encoded(text, encoding);
        if (!bytes.empty() && wanted(bytes))
            return bytes;
    }
    return {};
}

const Corpora& TextCorpora() {
    // A function-local static is built once even with several threads calling; if Build throws,
    // the next call tries again.
    static const Corpora corpora = Build();
    return corpora;
}

} // namespace testing_support
