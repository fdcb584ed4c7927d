// The pure parts of change ownership: diff texts, batch cutting, line matching, the token.
#include <gtest/gtest.h>

#include "owners/batch_diff.h"
#include "owners/file_diff.h"
#include "owners/line_matching.h"
#include "owners/owner_groups.h"
#include "owners/owner_patches.h"

namespace hk::owners {
namespace {

// Checks the steps behind line ownership on literal input, without a repository. A combined diff
// is cut into one piece per path, parse_file_diff turns a piece into hunks, and match_file_lines
// gives every hunk line a slot: the index of a session, or kNoOwner. From those slots owner_runs,
// owner_new_text and owner_patch_text rebuild one owner's version of the file and its patch, and
// the last tests pin the change token and the prompt numbers. keys returns views into the strings
// it is given, so that vector must outlive the result.
std::vector<std::string_view> keys(const std::vector<std::string>& lines) {
  return std::vector<std::string_view>(lines.begin(), lines.end());
}

TEST(FileDiffText, ReadsHunkHeadersAndMarksOddDiffsUnusable) {
  struct Row {
    std::string header;
    std::uint64_t start;
  };
  // Only the old side's start is checked: "-12,3" gives 12, a missing count is fine, a plus before
  // the digits is accepted, and a start that is no number reads as 0 without spoiling the diff.
  for (const Row& row : {Row{"@@ -12,3 +12,4 @@", 12}, Row{"@@ -0,0 +1 @@", 0}, Row{"@@ -7 +7 @@", 7},
                         Row{"@@ -x,1 +1 @@", 0}, Row{"@@ -+5 +1 @@", 5}}) {
    SCOPED_TRACE(row.header);
    FileDiff d = parse_file_diff(FileDiff{}, "diff --git a/f b/f\n--- a/f\n+++ b/f\n" + row.header + "\n-old\n+new\n");
    ASSERT_EQ(d.hunks.size(), 1u);
    EXPECT_EQ(d.hunks[0].old_start, row.start);
    EXPECT_FALSE(d.unusable);
  }
  // The same text means two things by place: before the first @@ "--- a/f" is a header, after it
  // "--- a/file" is a removed line whose content is "-- a/file".
  FileDiff after = parse_file_diff(FileDiff{}, "--- a/f\n@@ -1 +1 @@\n--- a/file\n+x\n\\ No newline at end of file\n");
  ASSERT_EQ(after.hunks.size(), 1u);
  EXPECT_EQ(after.hunks[0].removed, std::vector<std::string>{"-- a/file"});
  // Four reasons to give up on a diff: a second file header, a binary notice, a context line where
  // only changed lines are expected, and a text longer than kDiffCap. The head lines passed in
  // must be dropped as well.
  for (std::string odd : {std::string("diff --git a/f b/f\n@@ -1 +1 @@\n-a\n+b\ndiff --git a/f b/f\n"),
                          std::string("Binary files a/x and b/x differ\n"), std::string("@@ -1 +1 @@\n ctx\n"),
                          "@@ -1 +1 @@\n-a\n" + std::string(kDiffCap, '+')}) {
    FileDiff d = parse_file_diff(FileDiff{"f", "M", "100644", {"a"}, {}, true, true, false, false}, odd);
    EXPECT_TRUE(d.unusable);
    EXPECT_TRUE(d.hunks.empty());
    EXPECT_TRUE(d.head_lines.empty());
  }
  // Pins the edge of the cap: a single line of kDiffCap - 2 bytes still passes, and one byte more
  // makes the diff unusable.
  Hunk exact{{std::string(kDiffCap - 2, 'a')}, {}, 1};
  EXPECT_FALSE(finish_file_diff(FileDiff{"f", "M", "", {}, {exact}, true, true, false, false}).unusable);
  exact.removed[0] += 'a';
  EXPECT_TRUE(finish_file_diff(FileDiff{"f", "M", "", {}, {exact}, true, true, false, false}).unusable);
}

TEST(FileDiffText, SplitsTextIntoLinesAndBack) {
  struct Row {
    std::string text;
    std::vector<std::string> lines;
    bool newline;
  };
  // Empty text has no lines yet counts as ending with a newline, and a carriage return stays part
  // of its line. Both are needed for the round trip below to give back the same bytes.
  for (const Row& row : {Row{"a\n", {"a"}, true}, Row{"a", {"a"}, false}, Row{"a\n\n", {"a", ""}, true},
                         Row{"", {}, true}, Row{"a\r\nb", {"a\r", "b"}, false}}) {
    SCOPED_TRACE(row.text);
    TextLines split = split_text_lines(row.text);
    EXPECT_EQ(split.lines, row.lines);
    EXPECT_EQ(split.ends_with_newline, row.newline);
    EXPECT_EQ((NewText{NewText::Kind::lines, split.lines, split.ends_with_newline}.text()), row.text);
  }
}

TEST(BatchDiff, DecodesHeadersByTheirEqualHalves) {
  const std::set<std::string> paths{"a b/c.txt", "x b/y", "tab\there", "naïve.txt", "plain"};
  struct Row {
    std::string header;
    std::optional<std::string> path;
  };
  // The path is found where both halves agree: "a/x b/y" and "b/x b/y" are seven bytes each around
  // the middle space, while splitting at the first " b/" would give x. The octal \303\257 stands
  // for the two bytes of ï. A path outside the set, or an unknown escape such as \q, gives
  // nothing.
  for (const Row& row : {Row{"diff --git a/a b/c.txt b/a b/c.txt\n", "a b/c.txt"},
                         Row{"diff --git a/x b/y b/x b/y\n", "x b/y"},
                         Row{"diff --git \"a/tab\\there\" \"b/tab\\there\"\n", "tab\there"},
                         Row{"diff --git \"a/na\\303\\257ve.txt\" \"b/na\\303\\257ve.txt\"\n", "naïve.txt"},
                         Row{"diff --git a/other b/other\n", std::nullopt},
                         Row{"diff --git \"a/bad\\q\" \"b/bad\\q\"\n", std::nullopt}}) {
    SCOPED_TRACE(row.header);
    std::optional<std::size_t> prefix;
    EXPECT_EQ(decode_diff_header(row.header, paths, prefix), row.path);
  }
  std::optional<std::size_t> prefix;
  EXPECT_EQ(decode_diff_header("diff --git plain plain\n", paths, prefix), "plain");
  // A header without a/ and b/ sets the prefix to 0, which is why each row above starts with a
  // fresh one.
  EXPECT_EQ(prefix, 0u);
}

TEST(BatchDiff, CutsCombinedOutputOrRefuses) {
  const std::vector<std::string> batch{"a", "b", "quiet"};
  auto cut = cut_combined_diff("diff --git a/a b/a\n@@ -1 +1 @@\n-x\n+y\ndiff --git a/b b/b\n@@ -0,0 +1 @@\n+z", batch);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->at("a"), "diff --git a/a b/a\n@@ -1 +1 @@\n-x\n+y\n");
  EXPECT_EQ(cut->at("b"), "diff --git a/b b/b\n@@ -0,0 +1 @@\n+z");
  // A path of the batch that git printed nothing for still gets an entry, so at() finds it and
  // yields an empty diff.
  EXPECT_EQ(cut->at("quiet"), "");
  // Two headers for one path in a row stay together as one piece, which the parser then marks
  // unusable. The same path coming back after another one is refused, as the third row below
  // shows.
  auto type_change = cut_combined_diff("diff --git a/a b/a\n-x\ndiff --git a/a b/a\n+y\n", batch);
  ASSERT_TRUE(type_change);
  EXPECT_EQ(parse_file_diff(FileDiff{}, type_change->at("a")).unusable, true);
  for (std::string bad : {"* Unmerged path a\n", "stray\ndiff --git a/a b/a\n",
                          "diff --git a/a b/a\ndiff --git a/b b/b\ndiff --git a/a b/a\n",
                          "diff --git a/zz b/zz\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(cut_combined_diff(bad, batch));
  }
}

TEST(LineMatching, CommonLinesUseTheTableOrTheGreedyScan) {
  std::vector<std::string> a{"p", "x", "y", "z", "s"}, b{"p", "y", "q", "x", "z", "s"};
  // The result holds indexes into the second list: p, y, z, s at 0, 1, 4, 5. Taking x in place of
  // y would be just as long, so this also pins how the tie is broken.
  EXPECT_EQ(common_lines(keys(a), keys(b)), (std::vector<std::size_t>{0, 1, 4, 5}));
  // Middles of 2,000 by 1,000 lines take the table; 2,001 by 1,000 the greedy scan, which
  // takes the first match it finds and so misses the longer run.
  for (std::size_t n : {2000u, 2001u}) {
    SCOPED_TRACE(n);
    // The lists differ at both ends, so nothing is trimmed and the middles are the full lists. The
    // table finds the 999 y's; the greedy scan pairs the leading x with the last line of small and
    // has nothing left after it, hence 1.
    std::vector<std::string> big(n, "y"), small(1000, "y");
    big.front() = "x";
    small.back() = "x";
    EXPECT_EQ(common_lines(keys(big), keys(small)).size(), n == 2000u ? 999u : 1u);
  }
}

TEST(LineMatching, LettersAndDigitsAreEvidence) {
  // The test is by character, not by byte: «» are not ASCII but carry no evidence, while é, ⅷ, ½
  // and 日 do.
  for (std::string none : {"", "  }", "----", "\t);", "«»"}) EXPECT_TRUE(has_no_alnum(none)) << none;
  for (std::string some : {"a", "}x", "7", "é", "ⅷ", "½", "日"}) EXPECT_FALSE(has_no_alnum(some)) << some;
}

// A session's place in the outer vector becomes its slot number. The lists hold pointers into
// sessions, which must stay alive through the call.
std::vector<HunkSlots> match(const std::vector<Hunk>& hunks, const std::vector<std::vector<FileEdit>>& sessions,
                             const std::string& status = "M") {
  std::vector<std::vector<const FileEdit*>> lists;
  for (const auto& edits : sessions) {
    lists.emplace_back();
    for (const auto& e : edits) lists.back().push_back(&e);
  }
  return match_file_lines(hunks, status, lists);
}

TEST(LineMatching, FollowsTheClaimAndFillRules) {
  // In the expected values each hunk has the slots of its removed lines first and those of its
  // added lines second.
  const Slot none = kNoOwner;
  // An edit that re-adds an unchanged line claims only through its new line.
  EXPECT_EQ(match({Hunk{{}, {"keep", "new"}, 3}}, {{FileEdit{"f", {"keep"}, {"keep", "new"}, 1, false}}}),
            (std::vector<HunkSlots>{{{}, {none, 0}}}));
  // Braces and blank lines follow the nearest line with a letter above, else below.
  EXPECT_EQ(match({Hunk{{}, {"}", "", "call()", "}"}, 3}}, {{FileEdit{"f", {}, {"call()"}, 1, false}}}),
            (std::vector<HunkSlots>{{{}, {0, 0, 0, 0}}}));
  // No line here has a letter to follow, so even the brace the edit did write is left without an
  // owner.
  EXPECT_EQ(match({Hunk{{}, {"}", ""}, 3}}, {{FileEdit{"f", {}, {"}"}, 1, false}}}),
            (std::vector<HunkSlots>{{{}, {none, none}}}));
  // Equal claims: the newer edit owns the lines both matched.
  EXPECT_EQ(match({Hunk{{}, {"one", "two"}, 1}}, {{FileEdit{"f", {}, {"one", "two"}, 1, false}},
                                                 {FileEdit{"f", {}, {"one", "two"}, 2, false}}}),
            (std::vector<HunkSlots>{{{}, {1, 1}}}));
  // Shared lines: a neighbour decides; a single shared line alone claims nothing.
  EXPECT_EQ(match({Hunk{{}, {"mine", "shared"}, 1}},
                  {{FileEdit{"f", {}, {"mine"}, 1, false}}, {FileEdit{"f", {}, {"shared"}, 2, false}},
                   {FileEdit{"f", {}, {"shared"}, 3, false}}}),
            (std::vector<HunkSlots>{{{}, {0, none}}}));
  // Carriage returns: one is dropped before comparing.
  EXPECT_EQ(match({Hunk{{}, {"text\r", "more\r\r"}, 1}}, {{FileEdit{"f", {}, {"text", "more"}, 1, false}}}),
            (std::vector<HunkSlots>{{{}, {0, none}}}));
  // A deleted file goes to the newest whole-file deletion.
  EXPECT_EQ(match({Hunk{{"a1", "a2"}, {}, 1}},
                  {{FileEdit{"f", {}, {}, 9, true}}, {FileEdit{"f", {"a1", "a2"}, {}, 20, false}},
                   {FileEdit{"f", {}, {}, 5, true}}},
                  "D"),
            (std::vector<HunkSlots>{{{0, 0}, {}}}));
}

TEST(OwnerPatches, InterleavesRunsSoEachOwnerSeesTheOthersAsContext) {
  FileDiff file{"f.txt", "M", "100644", {"l1", "l2", "l3", "l4", "l5", "l6"}, {Hunk{{"l5"}, {"new5", "extra"}, 5}},
                true, true, false, false};
  // The removal of l5 and the line new5 belong to owner 0, and extra to owner 1. Owner 1's text
  // therefore keeps l5, and owner 0's leaves extra out.
  std::vector<HunkSlots> slots{{{0}, {0, 1}}};
  auto a = owner_runs(file, slots, 0);
  NewText ta = owner_new_text(file, a);
  EXPECT_EQ(ta.text(), "l1\nl2\nl3\nl4\nnew5\nl6\n");
  auto b = owner_runs(file, slots, 1);
  NewText tb = owner_new_text(file, b);
  EXPECT_EQ(tb.text(), "l1\nl2\nl3\nl4\nl5\nextra\nl6\n");
  EXPECT_EQ(owner_patch_text(file, b, tb),
            "diff --git a/f.txt b/f.txt\n--- a/f.txt\n+++ b/f.txt\n@@ -3,4 +3,5 @@\n l3\n l4\n l5\n+extra\n l6\n");
  // The old file ends without a newline, so adding c after b also changes b's own line: the patch
  // must remove b and add it again with its newline.
  FileDiff open_end{"g", "M", "100644", {"a", "b"}, {Hunk{{}, {"c"}, 2}}, false, true, false, false};
  auto entries = owner_runs(open_end, {{{}, {0}}}, 0);
  NewText text = owner_new_text(open_end, entries);
  EXPECT_EQ(owner_patch_text(open_end, entries, text),
            "diff --git a/g b/g\n--- a/g\n+++ b/g\n@@ -1,2 +1,3 @@\n a\n-b\n\\ No newline at end of file\n+b\n+c\n");
}

TEST(OwnerGroups, TheChangeTokenIsSipHashOneThreeOverMarkedTexts) {
  // The length is given because the first byte is a NUL, which would end the string at once.
  const std::string key(reinterpret_cast<const char*>(u8"\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e"), 15);
  EXPECT_EQ(siphash(key, 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, 2, 4), 0xa129ca6149be45e5ULL);
  EXPECT_EQ(siphash("abc", 0, 0, 1, 3), 0xc03bc3a0042630f2ULL);
  EXPECT_EQ(change_token({"head", "a.txt"}), 0x884ba0dc0c59a74eULL);
  EXPECT_EQ(token_text(255), "00000000000000ff");
}

TEST(OwnerGroups, NumbersPromptRoundsAfterTheCutOnes) {
  std::vector<SessionEdits> sessions{SessionEdits{"/t.jsonl", "T", {100, 200, 300}, {}, 5, AgentKind::Claude}};
  GroupDraft draft{0, {}, {50, 250, 250, 100}, {}};
  OwnerGroup g = build_owner_group(draft, sessions, "h");
  // Five earlier rounds were cut, so numbering starts at 6. The edit at 100 falls in the first
  // kept round, as a time equal to the prompt's counts, and both at 250 in the second, giving 6
  // and 7 once each. The edit at 50 precedes every kept prompt and adds no number.
  EXPECT_EQ(g.prompts, (std::vector<std::uint32_t>{6, 7}));
  EXPECT_EQ(g.latest, 250);
  EXPECT_EQ(g.agent, "claude");
}

}  // namespace
}  // namespace hk::owners
