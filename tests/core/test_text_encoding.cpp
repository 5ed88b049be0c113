// The encoding guess for texts that do not say theirs: measured on corpora of Western words and
// Chinese phrases put into real files (ID3v2 frames marked Latin-1, ID3v1 trailers) and read the
// way the list reads them; hostile texts; and what saves and the repair write because of it.

#include "Corpora.h"
#include "FileNames.h"
#include "FlacFiles.h"
#include "Id3v2Files.h"
#include "SongFiles.h"
#include "SongFormat.h"
#include "SongSaves.h"
#include "TestSupport.h"
#include "TextEncoding.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

using namespace testing_support;
using namespace std::string_literals;
using core::TextEncoding;
namespace fs = std::filesystem;

namespace {

std::u16string U16(const std::string& utf8) {
    return core::FromUtf8(utf8);
}

// An ID3v2.3 tag of text frames whose bodies are given whole (encoding byte first), with room.
std::string Id3v2Tag(const std::vector<std::pair<std::string, std::string>>& frames) {
    std::string body;
    for (const auto& [id, content] : frames) {
        const auto n = static_cast<std::uint32_t>(content.size());
        body += id;
        body += {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                 static_cast<char>(n)};
        body += std::string(2, '\0');
        body += content;
    }
    body += std::string(256, '\0'); // padding
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string tag = "ID3\x03\x00\x00"s;
    tag += {static_cast<char>((n >> 21) & 0x7F), static_cast<char>((n >> 14) & 0x7F),
            static_cast<char>((n >> 7) & 0x7F), static_cast<char>(n & 0x7F)};
    return tag + body;
}

std::string Latin1Frame(const std::string& bytes) {
    return std::string(1, '\0') + bytes;
}

// A trailer with the texts' bytes as they are (the program's own writes cut at a character).
std::string Trailer(const std::string& title, const std::string& artist = {},
                    const std::string& album = {}) {
    std::string t = "TAG";
    for (const std::string* field : {&title, &artist, &album}) {
        std::string f = field->substr(0, 30);
        f.resize(30, '\0');
        t += f;
    }
    t += std::string(4 + 30, '\0');
    t += '\xFF';
    return t;
}

void WriteSong(const fs::path& path, const std::string& tag, const std::string& trailer) {
    const std::string file = tag + std::string(417, '\0') + trailer;
    WriteBytes(path, Bytes(file.begin(), file.end()));
}

// How the list shows the title of a file holding `bytes` as a Latin-1 ID3v2 title, or as the
// trailer's title.
std::u16string ShownTitle(core::SongFiles& songs, const fs::path& path, const std::string& bytes,
                          bool trailer) {
    if (trailer)
        WriteSong(path, "", Trailer(bytes));
    else
        WriteSong(path, Id3v2Tag({{"TIT2", Latin1Frame(bytes)}}), "");
    core::Reason error;
    const std::optional<core::SongInfo> info = songs.Read(path.string(), error);
    return info ? info->texts.Of(songtidy::tags::Field::Title) : u"<unreadable>";
}

} // namespace

// The figures the guess is held to, on texts from Debian's word lists and dictionary. Each text
// goes alone into a file, the hardest case: a real tag has more texts to decide on.
TEST(TextEncoding, CorporaInRealFiles) {
    const Corpora& corpora = TextCorpora();
    ASSERT_GE(corpora.western.size(), 5000u);
    ASSERT_GE(corpora.simplified.size(), 3000u);
    ASSERT_GE(corpora.traditional.size(), 3000u);
    TempDir dir;
    const fs::path path = dir / "t.mp3"; // a name that gives nothing away
    core::SongFiles songs;
    struct Row {
        const char* name;
        const std::vector<std::string>* texts;
        const char* encoding; // iconv's name of the bytes stored
        bool wantConverted;   // the text itself is shown (else: the bytes as stored)
        double target;        // the least share shown right
    };
    const Row rows[] = {
        {"Western in Latin-1", &corpora.western, "ISO-8859-1", false, 0.999},
        {"Western as UTF-8 bytes", &corpora.western, "UTF-8", true, 0.98},
        {"Simplified in GBK", &corpora.simplified, "GBK", true, 0.98},
        {"Traditional in Big5", &corpora.traditional, "CP950", true, 0.95},
    };
    for (const Row& row : rows) {
        for (bool trailer : {false, true}) {
            std::size_t right = 0, total = 0;
            std::vector<std::string> misses;
            for (const std::string& text : *row.texts) {
                const bool utf8 = std::string(row.encoding) == "UTF-8";
                std::string bytes = utf8 ? text : Encoded(text, row.encoding);
                if (trailer && bytes.size() > 30) {
                    if (!row.wantConverted || utf8) {
                        // Cut as a trailer holds it: at a character's end.
                        std::size_t n = 30;
                        while (utf8 && n > 0 &&
                               (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80)
                            --n;
                        bytes.resize(n);
                    } else {
                        continue;
                    }
                }
                ++total;
                const std::u16string shown = ShownTitle(songs, path, bytes, trailer);
                std::u16string expected = !row.wantConverted
                                              ? *core::DecodeAs(TextEncoding::AsStored, bytes)
                                          : utf8 ? U16(bytes)
                                                 : U16(text);
                // A trailer's text ends before the blanks that pad it.
                if (trailer)
                    while (!expected.empty() && expected.back() == u' ')
                        expected.pop_back();
                if (shown == expected)
                    ++right;
                else if (misses.size() < 5)
                    misses.push_back(text + " -> " + Utf8(shown));
            }
            const double share = static_cast<double>(right) / static_cast<double>(total);
            std::printf("%-24s %-8s %5zu of %5zu shown right (%.2f%%)\n", row.name,
                        trailer ? "ID3v1" : "ID3v2", right, total, 100.0 * share);
            EXPECT_GE(share, row.target) << row.name << (trailer ? " in ID3v1" : " in ID3v2")
                                         << "; first misses: " << ::testing::PrintToString(misses);
            EXPECT_GE(total, std::min<std::size_t>(row.texts->size(), 3000));
        }
    }
}

// How an old program stored bytes it read as Western text: through Windows-1252 (the
// Windows way) or as Latin-1 code points; the corpora take turns.
std::u16string ReadAsWestern(const std::string& bytes, bool windows) {
    return windows ? *core::DecodeAs(TextEncoding::AsStored, bytes)
                   : songtidy::utf::FromLatin1(bytes);
}

// Texts an older program read as Western bytes and stored as Unicode, the commonest garbage of
// real collections ("ÖÜ½ÜÂ×" for 周杰伦), put as a title into real files of each format that
// stores Unicode and read as the list reads them; and Western texts stored as Unicode, which
// must stay as they are. The full corpora go into MP3 files (a UTF-16 frame); every fifth text
// into the others, which take a save of their own unit each.
TEST(TextEncoding, UnicodeTextsThatAreBytes) {
    const Corpora& corpora = TextCorpora();
    TempDir dir;
    using songtidy::tags::Format;
    struct Kind {
        const char* name;
        fs::path path;
        std::size_t step; // every step-th text of the corpus
    };
    const Kind kinds[] = {
        {"ID3v2 UTF-16", dir / "t.mp3", 1},
        {"FLAC", MakeFlac(dir, "t.flac"), 5},
        {"M4A", MakeSong(dir, "t.m4a", "alac"), 5},
        {"WMA", MakeSong(dir, "t.wma", "wmav2"), 5},
    };
    struct Row {
        const char* name;
        const std::vector<std::string>* texts;
        const char* encoding; // of the bytes read as Western; nullptr: the text itself
        double target;        // the least share shown right
    };
    const Row rows[] = {
        {"GBK read as Western", &corpora.simplified, "GBK", 0.98},
        {"Big5 read as Western", &corpora.traditional, "CP950", 0.95},
        {"UTF-8 read as Western", &corpora.western, "UTF-8", 0.98},
        {"Western as Unicode", &corpora.western, nullptr, 0.999},
    };
    core::SongFiles songs;
    for (const Kind& kind : kinds) {
        std::unique_ptr<songtidy::tags::TaggedFile> unit =
            songtidy::tags::NewTaggedFile(core::SongFiles::FormatOf(kind.path.string()));
        for (const Row& row : rows) {
            std::size_t right = 0, total = 0;
            std::vector<std::string> misses;
            for (std::size_t i = 0; i < row.texts->size(); i += kind.step) {
                const std::string& text = (*row.texts)[i];
                std::u16string stored = U16(text);
                if (row.encoding != nullptr) {
                    const std::string bytes =
                        std::string(row.encoding) == "UTF-8" ? text : Encoded(text, row.encoding);
                    if (bytes.empty())
                        continue;
                    stored = ReadAsWestern(bytes, i % 2 == 0);
                }
                if (kind.step == 1) {
                    const std::string utf16 =
                        "\x01\xFF\xFE"s + std::string(reinterpret_cast<const char*>(stored.data()),
                                                      2 * stored.size());
                    WriteSong(kind.path, Id3v2Tag({{"TIT2", utf16}}), "");
                } else {
                    SaveWithUnit(*unit, kind.path, {{songtidy::tags::Field::Title, stored}});
                }
                ++total;
                core::Reason error;
                const std::optional<core::SongInfo> info = songs.Read(kind.path.string(), error);
                const std::u16string shown =
                    info ? info->Text(songtidy::tags::Field::Title) : u"<unreadable>";
                // A text shown through the guess is marked so (the row in italics).
                if (shown == U16(text) && info->guessed == (row.encoding != nullptr))
                    ++right;
                else if (misses.size() < 5)
                    misses.push_back(text + " -> " + Utf8(shown));
            }
            const double share = static_cast<double>(right) / static_cast<double>(total);
            std::printf("%-22s %-13s %5zu of %5zu shown right (%.2f%%)\n", row.name, kind.name,
                        right, total, 100.0 * share);
            EXPECT_GE(share, row.target) << row.name << " in " << kind.name
                                         << "; first misses: " << ::testing::PrintToString(misses);
            EXPECT_GE(total, std::min<std::size_t>(row.texts->size(), 3000) / kind.step);
        }
    }
}

// Western words in Windows-1252 bytes where the format says UTF-8 (a FLAC comment, a WavPack
// file's APEv2 item): each file's repair offers the word as UTF-8, and nothing else.
TEST(TextEncoding, WesternBytesWhereTheFormatSaysUtf8) {
    const Corpora& corpora = TextCorpora();
    TempDir dir;
    const fs::path flac = MakeFlac(dir, "t.flac"), wv = MakeSong(dir, "t.wv", "wavpack");
    std::unique_ptr<songtidy::tags::TaggedFile> ape =
        songtidy::tags::NewTaggedFile(core::SongFiles::FormatOf(wv.string()));
    core::SongFiles songs;
    for (const fs::path& path : {flac, wv}) {
        std::size_t right = 0, total = 0;
        std::vector<std::string> misses;
        for (std::size_t i = 0; i < corpora.western.size(); i += 3) {
            const std::string& text = corpora.western[i];
            const std::string bytes = Encoded(text, "WINDOWS-1252");
            if (bytes.empty())
                continue;
            if (path == flac) {
                SetComments(path, {"TITLE=" + bytes});
            } else {
                // The unit writes UTF-8 only: the bytes take the place of a word as long.
                const std::string stand(bytes.size(), 'Q');
                SaveWithUnit(*ape, path, {{songtidy::tags::Field::Title, U16(stand)}});
                Bytes file = ReadBytes(path);
                const auto at = std::find_end(file.begin(), file.end(), stand.begin(), stand.end());
                ASSERT_NE(at, file.end());
                std::copy(bytes.begin(), bytes.end(), at);
                WriteBytes(path, file);
            }
            ++total;
            const std::optional<core::SongRepair> repair = songs.RepairOf(path.string());
            if (repair && repair->lines.size() == 1 && repair->lines[0].to == U16(text))
                ++right;
            else if (misses.size() < 5)
                misses.push_back(text + (repair ? " -> " + Utf8(repair->lines[0].to) : " -> none"));
        }
        const double share = static_cast<double>(right) / static_cast<double>(total);
        std::printf("Western bytes in %-5s %5zu of %5zu repaired right (%.2f%%)\n",
                    path.extension().c_str(), right, total, 100.0 * share);
        EXPECT_GE(share, 0.98) << ::testing::PrintToString(misses);
        EXPECT_GE(total, 1500u);
    }
}

// Names and words the guess must get right, and bytes no encoding makes sense of.
TEST(TextEncoding, NamedCasesAndHostileBytes) {
    std::string allHigh;
    for (int b = 0x80; b <= 0xFF; ++b)
        allHigh += static_cast<char>(b);
    std::string tenThousand;
    while (tenThousand.size() < 10000)
        tenThousand += "\xB2\xCC\xB4\xBE\xBC\xD1 "; // 蔡淳佳
    std::string random;
    for (std::uint32_t x = 1; random.size() < 10000;) {
        x = x * 1103515245u + 12345u;
        random += static_cast<char>(0x80 | (x >> 16));
    }
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        TextEncoding expected;
    };
    const Case cases[] = {
        {"Müller", {"M\xFCller"}, TextEncoding::AsStored},
        {"Björk", {"Bj\xF6rk"}, TextEncoding::AsStored},
        {"Sigur Rós", {"Sigur R\xF3s"}, TextEncoding::AsStored},
        {"Édith Piaf",
         {"\xC9"
          "dith Piaf"},
         TextEncoding::AsStored},
        {"Motörhead, Mötley Crüe",
         {"Mot\xF6rhead", "M\xF6tley Cr\xFC"
                          "e"},
         TextEncoding::AsStored},
        {"Françoise Hardy, ¿Qué?", {"Fran\xE7oise Hardy", "\xBFQu\xE9?"}, TextEncoding::AsStored},
        {"curly quotes", {"Don\x92t Stop", "\x93Hello\x94"}, TextEncoding::AsStored},
        {"Beyoncé in UTF-8", {"Beyonc\xC3\xA9"}, TextEncoding::Utf8},
        {"Straße in UTF-8",
         {"Stra\xC3\x9F"
          "e"},
         TextEncoding::Utf8},
        {"蔡淳佳 in GBK", {"\xB2\xCC\xB4\xBE\xBC\xD1"}, TextEncoding::Gbk},
        {"a GBK tag",
         {"\xD4\xC2\xC1\xC1\xB4\xFA\xB1\xED\xCE\xD2\xB5\xC4\xD0\xC4", "\xB5\xCB\xC0\xF6\xBE\xFD"},
         TextEncoding::Gbk},
        {"a Big5 tag",
         {"\xA4\xEB\xAB\x47\xA5\x4E\xAA\xED\xA7\xDA\xAA\xBA\xA4\xDF", "\xBE\x48\xC4\x52\xA7\x67"},
         TextEncoding::Big5},
        {"one high byte", {"\xE9"}, TextEncoding::AsStored},
        {"invalid in every encoding", {"\xFF\xFF\xFF"}, TextEncoding::AsStored},
        {"every high byte", {allHigh}, TextEncoding::AsStored},
        {"10,000 bytes of GBK", {tenThousand}, TextEncoding::Gbk},
        {"10,000 random high bytes", {random}, TextEncoding::AsStored},
        {"GBK and Latin-1 in one tag",
         {"\xB2\xCC\xB4\xBE\xBC\xD1", "Caf\xE9"},
         TextEncoding::AsStored},
        {"plain ASCII", {"Hello", ""}, TextEncoding::AsStored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::TextEvidence evidence;
        for (const std::string& text : c.texts)
            evidence.texts.push_back(text);
        const core::EncodingGuess guess = core::GuessEncoding(evidence);
        EXPECT_EQ(guess.encoding, c.expected) << (guess.unsure ? "unsure" : "");
        EXPECT_GE(guess.confidence, 0.0);
        EXPECT_LE(guess.confidence, 1.0);
        for (const std::string& text : c.texts)
            EXPECT_TRUE(core::DecodeAs(guess.encoding, text).has_value());
    }
    // The file name is evidence: "歌" (B8 E8) alone is too short to be sure of, unless a UTF-8
    // name holds it.
    core::TextEvidence shortText{{"\xCD\xAC"}, {}, {}};
    const core::EncodingGuess alone = core::GuessEncoding(shortText);
    shortText.fileName = "同桌的你";
    const core::EncodingGuess named = core::GuessEncoding(shortText);
    EXPECT_EQ(named.encoding, TextEncoding::Gbk);
    EXPECT_GE(named.confidence, alone.confidence);
}

// Latin-1 frames and trailers read as stored are read as the Windows programs that wrote them
// meant (0x92 is "’"), unless the settings ask for Latin-1 itself.
TEST(TextEncoding, StoredBytesReadAsWindows1252) {
    TempDir dir;
    const fs::path path = dir / "q.mp3";
    WriteSong(path, Id3v2Tag({{"TPE1", Latin1Frame("Don\x92t Stop")}}), Trailer("\x93Hi\x94"));
    core::Reason error;
    core::SongFiles songs;
    const std::optional<core::SongInfo> info = songs.Read(path.string(), error);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->texts.Of(songtidy::tags::Field::Artist), u"Don’t Stop");
    EXPECT_EQ(info->texts.Of(songtidy::tags::Field::Title), u"“Hi”");
    EXPECT_EQ(info->tagKinds, "ID3v2.3 + ID3v1");
    EXPECT_FALSE(info->guessed);
    core::SongOptions latin1;
    latin1.latin1 = core::Latin1Frames::Latin1;
    core::SongFiles asLatin1(latin1);
    EXPECT_EQ(asLatin1.Read(path.string(), error)->texts.Of(songtidy::tags::Field::Artist),
              u"Don\u0092t Stop");
}

// The editor, the batch edit and the command line all save through SongFiles::PrepareWrite, and
// they hand it every field the editor shows: only the field whose text changed may reach the file.
// 1,000 files with Latin-1 frames of Western, GBK and Big5 bytes, a Unicode frame, a user text
// and a trailer that disagrees with them: every frame but the title keeps its bytes, encoding
// byte included, and so does every trailer field but the title.
TEST(TextEncoding, OneFieldSaveKeepsEveryOtherFrame) {
    const Corpora& corpora = TextCorpora();
    TempDir dir;
    core::SongFiles songs;
    const std::string utf16Album = "\x01\xFF\xFE" + std::string("A\0l\0b\0u\0m\0", 10);
    auto frames = [](const std::string& tag) {
        // Each frame's bytes by its ID, from the tag's raw bytes.
        std::map<std::string, std::string> out;
        for (std::size_t at = 10; at + 10 <= tag.size() && tag[at] != '\0';) {
            const std::size_t size = (std::size_t{static_cast<unsigned char>(tag[at + 4])} << 24) |
                                     (std::size_t{static_cast<unsigned char>(tag[at + 5])} << 16) |
                                     (std::size_t{static_cast<unsigned char>(tag[at + 6])} << 8) |
                                     static_cast<unsigned char>(tag[at + 7]);
            out[tag.substr(at, 4)] = tag.substr(at, 10 + size);
            at += 10 + size;
        }
        return out;
    };
    for (std::size_t i = 0; i < 1000; ++i) {
        SCOPED_TRACE(i);
        const std::string artist = i % 3 == 0   ? Encoded(corpora.western[i], "ISO-8859-1")
                                   : i % 3 == 1 ? Encoded(corpora.simplified[i], "GBK")
                                                : Encoded(corpora.traditional[i], "CP950");
        const std::string tag =
            Id3v2Tag({{"TIT2", Latin1Frame("Old title")},
                      {"TPE1", Latin1Frame(artist)},
                      {"TALB", utf16Album},
                      {"COMM", std::string("\0eng\0", 5) + "Caf\xE9"},
                      {"TXXX", Latin1Frame(std::string("note\0", 5) + artist)}});
        // A trailer that disagrees with the ID3v2 tag: Western bytes beside Chinese ones.
        const std::string trailer = Trailer("Old title", artist.substr(0, 30), "Caf\xE9 M\xFCller");
        const fs::path path = dir / "s.mp3";
        WriteSong(path, tag, trailer);
        core::Reason error;
        const std::optional<core::SongInfo> info = songs.Read(path.string(), error);
        ASSERT_TRUE(info);
        // The editor's fields as shown, the title typed anew.
        core::EditValues values;
        const std::u16string* shown[] = {&info->texts.Of(songtidy::tags::Field::Artist),
                                         &info->texts.Of(songtidy::tags::Field::Album),
                                         &info->texts.Of(songtidy::tags::Field::Year),
                                         &info->texts.Of(songtidy::tags::Field::Comment),
                                         &info->texts.Of(songtidy::tags::Field::Title),
                                         &info->texts.Of(songtidy::tags::Field::Track),
                                         &info->texts.Of(songtidy::tags::Field::Genre)};
        for (std::size_t f = 0; f < core::kEditFields; ++f)
            values[f] = *shown[f];
        values[static_cast<std::size_t>(core::EditField::Title)] = u"New title";
        ASSERT_TRUE(SaveTexts(songs, path.string(), values, error)) << error;

        const Bytes after = ReadBytes(path);
        const std::string bytes(after.begin(), after.end());
        std::map<std::string, std::string> before = frames(tag), now = frames(bytes);
        EXPECT_NE(now["TIT2"], before["TIT2"]);
        before.erase("TIT2");
        now.erase("TIT2");
        EXPECT_EQ(now, before);
        // The trailer: only its title changed.
        const std::string v1 = bytes.substr(bytes.size() - 128);
        EXPECT_EQ(v1.substr(0, 3) + v1.substr(33), trailer.substr(0, 3) + trailer.substr(33));
        EXPECT_EQ(v1.substr(3, 9), "New title");
    }
}

// "修复乱码": the frames marked Latin-1 are rewritten in the encoding found (or chosen), every
// other frame kept; a file the guess is unsure of waits for the user's choice.
TEST(TextEncoding, RepairWritesTheEncodingFoundOrChosen) {
    TempDir dir;
    core::SongFiles songs;
    const fs::path gbk = dir / "gbk.mp3";
    WriteSong(gbk,
              Id3v2Tag({{"TPE1", Latin1Frame("\xB2\xCC\xB4\xBE\xBC\xD1")},
                        {"TALB", Latin1Frame("\xD4\xC2\xC1\xC1")},
                        {"TIT2", Latin1Frame("Plain")}}),
              "");
    const std::optional<core::SongRepair> repair = songs.RepairOf(gbk.string());
    ASSERT_TRUE(repair);
    EXPECT_FALSE(repair->unsure);
    EXPECT_EQ(repair->encoding, TextEncoding::Gbk);
    ASSERT_EQ(repair->lines.size(), 2u);
    EXPECT_EQ(repair->lines[0].frame, "TPE1");
    EXPECT_EQ(repair->lines[0].from, u"²Ì´¾¼Ñ");
    EXPECT_EQ(repair->lines[0].to, u"蔡淳佳");
    core::Reason error;
    ASSERT_TRUE(SaveRepair(songs, gbk.string(), *repair, error));
    {
        TagLib::MPEG::File peer(gbk.c_str(), false);
        ASSERT_TRUE(peer.hasID3v2Tag());
        EXPECT_EQ(peer.ID3v2Tag()->artist().to8Bit(true), "蔡淳佳");
        EXPECT_EQ(peer.ID3v2Tag()->album().to8Bit(true), "月亮");
        EXPECT_EQ(peer.ID3v2Tag()->title().to8Bit(true), "Plain");
    }
    EXPECT_FALSE(songs.RepairOf(gbk.string())); // nothing left to repair

    // Western texts need no repair; "Latin-1 as stored" chosen by the user changes nothing.
    const fs::path western = dir / "western.mp3";
    WriteSong(western, Id3v2Tag({{"TPE1", Latin1Frame("Bj\xF6rk")}}), Trailer("Caf\xE9"));
    EXPECT_FALSE(songs.RepairOf(western.string()));
    EXPECT_FALSE(songs.RepairOf(western.string(), TextEncoding::AsStored));

    // A short phrase that reads about as well in GBK as in Big5 (the first of the corpus): the
    // guess will not pick one; the user's choice is written.
    const fs::path unsure = dir / "unsure.mp3";
    const std::string bytes =
        FirstEncoded(TextCorpora().traditional, "CP950", [](const std::string& b) {
            return core::GuessEncoding({{b}, {}, {}}).unsure;
        });
    const core::EncodingGuess guess = core::GuessEncoding({{bytes}, {}, {}});
    ASSERT_TRUE(guess.unsure) << "no unsure text in the corpus";
    WriteSong(unsure, Id3v2Tag({{"TIT2", Latin1Frame(bytes)}}), "");
    const std::optional<core::SongRepair> asked = songs.RepairOf(unsure.string());
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->unsure);
    EXPECT_EQ(asked->candidates, guess.candidates);
    const std::optional<core::SongRepair> chosen =
        songs.RepairOf(unsure.string(), guess.candidates.front());
    ASSERT_TRUE(chosen);
    EXPECT_FALSE(chosen->unsure);
    ASSERT_TRUE(SaveRepair(songs, unsure.string(), *chosen, error));
    TagLib::MPEG::File peer(unsure.c_str(), false);
    EXPECT_EQ(U16(peer.ID3v2Tag()->title().to8Bit(true)),
              *core::DecodeAs(guess.candidates.front(), bytes));
}

// Names from old archives: shown through the guess under "auto", renamed to UTF-8 only when
// the guess is sure; a named code page keeps reading them as before.
TEST(TextEncoding, FileNames) {
    core::SongFiles songs;
    struct Case {
        std::string name;
        std::optional<std::string> repaired;
    };
    const Case cases[] = {
        {"\xB2\xCC\xB4\xBE\xBC\xD1 - \xD4\xC2\xC1\xC1.mp3", "蔡淳佳 - 月亮.mp3"},
        {"\xBE\x48\xC4\x52\xA7\x67 - \xA4\xEB\xAB\x47\xA5\x4E\xAA\xED\xA7\xDA\xAA\xBA\xA4\xDF.mp3",
         "鄧麗君 - 月亮代表我的心.mp3"},
        {"Bj\xF6rk - J\xF3ga.mp3", "Björk - Jóga.mp3"}, // Windows-1252 of a Western archive
        {"\xB8\xB1\xB1\xBE 01 - 晴天.mp3", "副本 01 - 晴天.mp3"}, // Windows' GBK prefix
        {"已经是 UTF-8.mp3", std::nullopt},
        {"\xFF\xFE.mp3", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(songs.RepairedName(c.name), c.repaired);
        const std::u16string shown = songs.DisplayName(c.name);
        if (c.repaired)
            EXPECT_EQ(shown, U16(*c.repaired));
        else if (core::IsValidUtf8(c.name))
            EXPECT_EQ(shown, U16(c.name));
        else
            EXPECT_NE(shown.find(u"\\x"), std::u16string::npos);
    }
    // A path is read part by part: each folder and the name as their own bytes say.
    const std::pair<std::string, std::u16string> paths[] = {
        {"/音乐/下载/\xB2\xCC\xB4\xBE\xBC\xD1.mp3", u"/音乐/下载/蔡淳佳.mp3"},
        {"/\xB2\xCC\xB4\xBE\xBC\xD1/03 - 情人.mp3", u"/蔡淳佳/03 - 情人.mp3"},
        {"/音乐/M\xF6tley Cr\xFC"
         "e.mp3",
         u"/音乐/Mötley Crüe.mp3"},
        {"/\xFF\xFE/下载", u"/\\xFF\\xFE/下载"},
    };
    for (const auto& [bytes, shown] : paths)
        EXPECT_EQ(songs.DisplayName(bytes), shown) << bytes;
    core::SongOptions named;
    named.codePage = "GB18030";
    const core::SongFiles gb(named);
    EXPECT_EQ(gb.DisplayName("Bj\xF6rk.mp3"), core::DisplayName("Bj\xF6rk.mp3", gb.Page()));
    EXPECT_EQ(gb.DisplayName("/下载/\xB2\xCC\xB4\xBE\xBC\xD1.mp3"), u"/下载/蔡淳佳.mp3");
}

// Names from the corpora, each under UTF-8 folders and read part by part: GBK, Big5 and
// Windows-1252 names, and names that put GBK's "副本 " before a UTF-8 name. A name is shown
// right or with its stray bytes; one in a hundred at most is read as other words (the guess
// took GBK for Big5 or the other way), and no mixed name is.
TEST(TextEncoding, NamesPartByPart) {
    const Corpora& corpora = TextCorpora();
    core::SongFiles songs;
    const std::string copy = "\xB8\xB1\xB1\xBE "; // "副本 " in GBK
    struct Row {
        const char* name;
        const std::vector<std::string>* texts;
        const char* encoding; // of the name's bytes; "mixed": "副本 " in GBK, then UTF-8
        double target;
    };
    const Row rows[] = {
        {"GBK names", &corpora.simplified, "GBK", 0.98},
        {"Big5 names", &corpora.traditional, "CP950", 0.95},
        {"Windows-1252 names", &corpora.western, "WINDOWS-1252", 0.98},
        {"副本 + UTF-8 names", &corpora.simplified, "mixed", 0.95},
    };
    for (const Row& row : rows) {
        std::size_t right = 0, total = 0, wrong = 0;
        std::vector<std::string> misses;
        const bool mixed = std::string(row.encoding) == "mixed";
        for (const std::string& text : *row.texts) {
            const std::string bytes = mixed ? copy + text : Encoded(text, row.encoding);
            if (bytes.empty())
                continue;
            ++total;
            const std::string expected = (mixed ? "副本 " : "") + text + ".mp3";
            const std::u16string shown = songs.DisplayName("/音乐/下载/" + bytes + ".mp3");
            const std::optional<std::string> repaired = songs.RepairedName(bytes + ".mp3");
            if (shown == U16("/音乐/下载/" + expected) && repaired == expected) {
                ++right;
                continue;
            }
            // Not read: shown with its stray bytes, and not renamed.
            if (shown.find(u"\\x") == std::u16string::npos || repaired)
                ++wrong;
            if (misses.size() < 5)
                misses.push_back(text + " -> " + Utf8(shown));
        }
        const double share = static_cast<double>(right) / static_cast<double>(total);
        std::printf("%-20s %5zu of %5zu read right (%.2f%%), %zu read wrong\n", row.name, right,
                    total, 100.0 * share, wrong);
        EXPECT_GE(share, row.target) << row.name << ": " << ::testing::PrintToString(misses);
        EXPECT_LE(static_cast<double>(wrong), 0.01 * static_cast<double>(total)) << row.name;
        if (mixed)
            EXPECT_EQ(wrong, 0u) << ::testing::PrintToString(misses);
        EXPECT_GE(total, 3000u);
    }
}
