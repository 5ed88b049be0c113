// What both tag units do with files that are not plain song files, or that change under them:
// FIFOs and devices, other programs writing during a save, extended attributes, the temporary
// files of saves.

#include "FileIO.h"
#include "TMp3Tag.h"
#include "TWmaTag.h"
#include "TestSupport.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// In a child that is killed when it has not answered in `seconds`: a call that blocks shows as
// -1 instead of hanging the tests.
int InChildWithin(unsigned seconds, const std::function<int()>& fn) {
    return InChild([&] {
        ::alarm(seconds);
        return fn();
    });
}

} // namespace

// None of these is a song file, and none may hold the program up: a FIFO with no writer would
// block a plain open for ever.
TEST(SongFiles, FifoDeviceAndFolderAreNoSongFiles) {
    TempDir dir;
    for (const std::string ext : {".mp3", ".wma"}) {
        ASSERT_EQ(::mkfifo((dir / ("fifo" + ext)).c_str(), 0644), 0);
        fs::create_symlink("/dev/zero", dir / ("device" + ext));
        fs::create_directory(dir / ("folder" + ext));
    }
    for (const std::string name : {"fifo", "device", "folder"}) {
        SCOPED_TRACE(name);
        const fs::path mp3 = dir / (name + ".mp3");
        const fs::path wma = dir / (name + ".wma");
        int rc = InChildWithin(10, [&] {
            TIDmp3 m;
            TIDwma w;
            int answers = 0;
            answers += !m.ReadFromFile(mp3) && m.LastError == kNotRegularFile;
            answers += !m.SaveToFile(mp3) && m.LastError == kNotRegularFile;
            answers += !w.ReadFromFile(wma) && w.LastError == kNotRegularFile;
            answers += !w.SaveToFile(wma) && w.LastError == kNotRegularFile;
            return answers;
        });
        EXPECT_EQ(rc, 4);
    }
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.mp3"));
    EXPECT_TRUE(fs::is_directory(dir / "folder.wma"));
}

// Each false answer carries its reason.
TEST(SongFiles, FalseAnswersSayWhy) {
    TempDir dir;
    WriteBytes(dir / "short.mp3", Bytes(100, 1));
    WriteBytes(dir / "text.wma", Bytes(100, 'x'));
    WriteBytes(dir / "empty.mp3", {});
    fs::create_symlink("loop.mp3", dir / "loop.mp3");
    fs::create_symlink("loop.wma", dir / "loop.wma");
    TIDmp3 m;
    TIDwma w;
    EXPECT_FALSE(m.ReadFromFile(dir / "missing.mp3"));
    EXPECT_EQ(m.LastError, ENOENT);
    EXPECT_FALSE(m.SaveToFile(dir / "loop.mp3"));
    EXPECT_EQ(m.LastError, ELOOP);
    for (const char* tooShort : {"short.mp3", "empty.mp3"}) {
        EXPECT_FALSE(m.SaveToFile(dir / tooShort));
        EXPECT_EQ(m.LastError, 0) << tooShort;
    }
    EXPECT_FALSE(w.ReadFromFile(dir / "missing.wma"));
    EXPECT_EQ(w.LastError, ENOENT);
    EXPECT_FALSE(w.SaveToFile(dir / "loop.wma"));
    EXPECT_EQ(w.LastError, ELOOP);
    EXPECT_FALSE(w.SaveToFile(dir / "text.wma"));
    EXPECT_EQ(w.LastError, 0);
    // A trailer that cannot be appended (the disk is full, here a file size limit).
    CopyFixture("plain.mp3", dir, "full.mp3");
    const Bytes before = ReadBytes(dir / "full.mp3");
    int rc = InChildWithFileSizeLimit(before.size() + 50, [&] {
        TIDmp3 tag;
        tag.ReadFromFile(dir / "full.mp3");
        tag.SetTitle("x");
        return !tag.HasTag && !tag.SaveToFile(dir / "full.mp3") && tag.LastError == EFBIG;
    });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(ReadBytes(dir / "full.mp3"), before);
}

// Another program appends to the file while a save copies it (at the fault point between the
// new file's writing and its rename, so it happens on every run): the save must not put its
// copy, which lacks what was appended, in the file's place.
TEST(SongFiles, SaveLeavesAFileAnotherProgramWritesMeanwhile) {
    TempDir dir;
    static fs::path path;
    path = dir / "growing.wma";
    Bytes bytes = ReadBytes(Fixture("full.wma"));
    bytes.resize(bytes.size() + (1u << 20), 0x5A);
    WriteBytes(path, bytes);

    songtidy::io::SetFaultHook([](std::string_view point) {
        if (point != "replace: new file written")
            return;
        const pid_t writer = ::fork(); // another program
        if (writer == 0) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
            const char chunk[512] = {1};
            ::_exit(fd >= 0 && ::write(fd, chunk, sizeof chunk) == sizeof chunk ? 0 : 1);
        }
        ::waitpid(writer, nullptr, 0);
    });
    TIDwma tag;
    tag.ReadFromFile(path);
    tag.SetTitle(u"Saved while another program writes");
    const bool saved = tag.SaveToFile(path);
    const int error = tag.LastError;
    songtidy::io::SetFaultHook(nullptr);

    EXPECT_FALSE(saved);
    EXPECT_EQ(error, kChangedDuringSave);
    const Bytes after = ReadBytes(path);
    ASSERT_EQ(after.size(), bytes.size() + 512);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), after.begin())); // nothing was replaced
    EXPECT_EQ(after.back(), 0);                                         // the writer's last bytes
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"growing.wma"});
}

// Marks that file managers and backup tools keep in extended attributes stay with the file.
TEST(SongFiles, SaveKeepsExtendedAttributes) {
    TempDir dir;
    const fs::path path = CopyFixture("full.wma", dir, "t.wma");
    const std::string value = "kept \x01\xFF";
    if (::setxattr(path.c_str(), "user.songtidy.test", value.data(), value.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes: " << std::strerror(errno);
    TIDwma tag;
    tag.ReadFromFile(path);
    tag.SetAlbum(u"new album");
    ASSERT_TRUE(tag.SaveToFile(path));
    char back[64] = {};
    ssize_t n = ::getxattr(path.c_str(), "user.songtidy.test", back, sizeof back);
    ASSERT_EQ(n, static_cast<ssize_t>(value.size()));
    EXPECT_EQ(std::string(back, static_cast<std::size_t>(n)), value);
}

// A save killed part-way leaves its temporary file; it says whose it is, and the next listing
// of the folder removes it - but never one a running save holds, nor a file of the user's.
TEST(SongFiles, TemporaryFilesOfKilledSavesAreRecognisedAndRemoved) {
    using namespace songtidy::io;
    TempDir dir;
    const fs::path song = CopyFixture("full.wma", dir, "Song 歌.wma");
    int rc = InChild([&] {
        ReplacementFile out(song);
        ::_exit(out.valid() ? 0 : 1); // killed: no destructor runs
        return 1;
    });
    ASSERT_EQ(rc, 0);
    std::vector<std::string> names = dir.Entries();
    ASSERT_EQ(names.size(), 2u);
    const std::string left = names[0] == "Song 歌.wma" ? names[1] : names[0];
    EXPECT_EQ(left.rfind(".Song 歌.wma.songtidy-save-", 0), 0u) << left;
    EXPECT_TRUE(IsSaveFileName(left));

    for (const char* notOurs : {"Song.songtidy-save-notes", ".x.songtidy-save-12345",
                                ".x.songtidy-save-12345!", "x.songtidy-save-123456"}) {
        EXPECT_FALSE(IsSaveFileName(notOurs)) << notOurs;
        WriteBytes(dir / notOurs, {1});
        EXPECT_FALSE(RemoveStaleSaveFile(dir / notOurs)) << notOurs;
    }
    {
        ReplacementFile running(song);
        ASSERT_TRUE(running.valid());
        for (const std::string& name : dir.Entries())
            if (name != left && IsSaveFileName(name))
                EXPECT_FALSE(RemoveStaleSaveFile(dir / name)) << "a running save's file";
    }
    EXPECT_TRUE(RemoveStaleSaveFile(dir / left));
    EXPECT_FALSE(fs::exists(dir / left));
    EXPECT_TRUE(fs::exists(song));
}

// A very long name leaves room for the mark that says what the temporary file is.
TEST(SongFiles, TemporaryNameOfALongNameStillFits) {
    TempDir dir;
    const std::string name = std::string(251, 'n') + ".wma";
    CopyFixture("full.wma", dir, name);
    TIDwma tag;
    ASSERT_TRUE(tag.ReadFromFile(dir / name));
    tag.SetTitle(u"long");
    ASSERT_TRUE(tag.SaveToFile(dir / name));
    TIDwma back;
    ASSERT_TRUE(back.ReadFromFile(dir / name));
    EXPECT_EQ(Utf8(back.Title), "long");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{name});
}

// A listing's reads served from 4 KB blocks give the very bytes the file holds, across block
// boundaries and at its end (short there, as the file is), and a read too big for the blocks
// goes to the file.
TEST(SongFiles, ReadCacheGivesTheFilesBytes) {
    TempDir dir;
    Bytes bytes(10000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const fs::path path = dir / "f.bin";
    WriteBytes(path, bytes);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const songtidy::io::ReadCache cache(fd, bytes.size());
    const struct {
        std::uint64_t offset;
        std::size_t n, expected;
    } cases[] = {{0, 36, 36},   {4090, 20, 20},    {9990, 10, 10},  {9990, 128, 10},
                 {10000, 4, 0}, {12000, 4, 0},     {3, 4096, 4096}, {0, 10000, 10000},
                 {8191, 1, 1},  {8192, 1808, 1808}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> got(c.n, 0xEE);
        EXPECT_EQ(songtidy::io::ReadUpTo(fd, c.offset, got.data(), c.n),
                  static_cast<std::int64_t>(c.expected))
            << c.offset << "+" << c.n;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(c.expected),
                               bytes.begin() + static_cast<std::ptrdiff_t>(c.offset)))
            << c.offset << "+" << c.n;
        EXPECT_EQ(songtidy::io::ReadAt(fd, c.offset, got.data(), c.n), c.expected == c.n);
    }
    ::close(fd);
}
