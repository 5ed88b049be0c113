/*
 * Checks the plain building blocks: reading integers, the INI settings file and its path, the
 * format a file name claims, code page conversion and the version text. The INI tests work on real
 * files in a temporary folder, so what they compare has gone through the disk. Where a test walks
 * a table of cases, the failing input or limit is printed with the failure. The settings path test
 * changes the process environment, which tests run later in the same process would also see.
 */
#include "CodePage.h"
#include "FileNames.h"
#include "IniFile.h"
#include "SongFormat.h"
#include "TestSupport.h"
#include "Version.h"

#include <gtest/gtest.h>

using namespace testing_support;

TEST(ParseInteger, DecimalOrHexadecimalOnly) {
    struct Case {
        std::string text;
        std::optional<int> value;
    };
    // Blanks around the number and one sign are accepted, but a sign after "0x" is not. 2147483647
    // is the largest value taken; one more gives no value instead of wrapping round.
    const Case cases[] = {
        {"200", 200},       {"-15", -15},
        {"+7", 7},          {"0x64", 100},
        {"0X1f", 31},       {" 42 ", 42},
        {"abc", {}},        {"", {}},
        {"12abc", {}},      {"0x", {}},
        {"0x-5", {}},       {"$64", {}},
        {"1.5", {}},        {"2147483647", 2147483647},
        {"2147483648", {}}, {"0x7FFFFFFF", 2147483647},
        {"--1", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core::ParseInteger(c.text), c.value) << "'" << c.text << "'";
}

TEST(IniFile, DefaultsForMissingFileSectionOrKey) {
    TempDir dir;
    core::IniFile missing(dir / "none.ini");
    EXPECT_EQ(missing.ReadInteger("Form", "left", 200), 200);
    EXPECT_EQ(missing.ReadString("Form", "Searchmp3", "风儿阵阵吹"), "风儿阵阵吹");

    WriteBytes(dir / "s.ini", {});
    // Section and key differ in case from the names asked for, and blanks surround one "=". The
    // left=1 under [Other] must not answer for Form: the read of "left" would then give 1 instead
    // of the default 200.
    std::string text = "; comment\n[Other]\nleft=1\n[form]\nLEFT = abc\ntop=0x64\nSearchmp3=\n";
    WriteBytes(dir / "s.ini", Bytes(text.begin(), text.end()));
    core::IniFile ini(dir / "s.ini");
    EXPECT_EQ(ini.ReadInteger("Form", "left", 200), 200); // not a number
    EXPECT_EQ(ini.ReadInteger("Form", "top", 200), 100);
    EXPECT_EQ(ini.ReadString("Form", "Searchmp3", "default"), ""); // present and empty
    EXPECT_EQ(ini.ReadString("Form", "missing", "default"), "default");
}

TEST(IniFile, TextsRoundTripExactly) {
    // Texts that a plain "key=value" line could lose: outer blanks trimmed, quotes stripped, a
    // leading ";" or "[" taken for a comment or a section, a further "=" taken for the separator.
    const std::string texts[] = {
        "abc",
        "a, b, c",
        "say \"hi\"",
        "\"quoted\"",
        "'single'",
        "k=v=w",
        "风儿阵阵吹",
        "  leading and trailing  ",
        "; not a comment",
        "[not a section]",
        "",
        "tab\tinside",
    };
    TempDir dir;
    for (const std::string& text : texts) {
        // The same file serves every text, so from the second round on the write replaces a stored
        // value.
        core::IniFile ini(dir / "r.ini");
        ini.Write("Form", "Searchmp3", text);
        ASSERT_TRUE(ini.Save());
        // A second IniFile reads the file afresh; asking the first one could pass on values it
        // merely holds in memory.
        EXPECT_EQ(core::IniFile(dir / "r.ini").Read("Form", "Searchmp3"), text);
    }
}

TEST(IniFile, WritingKeepsWhatItDoesNotKnow) {
    TempDir dir;
    std::string text = "; kept\n[Form]\nleft=1\nCodePage=WINDOWS-1252\n\n[Other]\nx=y\n";
    WriteBytes(dir / "k.ini", Bytes(text.begin(), text.end()));
    core::IniFile ini(dir / "k.ini");
    ini.Write("Form", "left", "10");
    ini.Write("Form", "top", "20");
    ini.Write("New", "a", "b");
    ASSERT_TRUE(ini.Save());
    Bytes saved = ReadBytes(dir / "k.ini");
    // A known key changes on its own line, a new key goes after the section's last key and before
    // the blank line, and a new section goes to the end.
    EXPECT_EQ(
        std::string(saved.begin(), saved.end()),
        "; kept\n[Form]\nleft=10\nCodePage=WINDOWS-1252\ntop=20\n\n[Other]\nx=y\n[New]\na=b\n");
    // The save leaves no second file beside the settings.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"k.ini"});
}

TEST(IniFile, SaveIntoAFolderThatCannotBeWrittenFails) {
    TempDir dir;
    std::filesystem::create_directory(dir / "blocked");
    WriteBytes(dir / "blocked" / "x", {});
    // A path through a regular file fails for root too, whom permission bits would not stop.
    core::IniFile ini(dir / "blocked" / "x" / "SongTidy.ini"); // a file where a folder must be
    ini.Write("Form", "left", "1");
    EXPECT_FALSE(ini.Save());
}

TEST(SettingsPath, ConfigFolderFromTheEnvironment) {
    // Copied into a string at once, as the pointer getenv returns may not outlive the setenv
    // below.
    std::string saved = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    ::setenv("XDG_CONFIG_HOME", "/cfg/here", 1);
    EXPECT_EQ(core::SettingsPath(), "/cfg/here/SongTidy.ini");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", ::getenv("HOME") ? ::getenv("HOME") : "/root", 1);
    // Without XDG_CONFIG_HOME the path falls back to .config under HOME.
    EXPECT_EQ(core::SettingsPath(),
              std::filesystem::path(::getenv("HOME")) / ".config" / "SongTidy.ini");
    if (!saved.empty())
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

// A name's whole extension claims a format, in any letter case; ".mp3x" claims none.
TEST(SongFormat, NamesClaimByTheirWholeExtension) {
    using songtidy::tags::Format;
    struct Case {
        std::string path;
        Format format;
    };
    // Only the last dot of the last path part counts: "/m.mp3/noext" claims nothing, and
    // "a.mp3.flac" is FLAC.
    const Case cases[] = {
        {"/m/a.mp3", Format::Mp3},       {"/m/a.Mp3", Format::Mp3},
        {"/m/a.mp3x", Format::Unknown},  {"/m/a.mp", Format::Unknown},
        {"/m/noext", Format::Unknown},   {"/m.mp3/noext", Format::Unknown},
        {"/m/a.b.wma", Format::Wma},     {"/m/a.wmav", Format::Unknown},
        {"relative.WMA", Format::Wma},   {"/m/x.FLAC", Format::Flac},
        {"/m/.mp3", Format::Mp3},        {"/m/trailing.", Format::Unknown},
        {"/m/a.mp3.flac", Format::Flac}, {"/m/a.ogg", Format::Ogg},
        {"/m/a.OPUS", Format::Opus},     {"/m/a.m4a", Format::Mp4},
        {"/m/a.mp4", Format::Unknown},   {"/m/a.oga", Format::Unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(songtidy::tags::FormatOfName(c.path), c.format) << c.path;
    EXPECT_EQ(core::FileNameOf("/a/b/c.mp3"), "c.mp3");
    // The slash stays on the folder, so folder and name joined give the path again.
    EXPECT_EQ(core::DirectoryOf("/a/b/c.mp3"), "/a/b/");
}

TEST(CodePage, Gb18030RoundTripsChineseAndEverythingElse) {
    core::CodePage gb;
    EXPECT_EQ(gb.name(), "GB18030");
    // The last character is a surrogate pair in UTF-16 and four bytes in GB18030, so both long
    // forms are covered.
    const std::u16string text = u"忐忑 abc é € \U0001F3B5";
    std::string bytes = gb.Encode(text);
    EXPECT_EQ(bytes.substr(0, 4), "\xEC\xFE\xEC\xFD"); // 忐忑 in code page 936
    EXPECT_EQ(gb.Decode(bytes), text);
}

TEST(CodePage, OtherCodePagesAndBadBytes) {
    core::CodePage western("WINDOWS-1252");
    EXPECT_EQ(western.name(), "WINDOWS-1252");
    EXPECT_EQ(western.Decode("caf\xE9"), u"café");
    // A character the code page lacks is written as "?".
    EXPECT_EQ(western.Encode(u"café 忐"), "caf\xE9 ?");
    core::CodePage unknown("NO-SUCH-CODE-PAGE");
    // An unknown name falls back to GB18030, and name() reports the code page really used.
    EXPECT_EQ(unknown.name(), "GB18030");
    core::CodePage gb;
    // The literal is split because "\x80b" would be read as one longer hexadecimal escape.
    EXPECT_EQ(gb.Decode("a\x80"
                        "b"),
              u"a\uFFFD"
              "b");                              // 0x80 is no character in GB18030
    EXPECT_EQ(gb.Decode("ab\xEC"), u"ab\uFFFD"); // cut inside a character
}

TEST(CodePage, CutNeverSplitsACharacter) {
    core::CodePage gb;
    const std::string twoByte = gb.Encode(u"忐忑忐忑"); // 8 bytes
    struct Case {
        std::string bytes;
        std::size_t limit;
        std::string expected;
    };
    // The limit counts bytes. With 7, three two-byte characters fill 6 and the fourth would need
    // 8, so 6 bytes remain; with "a" in front and a limit of 4, 1 + 2 bytes fit and the next
    // character would end at 5.
    const Case cases[] = {
        {"abcdef", 4, "abcd"},
        {"abc", 30, "abc"},
        {twoByte, 8, twoByte},
        {twoByte, 7, twoByte.substr(0, 6)},
        {twoByte, 1, ""},
        {"a" + twoByte, 4, "a" + twoByte.substr(0, 2)},
        {gb.Encode(u"x\U0001F3B5"), 4, "x"}, // a four-byte character does not fit in 3
    };
    for (const Case& c : cases)
        EXPECT_EQ(gb.CutToLimit(c.bytes, c.limit), c.expected) << c.limit;
    core::CodePage western("WINDOWS-1252");
    // In GB18030 the byte E9 would pair with the "s" and the cut would leave "caf"; here it is a
    // character of its own and stays.
    EXPECT_EQ(western.CutToLimit("caf\xE9s", 4), "caf\xE9");
}

TEST(Version, BuildNumberIsTheLastPart) {
    // Fails whenever the version changes, so it is updated along with it.
    EXPECT_EQ(core::VersionText(), "1.2.2.90");
    EXPECT_EQ(core::BuildNumberOf("1.2.2.90"), 90);
    EXPECT_EQ(core::BuildNumberOf("17"), 17);
    // An empty text or a last part that is no number gives 0, not an error.
    EXPECT_EQ(core::BuildNumberOf(""), 0);
    EXPECT_EQ(core::BuildNumberOf("1.2.x"), 0);
}
