/*
 * Checks the plans made from a song list before anything is written, for renames and for edits of
 * texts, and the moves that carry a rename plan out. Listed makes a real folder and a matching
 * list; PlanRenames gives each checked row a step with an outcome and a new name, and
 * CarryOutMoves returns one error number per step. Each row keeps the state its file had when
 * listed, which lets a plan tell a file that has since gone or changed. As each file's bytes are
 * its first name, Contents taken before and after the moves shows where every song went.
 */
#include "Plans.h"
#include "SongFormat.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace testing_support;
using core::Outcome;

namespace {

struct Song {
    std::string name;
    std::u16string artist, title;
    // An unchecked row gets no step, but its file still occupies its name and can block another
    // row.
    bool checked = true;
};

// A folder holding each song as a file whose bytes are its name, listed in that order.
struct Listed {
    TempDir dir;
    core::SongList songs;
    std::vector<core::SongList::Id> order;

    explicit Listed(const std::vector<Song>& list, const std::vector<std::string>& others = {}) {
        // These files never enter the list, so a plan can learn of them only from the folder.
        for (const std::string& name : others)
            WriteBytes(dir / name, Bytes(name.begin(), name.end()));
        for (const Song& song : list) {
            const std::filesystem::path path = dir / song.name;
            WriteBytes(path, Bytes(song.name.begin(), song.name.end()));
            const core::SongList::Id id = songs.Add(path.string());
            songs[id].texts.Of(songtidy::tags::Field::Artist) = song.artist;
            songs[id].texts.Of(songtidy::tags::Field::Title) = song.title;
            songs[id].checked = song.checked;
            // Taken after the bytes are written: an earlier state would not match the file, and
            // the row would count as changed.
            songs[id].file = core::StateOfPath(path.string());
            order.push_back(id);
        }
    }
    // What each file holds, by name: which song went where.
    std::map<std::string, std::string> Contents() const {
        std::map<std::string, std::string> out;
        for (const std::string& name : dir.Entries()) {
            const Bytes bytes = ReadBytes(dir / name);
            out[name] = std::string(bytes.begin(), bytes.end());
        }
        return out;
    }
    std::string Name(const core::RenameStep& step) const {
        // Cuts off the folder and the separator after it. A skipped step has an empty target, on
        // which substr would throw for a start past the end.
        return step.to.empty() ? "" : step.to.substr(dir.path().string().size() + 1);
    }
};

struct PlanCase {
    const char* what;
    std::vector<Song> songs;
    std::vector<std::string> others; // files in the folder that are not listed
    bool number;
    std::vector<std::pair<Outcome, std::string>> expected; // per checked row: outcome, new name
};

} // namespace

TEST(RenamePlan, OutcomesAndNames) {
    // Rule 1 joins artist and title with " - " and keeps the extension's letter case. With
    // numbering on, the first of three equal rows takes the plain name; "(2)" belongs to an
    // unlisted file, so the others get "(3)" and "(4)". A name held by a row that will itself move
    // counts as free, which allows chains and swaps. If the last row of a chain cannot move, every
    // row waiting behind it is NameExists too.
    const PlanCase cases[] = {
        {"plain, skipped, unchanged",
         {{"a.mp3", u"A", u"T"}, {"b.mp3", u"", u"T"}, {"B - T.mp3", u"B", u"T"}},
         {},
         false,
         {{Outcome::Change, "A - T.mp3"},
          {Outcome::Skipped, ""},
          {Outcome::Unchanged, "B - T.mp3"}}},
        {"two rows want one name: both stay",
         {{"a.mp3", u"A", u"T"}, {"b.mp3", u"A", u"T"}, {"c.mp3", u"C", u"T"}},
         {},
         false,
         {{Outcome::NameCollision, "A - T.mp3"},
          {Outcome::NameCollision, "A - T.mp3"},
          {Outcome::Change, "C - T.mp3"}}},
        {"two rows want one name: numbered",
         {{"a.mp3", u"A", u"T"}, {"b.mp3", u"A", u"T"}, {"c.mp3", u"A", u"T"}},
         {"A - T (2).mp3"},
         true,
         {{Outcome::Change, "A - T.mp3"},
          {Outcome::Change, "A - T (3).mp3"},
          {Outcome::Change, "A - T (4).mp3"}}},
        {"a file keeps the name",
         {{"a.mp3", u"A", u"T"}},
         {"A - T.mp3"},
         false,
         {{Outcome::NameExists, "A - T.mp3"}}},
        {"a file keeps the name: numbered",
         {{"a.MP3", u"A", u"T"}},
         {"A - T.MP3"},
         true,
         {{Outcome::Change, "A - T (2).MP3"}}},
        {"a chain: each name freed by the next move",
         {{"A - T.mp3", u"B", u"T"}, {"B - T.mp3", u"C", u"T"}},
         {},
         false,
         {{Outcome::Change, "B - T.mp3"}, {Outcome::Change, "C - T.mp3"}}},
        {"a swap",
         {{"A - T.mp3", u"B", u"T"}, {"B - T.mp3", u"A", u"T"}},
         {},
         false,
         {{Outcome::Change, "B - T.mp3"}, {Outcome::Change, "A - T.mp3"}}},
        {"a chain blocked at its end stays whole",
         {{"A - T.mp3", u"B", u"T"}, {"B - T.mp3", u"C", u"T"}, {"C - T.mp3", u"", u"", false}},
         {},
         false,
         {{Outcome::NameExists, "B - T.mp3"}, {Outcome::NameExists, "C - T.mp3"}}},
        {"a row that stays keeps its name from another",
         {{"x.mp3", u"A", u"T"}, {"A - T.mp3", u"", u"T"}},
         {},
         false,
         {{Outcome::NameExists, "A - T.mp3"}, {Outcome::Skipped, ""}}},
        {"names that cannot be",
         {{"a.mp3", u"A/B", u"T"}, {"b.mp3", u"A\x1b[2J", u"T"}},
         {},
         false,
         {{Outcome::BadName, "A/B - T.mp3"}, {Outcome::BadName, "A\x1b[2J - T.mp3"}}},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.what);
        Listed listed(c.songs, c.others);
        const core::RenamePlan plan = core::PlanRenames(listed.songs, listed.order, 1, c.number);
        // Fatal, because the loop below uses one index for both vectors.
        ASSERT_EQ(plan.steps.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(plan.steps[i].outcome, c.expected[i].first) << i;
            EXPECT_EQ(listed.Name(plan.steps[i]), c.expected[i].second) << i;
        }
        // Carried out, every planned name is reached and no file is lost.
        const auto before = listed.Contents();
        // The errors are indexed by step, and a step that needs no move reports 0 as well. In the
        // swap neither file can simply go first, as each target is still taken.
        const std::vector<int> errors = core::CarryOutMoves(plan, core::RenameMoves(plan), nullptr);
        const auto after = listed.Contents();
        // A replaced file would lower the count, and a helper name left behind would raise it.
        EXPECT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < plan.steps.size(); ++i) {
            const core::RenameStep& step = plan.steps[i];
            EXPECT_EQ(errors[i], 0) << i;
            if (step.outcome == Outcome::Change) {
                // The bytes under the new name must be those that stood under the old one; at()
                // throws if either name is missing.
                EXPECT_EQ(after.at(listed.Name(step)),
                          before.at(step.from.substr(listed.dir.path().string().size() + 1)));
            }
        }
    }
}

TEST(RenamePlan, RuleThreeNumbersByListPlace) {
    // The unchecked row yields no step but keeps its place: b.mp3 is at index 1, counted from
    // zero, and gets "(1)" before its title.
    Listed listed({{"a.mp3", u"A", u"T", false}, {"b.mp3", u"B", u"U"}});
    const core::RenamePlan plan = core::PlanRenames(listed.songs, listed.order, 3, false);
    ASSERT_EQ(plan.steps.size(), 1u);
    EXPECT_EQ(listed.Name(plan.steps[0]), "B - (1)U.mp3");
}

TEST(RenamePlan, FilesGoneOrChangedSinceListed) {
    Listed listed({{"a.mp3", u"A", u"T"}, {"b.mp3", u"B", u"T"}});
    std::filesystem::remove(listed.dir / "a.mp3");
    // Five bytes, just as many as "b.mp3" had, so the size alone cannot reveal the change.
    WriteBytes(listed.dir / "b.mp3", {'n', 'e', 'w', '!', '!'});
    const core::RenamePlan plan = core::PlanRenames(listed.songs, listed.order, 1, false);
    EXPECT_EQ(plan.steps[0].outcome, Outcome::Gone);
    EXPECT_EQ(plan.steps[1].outcome, Outcome::Changed);

    // A row whose file could not be read says why, not that its texts are empty.
    Listed unread({{"c.mp3", u"", u""}});
    // With no file state and a reason set, the empty artist and title must not turn the row into a
    // Skipped one.
    unread.songs[0].file.reset();
    unread.songs[0].reason = core::Reason::OfErrno(0, songtidy::tags::Format::Mp3);
    const core::RenamePlan why = core::PlanRenames(unread.songs, unread.order, 1, false);
    EXPECT_EQ(why.steps[0].outcome, Outcome::Unreadable);
    // The step's problem carries the row's reason through unaltered, so ReasonOf can give it back.
    EXPECT_EQ(core::ReasonOf(why.steps[0].outcome, why.steps[0].problem),
              core::Reason::OfErrno(0, songtidy::tags::Format::Mp3));
    // Artist "X" differs from both rows' texts, yet neither outcome is Change: the state of the
    // file counts before its fields do.
    const core::EditPlan edits =
        core::PlanEdits(listed.songs, listed.order, {u"X", std::nullopt, std::nullopt, u""});
    EXPECT_EQ(edits.steps[0].outcome, Outcome::Gone);
    EXPECT_EQ(edits.steps[1].outcome, Outcome::Changed);
}

// Between the preview and the start, files can appear under the planned names: no rename
// replaces them, and a rename that waited for a blocked one fails too.
TEST(RenamePlan, NamesThatAppearAfterThePlanAreNeverReplaced) {
    // The first two rows form a chain, A to B to C, and the third stands apart, to show that a
    // failure stays within its chain.
    Listed listed({{"A - T.mp3", u"B", u"T"}, {"B - T.mp3", u"C", u"T"}, {"x.mp3", u"X", u"T"}});
    const core::RenamePlan plan = core::PlanRenames(listed.songs, listed.order, 1, false);
    WriteBytes(listed.dir / "C - T.mp3", {'c'});
    const auto before = listed.Contents();
    const std::vector<int> errors = core::CarryOutMoves(plan, core::RenameMoves(plan), nullptr);
    // The new "C - T.mp3" stops the second row, whose file then still holds the name the first row
    // waits for. Both report EEXIST, while x.mp3 moves.
    EXPECT_EQ(errors, (std::vector<int>{EEXIST, EEXIST, 0}));
    auto after = listed.Contents();
    EXPECT_EQ(after.at("C - T.mp3"), "c");
    EXPECT_EQ(after.at("A - T.mp3"), before.at("A - T.mp3"));
    EXPECT_EQ(after.at("X - T.mp3"), before.at("x.mp3"));
}

TEST(EditPlan, ChangedFieldsFromTheirOldTexts) {
    Listed listed({{"a.mp3", u"A", u"T"}, {"b.mp3", u"B", u"T"}, {"c.mp3", u"B", u"T", false}});
    // Equal to the year asked for below, so this row's only change is its artist.
    listed.songs[0].texts.Of(songtidy::tags::Field::Year) = u"1999";
    // Values stand in field order, artist first and year third; nullopt leaves a field alone.
    const core::EditPlan plan =
        core::PlanEdits(listed.songs, listed.order, {u"B", std::nullopt, u"1999", std::nullopt});
    ASSERT_EQ(plan.steps.size(), 2u);
    EXPECT_EQ(plan.steps[0].outcome, Outcome::Change);
    ASSERT_EQ(plan.steps[0].changes.size(), 1u);
    EXPECT_EQ(plan.steps[0].changes[0].field, core::EditField::Artist);
    EXPECT_EQ(plan.steps[0].changes[0].from, u"A");
    EXPECT_EQ(plan.steps[0].changes[0].to, u"B");
    // Its artist is already B, so the year comes first among its changes.
    EXPECT_EQ(plan.steps[1].outcome, Outcome::Change); // its year is empty
    EXPECT_EQ(plan.steps[1].changes[0].field, core::EditField::Year);
    EXPECT_EQ(plan.Count(Outcome::Change), 2u);

    const core::EditPlan same = core::PlanEdits(listed.songs, listed.order,
                                                {u"B", std::nullopt, std::nullopt, std::nullopt});
    // Asking for the text a row already has is no change, so nothing would be written for it.
    EXPECT_EQ(same.steps[1].outcome, Outcome::Unchanged);
}
