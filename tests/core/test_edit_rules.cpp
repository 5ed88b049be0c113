/*
 * Pins the rules that turn typed texts into tag values and file names: track numbers, ID3v1
 * genres, trimming and the rename patterns. The functions are called directly on texts, without
 * any file. Each track text goes through both the full parser and the one-byte ID3v1 form, so a
 * row shows where the two part.
 */
#include "EditRules.h"
#include "TMp3Tag.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using testing_support::Utf8;

TEST(TrackNumber, TextsAsTheEditorReadsThem) {
    struct Case {
        std::u16string text;
        std::optional<std::int32_t> number;
        std::uint8_t id3;
    };
    // Leading spaces are skipped, but a leading tab or a trailing space makes the text no number.
    // "$", "x" and "0x" each introduce hexadecimal: 1A is 16 + 10 = 26.
    const Case cases[] = {
        {u"", {}, 0},
        {u"abc", {}, 0},
        {u"0", 0, 0},
        {u"-5", -5, 0},
        {u"12", 12, 12},
        {u"  12", 12, 12},
        {u"12 ", {}, 0},
        {u"1a", {}, 0},
        {u"$1A", 26, 26},
        {u"x1a", 26, 26},
        {u"X1A", 26, 26},
        {u"0x1A", 26, 26},
        {u"0X1a", 26, 26},
        {u"+7", 7, 7},
        {u"-", {}, 0},
        {u"$", {}, 0},
        {u"255", 255, 255},
        {u"256", 256, 0},
        {u"300", 300, 0}, // one byte cannot hold it: no track rather than 44
        {u"2147483647", 2147483647, 0},
        {u"2147483648", {}, 0},
        {u"-2147483648", -2147483648LL, 0},
        {u"\t12", {}, 0},
        {u"1 2", {}, 0},
        {u"１２", {}, 0}, // full-width digits are not digits
    };
    for (const Case& c : cases) {
        // "0" and "abc" both end as ID3v1 track 0, but only the first is a number, hence the
        // optional.
        EXPECT_EQ(core::ParseTrackNumber(c.text), c.number) << Utf8(c.text);
        // Values outside 0 to 255 become 0; plain narrowing would turn -5 into 251.
        EXPECT_EQ(Id3v1Track(c.text), c.id3) << Utf8(c.text);
    }
}

TEST(Id3v1Genre, NamesIgnoringCaseElseNone) {
    EXPECT_EQ(Id3v1Genre(u"Blues"), 0);
    EXPECT_EQ(Id3v1Genre(u"blues"), 0);
    EXPECT_EQ(Id3v1Genre(u"SYNTHPOP"), 147);
    EXPECT_EQ(Id3v1Genre(u"Rock & Roll"), 78);
    // 255 stands for no genre. Names must match whole: "Pop " with its trailing blank finds none.
    EXPECT_EQ(Id3v1Genre(u""), 255);
    EXPECT_EQ(Id3v1Genre(u"Chinese Pop"), 255);
    EXPECT_EQ(Id3v1Genre(u"Pop "), 255);
}

TEST(TrimBlanks, BothEnds) {
    EXPECT_EQ(core::TrimBlanks(u"  a b \t\r\n"), u"a b");
    // Control characters are trimmed like blanks.
    EXPECT_EQ(core::TrimBlanks(std::string_view("\x01 x \x1f")), "x");
    // Bytes above 0x7F must stay: compared as signed chars they would be negative, count as below
    // a blank and be trimmed.
    EXPECT_EQ(core::TrimBlanks(std::string_view("\xA1\xA1")), "\xA1\xA1"); // a full-width blank
}

TEST(RenameTarget, FourRulesAndTheirSkips) {
    struct Case {
        int rule, row;
        std::u16string caption, title, artist, album;
        std::optional<std::u16string> name;
    };
    // Rule 3 puts the given row in brackets, so row 2 gives "(2)". An empty title or artist gives
    // no name under any rule, while an empty album is accepted. The extension comes from the
    // caption's last dot with its letter case kept and at most three characters after the dot, so
    // ".flacx" becomes ".fla".
    const Case cases[] = {
        {1, 0, u"x.mp3", u"忐忑", u"白云朵", u"夜雪", u"白云朵 - 忐忑.mp3"},
        {2, 0, u"x.mp3", u"忐忑", u"白云朵", u"夜雪", u"忐忑 - 白云朵.mp3"},
        {3, 2, u"x.mp3", u"忐忑", u"白云朵", u"夜雪", u"白云朵 - (2)忐忑.mp3"},
        {3, 0, u"x.wma", u"T", u"A", u"", u"A - (0)T.wma"},
        {4, 0, u"x.mp3", u"忐忑", u"白云朵", u"夜雪", u"夜雪 - 忐忑.mp3"},
        {4, 0, u"x.mp3", u"T", u"A", u"", u" - T.mp3"}, // empty album
        {4, 0, u"x.mp3", u"T", u"", u"Album", {}},      // artist empty: skipped, rule 4 too
        {1, 0, u"x.mp3", u"", u"A", u"", {}},
        {1, 0, u"x.mp3", u" ", u" ", u"", u"  -  .mp3"}, // blanks are not empty
        {1, 0, u"x.MP3", u"T", u"A", u"", u"A - T.MP3"},
        {1, 0, u"noext", u"T", u"A", u"", u"A - T"},
        {1, 0, u"x.flacx", u"T", u"A", u"", u"A - T.fla"},
        {1, 0, u"a.b.Wma", u"T", u"A", u"", u"A - T.Wma"},
        {5, 0, u"x.mp3", u"T", u"A", u"", {}},
        {1, 0, u"x.mp3", u"T/U", u"A", u"", u"A - T/U.mp3"}, // refused later, by the rename
    };
    for (const Case& c : cases)
        EXPECT_EQ(core::RenameTarget(c.rule, c.row, c.caption, c.title, c.artist, c.album), c.name)
            << "rule " << c.rule << " " << Utf8(c.caption);
}
