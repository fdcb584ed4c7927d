/*
 * Checks the parsers that turn git's status and numstat output into entries, and the merging of
 * both into one list of changed files. Most tests feed fixed text to a function and compare whole
 * results, so a field that changes by accident shows up. Others cover the size limits for files
 * and patches and the splitting of paths. The last ones ask for the status of chosen paths, two of
 * them against a real repository.
 */
#include "programs/git_parsers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/git_repo.h"

namespace hk {
namespace {

namespace fs = std::filesystem;
using hk::testing::GitRepo;
using hk::testing::TempHome;
using hk::testing::write_text;
using namespace std::string_literals;

TEST(GitParsers, PorcelainEntries) {
  struct Case {
    const char* name;
    std::string output;
    std::vector<StatusEntry> entries;
  };
  const Case cases[] = {
      {"staged rename, its source, then a work-tree change",
       "R  new.txt\0old.txt\0 M other.txt\0"s,
       {{"new.txt", "R", true}, {"other.txt", "M", false}}},
      {"letters MM, M blank, A blank, blank D", "MM a\0M  b\0A  c\0 D d\0"s,
       {{"a", "M", false}, {"b", "M", true}, {"c", "A", true}, {"d", "D", false}}},
      {"added then changed, conflict", "AM e\0UU f\0"s, {{"e", "M", false}, {"f", "U", false}}},
      {"untracked file and folder", "?? new.txt\0?? dir/\0"s, {{"new.txt", "??", false}, {"dir/", "??", false}}},
      {"short pieces are skipped", "\0ab\0M  x\0"s, {{"x", "M", true}}},
      {"a work-tree rename keeps its source out too", " R moved\0was\0"s, {{"moved", "R", false}}},
      {"a staged rename changed again", "RM new\0old\0?? x\0"s, {{"new", "M", false}, {"x", "??", false}}},
      {"blanks in a path", " M with blanks.txt\0"s, {{"with blanks.txt", "M", false}}},
      {"a piece whose status runs into its path is no record", "R ?? x\0 M y\0"s, {{"y", "M", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_porcelain_z(c.output), c.entries);
  }
}

TEST(GitParsers, UntrackedFoldersAreEntriesButNotFiles) {
  // Git reports a wholly untracked folder as one path ending in a slash, and that slash is what
  // sets dir/ apart from new.txt.
  std::vector<StatusEntry> entries = {{"dir/", "??", false}, {"new.txt", "??", false}, {"a", "M", true}};
  EXPECT_FALSE(is_untracked_file(entries[0]));
  EXPECT_TRUE(is_untracked_file(entries[1]));
  EXPECT_EQ(untracked_files(entries), std::vector<std::string>{"new.txt"});
  EXPECT_EQ(tracked_paths(entries), std::vector<std::string>{"a"});
}

TEST(GitParsers, NumstatRecords) {
  struct Case {
    std::string record;
    std::optional<NumstatLine> line;
  };
  // Only the first two tabs separate fields, so a later tab belongs to the path. A dash in either
  // count marks the file as binary and sets both counts to 0. 4294967296 is 2^32, one more than 32
  // unsigned bits hold, and rejects the record rather than wrapping to 0.
  const Case cases[] = {
      {"3\t1\tsrc/a.cpp", NumstatLine{3, 1, false, "src/a.cpp"}},
      {"-\t-\timage.png", NumstatLine{0, 0, true, "image.png"}},
      {"4\t-\thalf", NumstatLine{0, 0, true, "half"}},
      {"+7\t0\tplus", NumstatLine{7, 0, false, "plus"}},
      {"x\t1\tletter", std::nullopt},
      {"-1\t1\tnegative", std::nullopt},
      {" 1\t1\tblank", std::nullopt},
      {"4294967296\t0\ttoo-big", std::nullopt},
      {"1\t2", std::nullopt},
      {"1\t2\t", NumstatLine{1, 2, false, ""}},
      {"1\t2\tpath with blanks\tand a tab", NumstatLine{1, 2, false, "path with blanks\tand a tab"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(parse_numstat_line(c.record), c.line);
  }
}

TEST(GitParsers, CollectNumstatLinesAndRecords) {
  // Line mode drops the carriage return before the newline and skips lines that don't parse.
  EXPECT_EQ(collect_numstat("1\t2\ta\r\nnoise\n3\t4\tb\n"),
            (std::vector<NumstatLine>{{1, 2, false, "a"}, {3, 4, false, "b"}}));
  // In NUL mode a newline is part of the path, and the empty and the malformed record are skipped.
  EXPECT_EQ(collect_numstat_z("1\t2\ta\nb\0\0-\t-\tc\0bad\0"s),
            (std::vector<NumstatLine>{{1, 2, false, "a\nb"}, {0, 0, true, "c"}}));
}

TEST(GitParsers, TakeWithinSize) {
  TempHome home;
  auto top = home.root() / "top";
  for (const char* name : {"a", "b", "c"}) write_text(top / name, std::string(60, 'x'));
  std::vector<std::string> paths = {"a", "b", "c"};
  // A path is taken while the total before it is below the limit, so the one that crosses it still
  // counts: 0 and 60 are under 100, but 120 is not, which leaves out c.
  EXPECT_EQ(take_within_size(paths, 100, top), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(take_within_size(paths, 0, top), std::vector<std::string>{});
  // A missing file is kept and adds nothing. After a the total is 60, which has reached the limit,
  // so b is left out.
  EXPECT_EQ(take_within_size({"missing", "a", "b"}, 60, top), (std::vector<std::string>{"missing", "a"}));
  // A link counts its own size, not its target's.
  fs::create_symlink(top / "a", top / "link");
  // A link's size is the length of its target path. With link and a taken, the total is that
  // length plus 60, one below the limit, so b is still taken.
  EXPECT_EQ(take_within_size({"link", "a", "b"}, 61 + (top / "a").string().size(), top),
            (std::vector<std::string>{"link", "a", "b"}));
}

TEST(GitParsers, ExactPathBeforeSuffix) {
  // app/index.js comes first in the numstat list and ends in index.js, so matching by suffix alone
  // would give index.js the counts 5 and 1. lib.js has no exact match and takes its counts from
  // sub/dir/lib.js.
  std::vector<StatusEntry> entries = {{"index.js", "M", false}, {"app/index.js", "M", true}, {"lib.js", "A", true}};
  std::vector<NumstatLine> numstat = {{5, 1, false, "app/index.js"}, {2, 3, false, "index.js"},
                                      {9, 0, false, "sub/dir/lib.js"}};
  EXPECT_EQ(merge_entries_numstat(entries, numstat),
            (std::vector<GitFile>{{"index.js", "M", 2, 3, false, false},
                                  {"app/index.js", "M", 5, 1, false, true},
                                  {"lib.js", "A", 9, 0, false, true}}));
}

TEST(GitParsers, MergeStatusNumstatNeedsTheExactPath) {
  std::vector<std::pair<std::string, std::string>> pairs = {{"a.txt", "M"}, {"bin.dat", "A"}, {"x/a.txt", "D"},
                                                            {"renamed", "R"}};
  // Here no suffix match is tried: "old => renamed" doesn't equal renamed, so that file keeps
  // counts of 0.
  std::vector<NumstatLine> numstat = {{1, 1, false, "x/a.txt"}, {0, 0, true, "bin.dat"}, {4, 0, false, "a.txt"},
                                      {1, 0, false, "old => renamed"}};
  EXPECT_EQ(merge_status_numstat(pairs, numstat),
            (std::vector<GitFile>{{"a.txt", "M", 4, 0, false, false},
                                  {"bin.dat", "A", 0, 0, true, false},
                                  {"x/a.txt", "D", 1, 1, false, false},
                                  {"renamed", "R", 0, 0, false, false}}));
}

TEST(GitParsers, CutPatchKeepsWholeCharacters) {
  std::string exact(kPatchCap, 'a');
  EXPECT_FALSE(cut_patch(exact));
  EXPECT_EQ(exact.size(), kPatchCap);

  // The cap falls between the two bytes of é, so the cut moves back one byte and leaves kPatchCap
  // - 1 bytes instead of half a character.
  std::string two_byte_end(kPatchCap - 1, 'a');
  two_byte_end += "\xC3\xA9";  // é: its second byte would be byte 409,601
  ASSERT_EQ(two_byte_end.size(), kPatchCap + 1);
  EXPECT_TRUE(cut_patch(two_byte_end));
  EXPECT_EQ(two_byte_end, std::string(kPatchCap - 1, 'a'));

  std::string long_text(kPatchCap + 500, 'b');
  EXPECT_TRUE(cut_patch(long_text));
  EXPECT_EQ(long_text.size(), kPatchCap);
}

TEST(GitParsers, PathParts) {
  struct Case {
    std::string path;
    std::vector<std::string> parts;
  };
  // Empty pieces and single dots go, and a leading slash becomes a part of its own. Two dots stay,
  // since dropping a/.. would be wrong where a is a link.
  const Case cases[] = {
      {"/a//b/./c/", {"/", "a", "b", "c"}},
      {"a/../b", {"a", "..", "b"}},
      {"", {}},
      {"/", {"/"}},
      {"rel/x", {"rel", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path_parts(c.path), c.parts);
  }
}

TEST(GitParsers, GitFileJsonKeysInOrder) {
  EXPECT_EQ(to_compact(git_files_json({{"a b.txt", "??", 3, 0, false, false}})),
            R"([{"path":"a b.txt","status":"??","added":3,"removed":0,"binary":false,"staged":false}])");
}

TEST(GitParsers, StatusForPathsThroughALinkedFolder) {
  GitRepo repo;
  repo.write("src/a.txt", "one\n");
  repo.write("src/b.txt", "two\n");
  repo.write("~home.txt", "tilde\n");
  repo.commit_all("first");
  repo.write("src/a.txt", "changed\n");
  repo.run("rm src/b.txt");
  repo.write("src/new.txt", "new\n");
  repo.write("~home.txt", "changed\n");
  auto link = repo.home.root() / "link";
  fs::create_directory_symlink(repo.dir, link);
  auto outside = write_text(repo.home.root() / "outside.txt", "x");

  // The folder is reached through a link, yet results are relative to the real top. a.txt is named
  // three times, once by way of .., and gives one entry. Names are relative to src, so the changed
  // ~home.txt at the top isn't reported, and the two paths outside the repository are left out
  // without an error.
  auto result = status_for_paths((link / "src").string(),
                                 {"a.txt", "b.txt", (repo.dir / "src" / "new.txt").string(), "../src/a.txt",
                                  "a.txt", "~home.txt", outside.string(), "../../outside.txt"});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->first, fs::canonical(repo.dir).string());
  EXPECT_EQ(result->second, (std::vector<StatusEntry>{{"src/a.txt", "M", false},
                                                      {"src/b.txt", "D", false},
                                                      {"src/new.txt", "??", false}}));
}

// Git status without a path reports the whole tree, so an empty list has to be answered before git
// is started.
TEST(GitParsers, PorcelainStatusOfNoPathRunsNothing) {
  TempHome home;
  // Not a repository at all: with no path git is never asked.
  auto none = porcelain_status(home.root().string(), {});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST(GitParsers, StatusOfPathsWithPatternCharacters) {
  GitRepo repo;
  repo.write("a[1].txt", "x\n");
  repo.write("a1.txt", "y\n");
  // To git, a[1].txt is by default a pattern that matches a1.txt. Only the literal name may come
  // back.
  auto result = porcelain_status(repo.path(), {"a[1].txt"});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, (std::vector<StatusEntry>{{"a[1].txt", "??", false}}));
}

}  // namespace
}  // namespace hk
