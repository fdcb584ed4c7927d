/*
 * Sets up real git repositories, runs git_status on them and compares the answer with whole
 * GitFile values: path, status, lines added, lines removed and the binary flag. The staged and
 * unstaged lists are checked apart, because one path can stand in both with different counts.
 * Where a test uses ElementsAre it also pins the order of the list; where it uses std::find, order
 * is left open and the list size is checked instead. The last test needs no repository and pins
 * the JSON text written from a hand-built view.
 */
#include "gitops/status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <thread>

#include "gitops/work_files.h"
#include "gitops_fixtures.h"

namespace hk::gitops {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hk::testing::GitRepo;
using hk::testing::numbered_lines;
using ::testing::ElementsAre;

// The index and the work tree are made to differ from the first commit in separate ways, so a
// count taken from the wrong side shows up. new.txt is the sharpest case: 4 lines are staged and 6
// are on disk, which must read as 4 added when staged and 2 added when unstaged.
TEST(GitStatus, BothSidesWithTheirOwnCounts) {
  GitRepo repo;
  repo.write("edited.txt", numbered_lines(1, 10));
  repo.write("deleted.txt", numbered_lines(1, 3));
  repo.write("moved.txt", numbered_lines(1, 5));
  // The length of 7 has to be given because the literal holds NUL bytes; building the string from
  // the bare pointer would stop after "PNG". Those NULs are also what makes git treat the file as
  // binary, so it ends up with counts of 0 and the flag set.
  repo.write("image.bin", std::string("\x89PNG\0\0\x01", 7));
  repo.commit_all("first");
  repo.write("new.txt", numbered_lines(1, 4));
  repo.run("git add new.txt");
  repo.write("new.txt", numbered_lines(1, 6));  // staged as new, then edited again
  repo.run("git rm -q deleted.txt && git mv moved.txt 'moved again.txt'");
  repo.write("edited.txt", numbered_lines(2, 12));
  repo.write("image.bin", std::string("\x89PNG\0\0\x02", 7));

  auto view = git_status(repo.path());
  ASSERT_TRUE(view.has_value()) << view.error();
  EXPECT_EQ(view->root, repo.path());
  EXPECT_EQ(view->branch, "main");
  EXPECT_EQ(view->head, repo.head());
  EXPECT_FALSE(view->pushed);
  EXPECT_EQ(view->last, "first");
  // A staged rename is reported as two entries, an "A" for the new path and a "D" for the old one,
  // each with the full 5 lines. The order is by path bytes: "moved again.txt" comes before
  // "moved.txt" because a space (0x20) sorts before a dot (0x2e).
  EXPECT_THAT(view->staged,
              ElementsAre(GitFile{"deleted.txt", "D", 0, 3, false}, GitFile{"moved again.txt", "A", 5, 0, false},
                          GitFile{"moved.txt", "D", 0, 5, false}, GitFile{"new.txt", "A", 4, 0, false}));
  EXPECT_THAT(view->unstaged, ElementsAre(GitFile{"edited.txt", "M", 2, 1, false},
                                          GitFile{"image.bin", "M", 0, 0, true}, GitFile{"new.txt", "M", 2, 0, false}));
}

TEST(GitStatus, OddFileNamesKeepTheirCounts) {
  GitRepo repo;
  // Each name stresses another step between git's output and the file: quotes, tabs, line breaks
  // and non-ASCII bytes are escaped by git in its default listing, glob characters can match as a
  // pathspec, and a leading dash can be taken for an option.
  const std::vector<std::string> names = {"with space.txt", "quote\"d.txt", "line\nbreak.txt", "caf\xc3\xa9.txt",
                                          "glob*[ab]?.txt", "-dash.txt",    "tab\tname.txt"};
  for (const auto& name : names) repo.write(name, "one\n");
  repo.commit_all("first");
  for (const auto& name : names) repo.write(name, "one\ntwo\n");
  for (const auto& name : names) repo.write("new " + name, "a\nb\nc\n");
  auto view = git_status(repo.path());
  ASSERT_TRUE(view.has_value()) << view.error();
  // Seven names give 14 entries, one modified and one untracked for each. The exact size rules out
  // extra entries, such as a name split in two at its line break.
  ASSERT_EQ(view->unstaged.size(), names.size() * 2);
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EXPECT_NE(std::find(view->unstaged.begin(), view->unstaged.end(), GitFile{name, "M", 1, 0, false}),
              view->unstaged.end());
    EXPECT_NE(std::find(view->unstaged.begin(), view->unstaged.end(), GitFile{"new " + name, "??", 3, 0, false}),
              view->unstaged.end());
  }
}

TEST(GitStatus, NonUtf8NamesAreShownReplacedAndNeverBreakTheView) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  repo.write("bad\xff.txt", "x\ny\n");
  repo.write("tracked\xfe.txt", "one\n");
  // The shell's printf makes the byte from octal 376, which is 0xfe, so the command text itself
  // stays plain ASCII while naming the file written above.
  repo.run("git add 'tracked'\"$(printf '\\376')\"'.txt'");
  auto view = git_status(repo.path());
  ASSERT_TRUE(view.has_value()) << view.error();
  // The bytes ef bf bd are U+FFFD in UTF-8, standing in for the one invalid byte. The staged count
  // is still 1 although the name was replaced.
  EXPECT_THAT(view->staged, ElementsAre(GitFile{"tracked\xef\xbf\xbd.txt", "A", 1, 0, false}));
  // The replaced name cannot be opened, so its lines are not counted.
  EXPECT_THAT(view->unstaged, ElementsAre(GitFile{"bad\xef\xbf\xbd.txt", "??", 0, 0, false}));
  // JSON text must be valid UTF-8, so the view is also written out to prove that no raw 0xfe or
  // 0xff byte is left in it.
  EXPECT_NO_THROW((void)to_compact(write_record(*view)));
}

TEST(GitStatus, UntrackedLineCounts) {
  GitRepo repo;
  struct Case {
    const char* name;
    std::string content;
    std::uint32_t added;
    bool binary;
  } cases[] = {
      {"three.txt", "a\nb\nc\n", 3, false},
      {"three-no-end.txt", "a\nb\nc", 3, false},
      {"one-newline.txt", "\n", 1, false},
      {"empty.txt", "", 0, false},
      {"two-lines.txt", "a\nb", 2, false},
      {"blank-middle.txt", "a\n\nb\n", 3, false},
      {"blank-middle-no-end.txt", "a\n\nb", 2, false},
      {"image.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10), 0, true},
      {"big.txt", std::string(2'000'001, 'x'), 0, true},
      {"at-limit.txt", std::string(2'000'000, 'x'), 1, false},
  };
  for (const auto& c : cases) repo.write(c.name, c.content);
  auto view = git_status(repo.path());
  ASSERT_TRUE(view.has_value()) << view.error();
  // Nothing was committed in this repository, so there is no HEAD to resolve. The call still
  // succeeds and answers with empty strings for the head and the last message.
  EXPECT_EQ(view->head, "");
  EXPECT_FALSE(view->pushed);
  EXPECT_EQ(view->last, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(std::find(view->unstaged.begin(), view->unstaged.end(), GitFile{c.name, "??", c.added, 0, c.binary}),
              view->unstaged.end());
  }
  EXPECT_EQ(view->unstaged.size(), std::size(cases));
}

// Reading /dev/zero never ends, and opening a FIFO for reading normally blocks until a writer
// comes. Git lists a symlink whatever it points to, so both can be reached through an untracked
// link. The FIFO inside the repository is expected to be absent from the list.
TEST(GitStatus, DevicesAndPipesAreNeverRead) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  fs::create_symlink("/dev/zero", repo.dir / "zero link");
  ASSERT_EQ(::mkfifo((repo.home.root() / "pipe").c_str(), 0600), 0);
  fs::create_symlink(repo.home.root() / "pipe", repo.dir / "pipe link");
  ASSERT_EQ(::mkfifo((repo.dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink(repo.dir / "a.txt", repo.dir / "file link");
  // Run on a thread of its own, so a hang fails the test instead of stalling the suite.
  auto answer = std::make_shared<std::promise<std::expected<GitStatusView, std::string>>>();
  auto run = answer->get_future();
  std::thread([answer, path = repo.path()] { answer->set_value(git_status(path)); }).detach();
  ASSERT_EQ(run.wait_for(60s), std::future_status::ready);
  auto view = run.get();
  ASSERT_TRUE(view.has_value()) << view.error();
  // "file link" shows that links are followed for counting: it gets the 1 line of a.txt. The links
  // to the pipe and the device stay listed with 0 lines and are not marked binary.
  EXPECT_THAT(view->unstaged,
              ElementsAre(GitFile{"file link", "??", 1, 0, false}, GitFile{"pipe link", "??", 0, 0, false},
                          GitFile{"zero link", "??", 0, 0, false}));

  // The reader itself, for a FIFO named directly and for a file that grows past the limit.
  EXPECT_EQ(read_work_file(repo.dir / "pipe", 100).kind, WorkFileRead::Kind::unreadable);
  EXPECT_EQ(read_work_file(repo.dir / "missing", 100).kind, WorkFileRead::Kind::unreadable);
  // a.txt holds 4 bytes, "one" and a newline, so a limit of 3 is too small and a limit of 4
  // returns it whole.
  EXPECT_EQ(read_work_file(repo.dir / "a.txt", 3).kind, WorkFileRead::Kind::too_large);
  auto whole = read_work_file(repo.dir / "a.txt", 4);
  EXPECT_EQ(whole.kind, WorkFileRead::Kind::content);
  EXPECT_EQ(whole.bytes, "one\n");
}

TEST(GitStatus, DetachedHeadPushedAndConflicts) {
  hk::testing::RepoWithRemote fixture;
  auto& repo = fixture.repo;
  // The new commit exists only locally, so pushed must be false. The whole message comes back,
  // body included, without its final newline.
  repo.run("git commit -q --allow-empty -m 'second\n\nwith a body\n'");
  auto ahead = git_status(repo.path());
  ASSERT_TRUE(ahead.has_value());
  EXPECT_FALSE(ahead->pushed);
  EXPECT_EQ(ahead->last, "second\n\nwith a body");
  // With HEAD on the commit of origin/main there is no branch name to report, but the commit is on
  // the remote, so pushed turns true.
  repo.run("git switch -q --detach origin/main");
  repo.write("a.txt", "two\n");
  auto detached = git_status(repo.path());
  ASSERT_TRUE(detached.has_value());
  EXPECT_EQ(detached->branch, "");
  EXPECT_TRUE(detached->pushed);
  EXPECT_THAT(detached->unstaged, ElementsAre(GitFile{"a.txt", "M", 1, 1, false}));

  // The -f drops the uncommitted edit of a.txt. Both branches then commit their own text to that
  // file, so the merge stops on a conflict; "|| true" keeps its non-zero exit from failing the
  // command.
  repo.run("git checkout -q -f main && git switch -q -c side && echo side > a.txt && git commit -q -am side");
  repo.run("git switch -q main && echo main > a.txt && git commit -q -am main && (git merge -q side || true)");
  auto merging = git_status(repo.path());
  ASSERT_TRUE(merging.has_value());
  // The conflicted file is listed once on each side, both times as "U".
  EXPECT_EQ(merging->staged.size(), 1u);
  EXPECT_EQ(merging->staged[0].status, "U");
  EXPECT_EQ(merging->unstaged.size(), 1u);
  EXPECT_EQ(merging->unstaged[0].status, "U");

  EXPECT_EQ(git_status(repo.home.home().string()),
            std::unexpected(std::string("This folder is not in a git repository")));
}

TEST(GitStatus, WritesTheRecordInItsKeyOrder) {
  // Added and removed differ (1 and 2), as do the flags and the two files, so swapped fields or
  // swapped lists change the text.
  GitStatusView view{
      "/r", "main", "abc", true, "msg", {GitFile{"a", "M", 1, 2, false}}, {GitFile{"b", "??", 3, 0, true}}};
  EXPECT_EQ(to_compact(write_record(view)),
            R"({"root":"/r","branch":"main","head":"abc","pushed":true,"last":"msg",)"
            R"("staged":[{"path":"a","status":"M","added":1,"removed":2,"binary":false}],)"
            R"("unstaged":[{"path":"b","status":"??","added":3,"removed":0,"binary":true}]})");
}

}  // namespace
}  // namespace hk::gitops
