#pragma once

// Texts for measuring the encoding guess, made from Debian packages: Western words and names
// from the French, German and Spanish word lists (wfrench, wngerman, wspanish), and short
// Chinese phrases from python3-jieba's word list, turned Traditional (Taiwan forms) by opencc.
// The same texts every run: the picks come from a fixed seed.

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct Corpora {
    // UTF-8 texts that Latin-1 can hold, each with a letter outside ASCII: single words, then
    // two- and three-word names.
    std::vector<std::string> western;
    // UTF-8 phrases of 2 to 10 Chinese characters.
    std::vector<std::string> simplified, traditional;
};

// Built on the first call; a missing source (word list, opencc) fails the calling test.
const Corpora& TextCorpora();

// Bytes of a UTF-8 text in an iconv encoding ("ISO-8859-1", "GBK", "CP950"); empty when the
// encoding cannot hold it all.
std::string Encoded(const std::string& utf8, const char* encoding);

// The bytes, in `encoding`, of the first text of `texts` whose bytes `wanted` takes; empty when
// none is.
std::string FirstEncoded(const std::vector<std::string>& texts, const char* encoding,
                         const std::function<bool(const std::string&)>& wanted);

} // namespace testing_support
