// CUE sheets: the parser on sheets as players and rippers write them and on bytes that are none,
// and the repair of sheets made from the corpora, through real files read as the repair reads
// them.

#include "Corpora.h"
#include "CueSheet.h"
#include "SongFiles.h"
#include "SongSaves.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;
namespace fs = std::filesystem;

TEST(CueSheet, WhatIsReadAndWhatIsNoSheet) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> texts; // "COMMAND=value"
        std::vector<std::string> files;
        bool bom = false;
    };
    const std::vector<Case> cases = {
        {"a ripper's sheet, CRLF and indents",
         "REM GENRE Pop\r\nPERFORMER \"Teresa Teng\"\r\nTITLE \"Moon\"\r\n"
         "FILE \"Teresa Teng - Moon.flac\" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n"
         "    INDEX 01 00:00:00\r\n",
         {"REM GENRE=Pop", "PERFORMER=Teresa Teng", "TITLE=Moon", "FILE=Teresa Teng - Moon.flac",
          "TITLE=One"},
         {"Teresa Teng - Moon.flac"}},
        {"byte-order mark, lower case, names without quotes",
         "\xEF\xBB\xBF"
         "performer Someone\nfile My Album.wav WAVE\ntrack 01 audio\n",
         {"PERFORMER=Someone", "FILE=My Album.wav"},
         {"My Album.wav"},
         true},
        {"an unclosed quote runs to the line's end",
         "FILE \"a.wav WAVE\nTITLE \"T",
         {"FILE=a.wav WAVE", "TITLE=T"},
         {"a.wav WAVE"}},
        {"GBK bytes kept as they are",
         "TITLE \"\xD4\xC2\xC1\xC1\"\nTRACK 01 AUDIO\n",
         {"TITLE=\xD4\xC2\xC1\xC1"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<core::CueSheet> sheet = core::ParseCueSheet(c.bytes);
        ASSERT_TRUE(sheet);
        std::vector<std::string> texts;
        for (const core::CueSheet::Text& text : sheet->texts)
            texts.push_back(text.command + "=" + std::string(text.text));
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(std::vector<std::string>(sheet->files.begin(), sheet->files.end()), c.files);
        EXPECT_EQ(sheet->bom, c.bom);
    }
    std::string huge = "FILE \"a.wav\" WAVE\n";
    huge.resize(core::kCueSheetLimit + 1, 'x');
    for (const std::string& none :
         {std::string("TITLE \"only a title\"\n"), std::string("FILE \"a\0b.wav\" WAVE\n", 20),
          huge, std::string(), std::string("\xFF\xFE\x00T", 4)})
        EXPECT_FALSE(core::ParseCueSheet(none)) << none.substr(0, 30);
}

// Sheets of an album each (a performer, the album's title and three tracks, five phrases of the
// corpus in a row) in GBK and Big5, each beside its audio file: the repair reads each text
// right, and writes the sheet as UTF-8 that names the same file.
TEST(CueSheet, CorporaSheetsRepairedRight) {
    const Corpora& corpora = TextCorpora();
    TempDir dir;
    WriteBytes(dir / "s.flac", Bytes{'f', 'L', 'a', 'C'});
    const fs::path path = dir / "s.cue"; // a name that gives nothing away
    core::SongFiles songs;
    const std::pair<const std::vector<std::string>*, const char*> rows[] = {
        {&corpora.simplified, "GBK"}, {&corpora.traditional, "CP950"}};
    for (const auto& [texts, encoding] : rows) {
        std::size_t right = 0, total = 0;
        std::vector<std::string> misses;
        for (std::size_t i = 0; i + 5 <= texts->size(); i += 5) {
            std::string sheet = "PERFORMER \"" + (*texts)[i] + "\"\nTITLE \"" + (*texts)[i + 1] +
                                "\"\nFILE \"s.flac\" WAVE\n";
            for (std::size_t t = 0; t < 3; ++t)
                sheet += "  TRACK 0" + std::to_string(t + 1) + " AUDIO\n    TITLE \"" +
                         (*texts)[i + 2 + t] + "\"\n    INDEX 01 00:0" + std::to_string(t) +
                         ":00\n";
            const std::string bytes = Encoded(sheet, encoding);
            if (bytes.empty())
                continue;
            WriteBytes(path, Bytes(bytes.begin(), bytes.end()));
            ++total;
            const std::optional<core::SongRepair> repair = songs.RepairOf(path.string());
            core::Reason error;
            if (repair && !repair->unsure && repair->missingFiles.empty() &&
                SaveRepair(songs, path.string(), *repair, error)) {
                const Bytes now = ReadBytes(path);
                if (std::string(now.begin(), now.end()) == sheet) {
                    ++right;
                    continue;
                }
            }
            if (misses.size() < 5)
                misses.push_back((*texts)[i] + " " + (*texts)[i + 1]);
        }
        const double share = static_cast<double>(right) / static_cast<double>(total);
        std::printf("CUE sheets in %-5s %4zu of %4zu repaired right (%.2f%%)\n", encoding, right,
                    total, 100.0 * share);
        EXPECT_GE(share, 0.98) << encoding << ": " << ::testing::PrintToString(misses);
        EXPECT_GE(total, 500u);
    }
}
