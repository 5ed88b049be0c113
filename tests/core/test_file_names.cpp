// File names as bytes: how they show, what a rename may write, what a drop and a folder give.

#include "CodePage.h"
#include "EditRules.h"
#include "FileNames.h"
#include "TestSupport.h"

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;
namespace fs = std::filesystem;

TEST(FileNames, DisplayNameOfAnyBytes) {
    const core::CodePage gb;
    const core::CodePage western("WINDOWS-1252");
    struct Case {
        std::string bytes;
        const core::CodePage& codePage;
        std::u16string shown;
    };
    const Case cases[] = {
        {"plain.mp3", gb, u"plain.mp3"},
        {"蔡淳佳 - 歌.mp3", gb, u"蔡淳佳 - 歌.mp3"},         // UTF-8 stays UTF-8
        {"\xB2\xCC\xB4\xBE\xBC\xD1.mp3", gb, u"蔡淳佳.mp3"}, // GBK from an old archive
        {"caf\xE9.mp3", western, u"café.mp3"},               // another code page
        {"\xB8.mp3", gb, u"\\xB8.mp3"},                      // text in neither
        {"\xFF\xFE 歌.mp3", gb, u"\\xFF\\xFE 歌.mp3"},       // stray bytes beside UTF-8
        {"\x80.mp3", gb, u"\\x80.mp3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(core::DisplayName(c.bytes, c.codePage)), Utf8(c.shown)) << c.bytes;
    EXPECT_FALSE(core::IsValidUtf8("\xED\xA0\x80")); // a surrogate written as UTF-8
    EXPECT_FALSE(core::IsValidUtf8("\xC0\xAF"));     // an overlong "/"
    EXPECT_EQ(core::ToUtf8(core::FromUtf8("歌 \xF0\x9F\x8E\xB5")), "歌 \xF0\x9F\x8E\xB5");
}

TEST(FileNames, CharactersThatActAreShownNotObeyed) {
    EXPECT_EQ(Utf8(core::VisibleText(u"\x1b[31mRED\r\nX\u202e3pm.exe\x7f\a")),
              Utf8(u"<ESC>[31mRED<CR><LF>X<U+202E>3pm.exe<DEL><BEL>"));
    EXPECT_EQ(Utf8(core::VisibleText(u"\u2066a\u2069 歌 \U0001F3B5")),
              Utf8(u"<U+2066>a<U+2069> 歌 \U0001F3B5"));
    EXPECT_EQ(Utf8(core::VisibleText(u"\u009b31mC1\u2028line\u2029para \u00a0é")),
              Utf8(u"<U+009B>31mC1<U+2028>line<U+2029>para \u00a0é"));
}

TEST(FileNames, NamesARenameMayNotWrite) {
    const std::pair<std::string, bool> cases[] = {
        {"Artist - Title.mp3", true},
        {"歌手 - 歌.mp3", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b.mp3", false},
        {std::string("a\0b.mp3", 7), false},
        {"a\xC2\x9B"
         "31m.mp3",
         false},                            // U+009B
        {"one\xE2\x80\xA8two.mp3", false},  // U+2028
        {"caf\xC3\xA9 \xC2\xA0.mp3", true}, // é and a no-break space are plain text
        {"\x1b[31mRED.mp3", false},
        {"line\r\nbreak.mp3", false},
        {"bell\a.mp3", false},
        {"del\x7f.mp3", false},
        {"X\u202e3pm.exe.mp3", false}, // turns the name around on screen
        {"iso\u2067late.mp3", false},
        {std::string(251, 'n') + ".mp3", true},
        {std::string(252, 'n') + ".mp3", false},
    };
    for (const auto& [name, allowed] : cases)
        EXPECT_EQ(!core::NameProblem(name).has_value(), allowed) << name;
}

TEST(FileNames, DroppedAddressesGiveTheirBytes) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"file:///tmp/%B8%E8.mp3", "/tmp/\xB8\xE8.mp3"},
        {"file:///tmp/%E6%AD%8C.mp3", "/tmp/歌.mp3"},
        {"file://localhost/a%20b.wma", "/a b.wma"},
        {"FILE:///x.mp3", "/x.mp3"},
        {"file:///100%.mp3", "/100%.mp3"}, // a lone "%" stays
        {"file:///a.mp3?q#f", "/a.mp3"},
        {"file://otherhost/x.mp3", std::nullopt},
        {"http://example.org/x.mp3", std::nullopt},
        {"file:x.mp3", std::nullopt},
    };
    for (const auto& [uri, path] : cases)
        EXPECT_EQ(core::LocalFilePath(uri), path) << uri;
}

TEST(FileNames, RenameWritesUtf8AndKeepsTheExtensionsBytes) {
    EXPECT_EQ(core::RenameTargetBytes(1, 0, "\xB8\xE8.mp3", u"歌", u"蔡淳佳", u""),
              "蔡淳佳 - 歌.mp3");
    EXPECT_EQ(core::RenameTargetBytes(2, 0, "x.\xB8\xE8\xB8\xE8", u"T", u"A", u""),
              "T - A.\xB8\xE8\xB8");
    EXPECT_EQ(core::RenameTargetBytes(1, 0, "x.歌曲文件", u"T", u"A", u""), "A - T.歌曲文");
    EXPECT_EQ(core::RenameTargetBytes(1, 0, "x.mp3", u"", u"A", u""), std::nullopt);
}

TEST(FileNames, NaturalOrder) {
    const std::vector<std::string> sorted = {"1.mp3",        "2.mp3",       "10.mp3",
                                             "Track-1.mp3",  "track-2.mp3", "track-02b.mp3",
                                             "track-10.mp3", "trackb.mp3",  "歌.mp3"};
    std::vector<std::string> names(sorted.rbegin(), sorted.rend());
    std::sort(names.begin(), names.end(), core::NaturalLess);
    EXPECT_EQ(names, sorted);
    EXPECT_FALSE(core::NaturalLess("a.mp3", "a.mp3"));
    EXPECT_NE(core::NaturalLess("A.mp3", "a.mp3"), core::NaturalLess("a.mp3", "A.mp3"));
    // A sort of many rows compares keys made once: they order every pair as the names do
    // (names equal but for case or leading zeros have equal keys).
    for (const std::string& a : sorted)
        for (const std::string& b : sorted)
            if (a != b)
                EXPECT_EQ(core::NaturalKey(a) < core::NaturalKey(b), core::NaturalLess(a, b))
                    << a << " / " << b;
    EXPECT_EQ(core::NaturalKey("Track-007"), core::NaturalKey("track-7"));
}

TEST(FileNames, FolderListingTakesEveryNameAsItsBytes) {
    TempDir dir;
    for (const char* name : {"b.mp3", "A.MP3", "\xB8\xE8.mp3", "c.wma", "d.txt", "e.mp3x"})
        WriteBytes(dir / name, {1});
    fs::create_directory(dir / "sub.mp3");
    ASSERT_EQ(::mkfifo((dir / "fifo.mp3").c_str(), 0644), 0);
    fs::create_symlink("b.mp3", dir / "link.mp3");
    fs::create_symlink("missing", dir / "dangling.wma");
    WriteBytes(dir / ".c.wma.songtidy-save-Ab12Cd", {1}); // left by a killed save
    WriteBytes(dir / "notes.songtidy-save-Ab12Cd", {1});  // the user's own

    std::vector<std::string> names;
    ASSERT_TRUE(core::ListSongFiles(dir.path().string() + "/", names));
    EXPECT_EQ(names,
              (std::vector<std::string>{"A.MP3", "b.mp3", "link.mp3", "\xB8\xE8.mp3", "c.wma"}));
    EXPECT_FALSE(fs::exists(dir / ".c.wma.songtidy-save-Ab12Cd"));
    EXPECT_TRUE(fs::exists(dir / "notes.songtidy-save-Ab12Cd"));
    EXPECT_FALSE(core::ListSongFiles(dir.path().string() + "/missing/", names));
}

// Folders nested past the longest path the system opens: the songs above are listed, and the
// folder whose path is too long is named with its reason, never left out without a word.
TEST(FileNames, FolderPastTheLongestPathIsNamed) {
    testing_support::TempDir dir;
    testing_support::WriteBytes(dir / "top.mp3", {'x'});
    const std::string name(230, 'd');
    int at = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    std::size_t length = dir.path().string().size();
    while (length <= PATH_MAX) {
        ASSERT_EQ(::mkdirat(at, name.c_str(), 0700), 0);
        const int next = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(at);
        ASSERT_GE(at = next, 0);
        length += 1 + name.size();
    }
    const int song = ::openat(at, "deep.mp3", O_WRONLY | O_CREAT, 0600);
    ::close(song);
    ::close(at);
    std::vector<std::string> paths;
    const auto failures = core::ListSongTree(dir.path().string() + "/", true, paths);
    EXPECT_EQ(paths, std::vector<std::string>{(dir / "top.mp3").string()});
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].second, ENAMETOOLONG);
    EXPECT_GT(failures[0].first.size(), std::size_t{PATH_MAX});
    // Removed by a tool that walks folders by their handles, as no whole path reaches so deep.
    EXPECT_EQ(testing_support::Run({"rm", "-rf", (dir / name).string()}).exitCode, 0);
}
