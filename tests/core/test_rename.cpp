/*
 * Holds several ways of renaming to one contract: true when the file or folder has moved, false
 * when the target is taken or the source is missing, with the folder then left as it was. The ways
 * stand in tables of function pointers, so each goes through the same steps in a fresh temporary
 * folder.
 */
#include "FileRename.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

// Every way of renaming: never over another file, never losing one.
TEST(RenameNoReplace, EachWayKeepsBothFilesOnACollision) {
    using Rename = bool (*)(const std::filesystem::path&, const std::filesystem::path&);
    const std::pair<const char*, Rename> ways[] = {{"renameat2", core::RenameNoReplace},
                                                   {"link", core::RenameByLink},
                                                   {"claimed name", core::RenameOverClaimedName}};
    for (const auto& [name, rename] : ways) {
        SCOPED_TRACE(name);
        TempDir dir;
        WriteBytes(dir / "a", {'a'});
        WriteBytes(dir / "b", {'b'});
        EXPECT_FALSE(rename(dir / "a", dir / "b"));
        EXPECT_EQ(ReadBytes(dir / "a"), Bytes{'a'});
        EXPECT_EQ(ReadBytes(dir / "b"), Bytes{'b'});

        EXPECT_TRUE(rename(dir / "a", dir / "c"));
        EXPECT_EQ(ReadBytes(dir / "c"), Bytes{'a'});
        // The listing also shows that the old name is gone and no helper file remains.
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"b", "c"}));

        EXPECT_FALSE(rename(dir / "gone", dir / "d"));
        // A way that creates the target name first has to take it back when the source turns out
        // to be missing.
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"b", "c"}));
    }
}

TEST(RenameNoReplace, HardLinksOfOneFileAreNotALetterCaseRename) {
    TempDir dir;
    WriteBytes(dir / "a", {'a'});
    std::filesystem::create_hard_link(dir / "a", dir / "A");
    // Both names lead to one inode, as they would for a change of letter case where case is
    // ignored. POSIX rename() reports success here and does nothing.
    EXPECT_FALSE(core::RenameNoReplace(dir / "a", dir / "A"));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"A", "a"}));
}

// A folder is renamed whole, and never over another folder, not even an empty one (which the
// system's rename() would replace).
TEST(RenameNoReplace, FoldersNeverReplaceAFolder) {
    using Rename = bool (*)(const std::filesystem::path&, const std::filesystem::path&);
    // The way by hard link is absent, since Linux does not allow hard links to folders.
    const std::pair<const char*, Rename> ways[] = {{"renameat2", core::RenameNoReplace},
                                                   {"claimed name", core::RenameOverClaimedName}};
    for (const auto& [name, rename] : ways) {
        SCOPED_TRACE(name);
        TempDir dir;
        std::filesystem::create_directory(dir / "a");
        WriteBytes(dir / "a" / "song", {'s'});
        std::filesystem::create_directory(dir / "empty");
        EXPECT_FALSE(rename(dir / "a", dir / "empty"));
        EXPECT_TRUE(std::filesystem::is_empty(dir / "empty"));
        EXPECT_TRUE(rename(dir / "a", dir / "b"));
        EXPECT_EQ(ReadBytes(dir / "b" / "song"), Bytes{'s'});
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"b", "empty"}));
    }
}
