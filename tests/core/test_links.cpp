#include "CodePage.h"
#include "IniFile.h"
#include "Links.h"
#include "NoticePage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

TEST(Links, AddressesWithTheirTextsEncoded) {
    core::SiteLinks links;
    links.searchHost = "search.test";
    links.productHost = "site.test";
    links.supportMail = "help@site.test";
    links.referral = std::string(40, 'a');
    core::CodePage gbk;
    struct Case {
        std::u16string text;
        std::string word;
    };
    // The word is escaped byte by byte after GBK encoding: 风 is B7 E7 and 儿 is B6 F9, four escapes
    // where UTF-8 would need six. A space becomes %20 and a plus sign %2B, so neither can be
    // mistaken for the other in a query.
    const Case cases[] = {
        {u"风儿 & #1", "%B7%E7%B6%F9%20%26%20%231"},
        {u"a+b=c?", "a%2Bb%3Dc%3F"},
        {u"Abc-1.2_x~", "Abc-1.2_x~"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core::SearchAddress(links, gbk.Encode(c.text)),
                  "https://search.test/baidu?sr=" + std::string(40, 'a') +
                      "&tn=qingyou_cb&word=" + c.word + "&bar=7");
    EXPECT_EQ(core::ProductPageAddress(links), "http://site.test/qysoft/softurl/SongTidy.htm");
    EXPECT_EQ(core::NoticePageAddress(links, 90),
              "https://site.test/qysoft/softurl/SongTidyads.asp?id=90");
    links.productHost = "http://127.0.0.1:8080"; // a server of a test, on this machine
    EXPECT_EQ(core::NoticePageAddress(links, 90),
              "http://127.0.0.1:8080/qysoft/softurl/SongTidyads.asp?id=90");
    const std::string mail = core::FeedbackMailAddress(links);
    // rfind from position 0 can match only at the start, so this is a prefix test. The subject is
    // escaped UTF-8, three bytes a character, unlike the GBK search word.
    EXPECT_EQ(mail.rfind("Mailto:help@site.test?subject=%E9%9D%92%E6%9F%9A", 0), 0u) << mail;
    EXPECT_EQ(mail.substr(mail.size() - 4), "&cc=");
    EXPECT_EQ(mail.find(' '), std::string::npos);
}

TEST(Links, SettingsOverrideEachValue) {
    TempDir dir;
    // SupportMail is present but empty and the referral has no key at all: both ways of leaving a
    // value out must end in the default.
    std::string text = "[Form]\nProductHost=127.0.0.1:8080\nSupportMail=\n";
    WriteBytes(dir / "s.ini", Bytes(text.begin(), text.end()));
    core::SiteLinks links = core::SiteLinks::FromSettings(core::IniFile(dir / "s.ini"));
    EXPECT_EQ(links.productHost, "127.0.0.1:8080");
    EXPECT_EQ(links.supportMail, core::SiteLinks().supportMail); // empty keeps the default
    EXPECT_EQ(links.referral.size(), 40u);
}

TEST(NoticePage, CharsetFromHeaderThenPageThenGbk) {
    // The header wins where the two disagree. A declared name comes back in lower case, the
    // fallback as "GBK".
    EXPECT_EQ(core::PageCharset("text/html; charset=UTF-8", "<meta charset=gbk>"), "utf-8");
    EXPECT_EQ(core::PageCharset("text/html", "<html><head><meta charset=\"utf-8\">"), "utf-8");
    EXPECT_EQ(core::PageCharset("", "<meta http-equiv=\"Content-Type\" "
                                    "content=\"text/html; charset=big5\">"),
              "big5");
    EXPECT_EQ(core::PageCharset("text/html", "<p>no charset</p>"), "GBK");
}

TEST(NoticePage, BodyAsPlainText) {
    struct Case {
        std::u16string html, text;
    };
    // Line breaks come from tags, while a newline in the source folds to a space like other white
    // space; the no-break space is not folded. An ampersand that starts no known reference stays
    // as written: in "&&&amp;&&#65;" two stay, the reference gives a third, one more stays, and
    // &#65; gives A.
    const Case cases[] = {
        {u"<html><head><title>T</title></head><body>Notice@http://a/b<br>x<br>91<br>New</body>"
         u"</html>",
         u"Notice@http://a/b\nx\n91\nNew"},
        {u"<body><p>one</p><div>two  <b>bold</b>\n words</div></body>", u"one\ntwo bold words"},
        {u"<body>a<script>document.write('x')</script>b<style>p{}</style>c</body>", u"abc"},
        {u"<body>&lt;tag&gt; &amp; &#65;&#x42; &nbsp;x &bogus;</body>",
         u"<tag> & AB \u00A0x &bogus;"},
        {u"plain line one\nline two", u"plain line one line two"},
        {u"<body>1 < 2<!-- hidden --></body>", u"1 < 2"},
        {u"<body>a&#13;&#10;b &#x9; c</body>", u"a b c"}, // white space by reference folds too
        {u"<body><br><br>after blank</body>", u"\n\nafter blank"},
        {u"<body>a<SCRIPT>x</Script>b<script>never closed", u"ab"},
        {u"<body>&&&amp;&&#65;", u"&&&&A"},
        {u"<body>&amp-not-a-reference-for-long;x", u"&amp-not-a-reference-for-long;x"},
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(core::HtmlToText(c.html)), Utf8(c.text)) << Utf8(c.html);
}

// What the window keeps of a page: a few lines, none of them endless.
TEST(NoticePage, BoundedLines) {
    EXPECT_EQ(Utf8(core::BoundedLines(u"a\r\nb\nc\n\nd", 3, 10)), "a\nb\nc");
    EXPECT_EQ(Utf8(core::BoundedLines(u"abcdef\nxyz", 5, 4)), "abcd\nxyz");
    // The note takes two UTF-16 units, so a limit of 3 would fall inside it; the cut moves back to
    // 2.
    EXPECT_EQ(Utf8(core::BoundedLines(u"ab\U0001F3B5", 5, 3)), "ab"); // never half a pair
    EXPECT_EQ(Utf8(core::BoundedLines(u"", 5, 4)), "");
    const std::u16string huge(1 << 20, u'x');
    EXPECT_EQ(core::BoundedLines(huge, 64, 1024).size(), 1024u);
}

TEST(NoticePage, LinesAndTheirMeaning) {
    // CR LF counts as one break, and the last newline opens no fourth line.
    EXPECT_EQ(core::SplitLines(u"a\r\nb\nc\n").size(), 3u);
    EXPECT_TRUE(core::SplitLines(u"").empty());
    struct Case {
        std::u16string line, text, link;
    };
    // The line is cut at its first at sign, so a link may hold another; with none, the whole line
    // is the link.
    const Case cases[] = {
        {u"Hello@http://x/y", u"Hello", u"http://x/y"},
        {u"Two@http://x@y", u"Two", u"http://x@y"},
        {u"@http://x", u"", u"http://x"},
        {u"no at sign", u"", u"no at sign"},
    };
    for (const Case& c : cases) {
        core::Notice n = core::ParseNoticeLine(c.line);
        EXPECT_EQ(n.text, c.text);
        EXPECT_EQ(n.link, c.link);
    }
    EXPECT_EQ(core::NewestBuild({u"a", u"b", u"91", u"New"}), 91);
    // Too few lines, or a word where the number should stand, give no build rather than zero.
    EXPECT_EQ(core::NewestBuild({u"a", u"b"}), std::nullopt);
    EXPECT_EQ(core::NewestBuild({u"a", u"b", u"soon"}), std::nullopt);
}
