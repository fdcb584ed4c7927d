/*
 * Asks for the diff of one file at a time and checks the text or the error that comes back. The
 * last argument picks the staged side; without it, a tracked file shows its unstaged changes and
 * an untracked one appears as wholly new. The tests also cover which paths are refused before a
 * diff is run, where a long diff is cut, and files that could block a reader.
 */
#include "gitops/file_diff.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <thread>

#include "gitops_fixtures.h"

namespace hk::gitops {
namespace {

namespace fs = std::filesystem;
using hk::testing::GitRecorder;
using hk::testing::GitRepo;
using hk::testing::numbered_lines;

bool has_line(const std::string& diff, const std::string& line) {
  return diff.find("\n" + line + "\n") != std::string::npos;
}

TEST(FileDiff, PathsOutsideTheRepositoryAreRefusedBeforeGitRuns) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.write("dir/x..y.txt", "two dots\n");
  repo.commit_all("first");
  // By its text out/secret.txt lies inside the repository; it leads outside only once this link is
  // followed.
  fs::create_symlink(repo.home.home(), repo.dir / "out");
  hk::testing::write_text(repo.home.home() / "secret.txt", "secret\n");
  GitRecorder recorder(repo.home);
  for (const char* path : {"", "/etc/passwd", "../a.txt", "dir/../../a.txt", "dir/..", "..", "out/secret.txt"}) {
    SCOPED_TRACE(path);
    recorder.clear();
    EXPECT_EQ(git_file_diff(repo.path(), path, false),
              std::unexpected(std::string("That is not a file in this folder")));
    // Only the top folder was asked for.
    EXPECT_EQ(recorder.count("diff"), 0u);
  }
  // Two dots inside a file name are not a step to the parent folder, so this path is accepted, and
  // an unchanged file gives an empty diff, not an error.
  auto dots = git_file_diff(repo.path(), "dir/x..y.txt", true);
  ASSERT_TRUE(dots.has_value());
  EXPECT_EQ(*dots, "");
  EXPECT_EQ(git_file_diff((repo.dir / "gone").string(), "a.txt", false),
            std::unexpected((repo.dir / "gone").string() + " no longer exists"));
}

TEST(FileDiff, TheThreeForms) {
  GitRepo repo;
  repo.write("kept.txt", numbered_lines(1, 3));
  repo.write("removed.txt", numbered_lines(1, 2));
  repo.commit_all("first");
  repo.write("new file.txt", "alpha\nbeta\n");
  repo.run("git add 'new file.txt' && git rm -q removed.txt");
  repo.write("kept.txt", numbered_lines(1, 4));
  // git could read this name as a pattern, and the next one as an option, if either were passed on
  // unguarded.
  repo.write("untracked*[x].txt", "only here\n");
  repo.write("-option.txt", "looks like an option\n");

  auto staged_new = git_file_diff(repo.path(), "new file.txt", true);
  ASSERT_TRUE(staged_new.has_value());
  EXPECT_TRUE(has_line(*staged_new, "+alpha")) << *staged_new;
  EXPECT_TRUE(has_line(*staged_new, "+beta"));
  auto staged_removed = git_file_diff(repo.path(), "removed.txt", true);
  ASSERT_TRUE(staged_removed.has_value());
  EXPECT_TRUE(has_line(*staged_removed, "-line 1"));
  EXPECT_TRUE(has_line(*staged_removed, "-line 2"));
  // Only staged changes: the unstaged side is empty.
  EXPECT_EQ(git_file_diff(repo.path(), "new file.txt", false), "");
  auto tracked = git_file_diff(repo.path(), "kept.txt", false);
  ASSERT_TRUE(tracked.has_value());
  EXPECT_TRUE(has_line(*tracked, "+line 4"));
  for (const char* path : {"untracked*[x].txt", "-option.txt"}) {
    SCOPED_TRACE(path);
    auto untracked = git_file_diff(repo.path(), path, false);
    ASSERT_TRUE(untracked.has_value()) << untracked.error();
    EXPECT_NE(untracked->find("--- /dev/null"), std::string::npos) << *untracked;
    EXPECT_NE(untracked->find("new file mode"), std::string::npos);
  }
  // A glob in the path is taken literally: "kept.txt" is not named by "k*.txt".
  EXPECT_EQ(git_file_diff(repo.path(), "k*.txt", true), "");

  // The length is given because the first byte is NUL, which would otherwise end the string at
  // once. That NUL also makes git treat the file as binary.
  repo.write("image.bin", std::string("\0\x01\x02", 3));
  auto binary = git_file_diff(repo.path(), "image.bin", false);
  ASSERT_TRUE(binary.has_value());
  EXPECT_NE(binary->find("Binary files /dev/null and b/image.bin differ"), std::string::npos) << *binary;
}

TEST(FileDiff, CutsAtTheCapOnACharacterBoundary) {
  GitRepo repo;
  repo.write("big.txt", "");
  repo.commit_all("first");
  // The diff is a header and then "+" lines; its length is tuned below so that byte 400,000
  // falls where the test wants it.
  auto diff_of = [&](const std::string& text) {
    repo.write("big.txt", text);
    auto diff = git_file_diff(repo.path(), "big.txt", false);
    EXPECT_TRUE(diff.has_value());
    return diff.value_or("");
  };
  std::string probe = diff_of("x\n");
  // Everything before the "+" line is header. The committed file is empty and each text below is a
  // single line, so the header keeps this length and the total can be worked out.
  std::size_t header = probe.find("+x\n");
  ASSERT_NE(header, std::string::npos);

  // Plain ASCII of 400,001 bytes: the first 400,000 come back.
  std::string ascii(kFileDiffCap - header - 1, 'a');  // "+" + text + "\n" fills to 400,001
  // The total is header + 1 for "+" + (cap - header - 1) + 1 for the newline, which is cap + 1.
  // The cut drops just the newline, so the last byte is an "a".
  std::string cut = diff_of(ascii + "\n");
  ASSERT_EQ(cut.size(), kFileDiffCap);
  EXPECT_EQ(cut.back(), 'a');

  // A three-byte character that starts at byte 399,999: the answer ends before it.
  std::string before(kFileDiffCap - header - 2, 'b');
  // Header, "+" and the text fill 399,999 bytes, so only the first of the character's three bytes
  // would fit. Keeping it would leave broken UTF-8.
  std::string cut_char = diff_of(before + "\xe2\x82\xac" + "tail\n");
  EXPECT_EQ(cut_char.size(), kFileDiffCap - 1);
  EXPECT_EQ(cut_char.back(), 'b');

  // Exactly at the cap: nothing is cut.
  std::string exact = diff_of(std::string(kFileDiffCap - header - 2, 'c') + "\n");
  EXPECT_EQ(exact.size(), kFileDiffCap);
  EXPECT_EQ(exact.substr(exact.size() - 2), "c\n");
}

TEST(FileDiff, AGitFailureIsAnErrorNotAnEmptyDiff) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  repo.write("a.txt", "two\n");
  // With its index overwritten git cannot run the diff, and that must not look like a file without
  // changes.
  hk::testing::write_text(repo.dir / ".git" / "index", "not an index");
  auto broken = git_file_diff(repo.path(), "a.txt", true);
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().starts_with("Git diff failed: ")) << broken.error();
}

TEST(FileDiff, AFifoOrADeviceLinkNeverHangs) {
  GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  // Opening a pipe for reading waits for a writer that does not exist here, and reading /dev/zero
  // has no end.
  ASSERT_EQ(::mkfifo((repo.dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", repo.dir / "zero");
  for (const char* path : {"pipe", "zero"}) {
    SCOPED_TRACE(path);
    // The thread shares ownership of the promise and copies its other values, so it can outlive
    // this loop turn if the call is stuck.
    auto answer = std::make_shared<std::promise<std::expected<std::string, std::string>>>();
    auto run = answer->get_future();
    // Detached because joining a stuck thread would hang the test itself; the timed wait below
    // reports it as a failure instead.
    std::thread([answer, root = repo.path(), p = std::string(path)] {
      answer->set_value(git_file_diff(root, p, false));
    }).detach();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto diff = run.get();
    if (std::string(path) == "zero") {
      ASSERT_TRUE(diff.has_value());
      EXPECT_TRUE(has_line(*diff, "+/dev/zero")) << *diff;  // the link is shown as a link
    } else {
      // git refuses to read a pipe, and says so.
      ASSERT_FALSE(diff.has_value());
      EXPECT_TRUE(diff.error().starts_with("Git diff failed: ")) << diff.error();
    }
  }
}

}  // namespace
}  // namespace hk::gitops
