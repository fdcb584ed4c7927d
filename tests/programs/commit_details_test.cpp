/*
 * Builds small real git repositories and checks what `git_commit_blocking` reports for a commit,
 * or, when the hash is empty, for the uncommitted changes. Most tests follow one path: write
 * files, commit or stage them with shell commands, call `details_of`, and compare the file list
 * and the patch text. Refusals are checked on the returned error instead. Tracked changes come
 * first in the list and untracked files after them; the latter are read either one by one or
 * through a private copy of the index, and several tests exist to take each of those ways. The
 * last test reaches the same code through the registered command and its JSON.
 */
#include "programs/commit_details.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/commands.h"
#include "core/text.h"
#include "programs/git_commands.h"
#include "support/git_repo.h"

namespace hk {
namespace {

namespace fs = std::filesystem;
using hk::testing::GitRepo;
using hk::testing::numbered_lines;
using hk::testing::read_text;
using hk::testing::write_text;

// Gives the details, or empty ones after recording a failure, so the calling test goes on with its
// own checks. The error text is only read when the check fails.
CommitDetails details_of(const GitRepo& repo, const std::string& hash) {
  auto details = git_commit_blocking(repo.path(), hash);
  EXPECT_TRUE(details.has_value()) << details.error();
  return details.value_or(CommitDetails{});
}

// Moves on by one character after each hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Three digits are too few, 65 too many, and a "g" or a space is not hexadecimal. "--output=x"
// matters most: passed on to git it would be read as an option. Capital letters are accepted, and
// the error quotes the text as it was given.
TEST(CommitDetails, RefusesWhatIsNotAHashBeforeGitRuns) {
  GitRepo repo;
  for (const std::string& hash : std::vector<std::string>{"abc", "abcg", std::string(65, 'a'), "--output=x", "12 34"}) {
    SCOPED_TRACE(hash);
    EXPECT_EQ(git_commit_blocking(repo.path(), hash), std::unexpected(hash + " is not a commit hash"));
  }
  EXPECT_TRUE(is_commit_hash("ABCDEF12"));
}

TEST(CommitDetails, FolderProblemsAreSentences) {
  GitRepo repo;
  auto gone = (repo.home.root() / "gone").string();
  EXPECT_EQ(git_commit_blocking(gone, ""), std::unexpected(gone + " no longer exists"));
  fs::create_directories(repo.home.root() / "plain");
  // Stops git from looking for a repository above the test's root; one that happened to lie there
  // would otherwise be found.
  repo.home.set_env("GIT_CEILING_DIRECTORIES", repo.home.root().string());
  EXPECT_EQ(git_commit_blocking((repo.home.root() / "plain").string(), ""),
            std::unexpected(std::string("This folder is not in a git repository")));
  // Eight hexadecimal digits pass the check of the form, so here git runs, and its own message is
  // handed on.
  auto unknown = git_commit_blocking(repo.path(), "deadbeef");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "fatal: bad revision 'deadbeef'");
}

TEST(CommitDetails, RootCommitShowsEveryFileAdded) {
  GitRepo repo;
  repo.write("a.txt", numbered_lines(1, 3));
  repo.write("dir/b.txt", numbered_lines(1, 2));
  repo.commit_all("'first commit'");
  // Sets a fixed author date for the comparison below. The committer date stays at the present
  // time, so the test also shows that `time` is the author's.
  repo.run("git commit -q --amend --date='@1700000000 +0000' --no-edit");
  auto details = details_of(repo, repo.head());
  // The root is reported with symbolic links resolved, which is why the expected path is made
  // canonical.
  EXPECT_EQ(details.root, fs::canonical(repo.dir).string());
  EXPECT_EQ(details.author, "Test Author");
  EXPECT_EQ(details.email, "author@example.com");
  EXPECT_EQ(details.time, 1700000000);
  EXPECT_EQ(details.body, "first commit");
  // The fields are path, status, lines added, lines removed, binary and staged. A root commit has
  // no parent to compare with, so every line counts as added.
  EXPECT_EQ(details.files, (std::vector<GitFile>{{"a.txt", "A", 3, 0, false, false},
                                                 {"dir/b.txt", "A", 2, 0, false, false}}));
  EXPECT_NE(details.diff.find("+++ b/a.txt"), std::string::npos);
  EXPECT_FALSE(details.clipped);
}

// `main.txt` is already in the first parent, so only what the merge brought in from the side
// branch is listed. Git's combined view would show no file at all for a merge without conflicts.
TEST(CommitDetails, MergeCommitIsDiffedAgainstItsFirstParent) {
  GitRepo repo;
  repo.write("base.txt", "base\n");
  repo.commit_all("base");
  repo.run("git checkout -q -b side && echo side > side.txt && git add side.txt && git commit -q -m side");
  repo.run("git checkout -q main && echo main > main.txt && git add main.txt && git commit -q -m main");
  repo.run("git merge -q --no-ff -m merge side");
  auto details = details_of(repo, repo.head());
  EXPECT_EQ(details.body, "merge");
  EXPECT_EQ(details.files, (std::vector<GitFile>{{"side.txt", "A", 1, 0, false, false}}));
}

// Git refuses an argument that could be both a revision and a file unless the command line tells
// them apart. The short hash here is both, and must be read as the commit.
TEST(CommitDetails, AHashThatIsAlsoAFileNameReadsAsTheCommit) {
  GitRepo repo;
  repo.write("a.txt", "x\n");
  repo.commit_all("first");
  std::string short_hash = repo.head().substr(0, 8);
  repo.write(short_hash, "a file named like the commit\n");
  repo.commit_all("second");
  // Going back to the first commit takes the tracked file of that name away, so the next line puts
  // it back as an untracked one.
  repo.run("git checkout -q HEAD~1 2>/dev/null");
  repo.write(short_hash, "here again\n");
  auto details = details_of(repo, short_hash);
  EXPECT_EQ(details.body, "first");
  EXPECT_EQ(details.files, (std::vector<GitFile>{{"a.txt", "A", 1, 0, false, false}}));
}

// The octal \037 is the byte 0x1f, the unit separator. A parser that split the message at this
// byte would lose the rest of the subject or the body. The spaces before the subject and the blank
// lines at the end are not kept.
TEST(CommitDetails, MessageWithUnitSeparatorIsKeptWhole) {
  GitRepo repo;
  repo.write("a.txt", "x\n");
  repo.run("git add a.txt && printf '  subject\\037with separator\\n\\nbody \\037 line\\n\\n' > msg && git commit -q -F msg");
  auto details = details_of(repo, repo.head());
  EXPECT_EQ(details.body, "subject\x1fwith separator\n\nbody \x1f line");
}

// For a commit, a rename is listed as one file added and one deleted, each with its full ten
// lines. A staged rename among uncommitted changes is shown differently, as a single "R" entry.
TEST(CommitDetails, CommittedRenameShowsAsDeleteAndAdd) {
  GitRepo repo;
  repo.write("old.txt", numbered_lines(1, 10));
  repo.commit_all("first");
  repo.run("git mv old.txt new.txt && git commit -q -m rename");
  auto details = details_of(repo, repo.head());
  EXPECT_EQ(details.files, (std::vector<GitFile>{{"new.txt", "A", 10, 0, false, false},
                                                 {"old.txt", "D", 0, 10, false, false}}));
}

// Two files share the name `index.js` in different folders and change in opposite ways, so counts
// given to the wrong path would show.
TEST(CommitDetails, OutsideConfigurationChangesNothing) {
  GitRepo repo;
  repo.write("index.js", numbered_lines(1, 5));
  repo.write("app/index.js", numbered_lines(1, 5));
  repo.commit_all("first");
  auto marker = repo.home.root() / "external-ran";
  write_text(repo.home.root() / "ext.sh", "#!/bin/sh\necho ran > '" + marker.string() + "'\necho EXTERNAL\n");
  fs::permissions(repo.home.root() / "ext.sh", fs::perms::owner_all);
  // Each setting would spoil the output in its own way: colours add escape bytes, an external diff
  // replaces the patch, quoting turns the accented name into octal codes, and copy detection could
  // change a status.
  repo.run("git config color.ui always && git config diff.external '" + (repo.home.root() / "ext.sh").string() +
           "' && git config core.quotePath true && git config diff.renames copies");
  repo.write("index.js", numbered_lines(1, 7));          // 2 added
  repo.write("app/index.js", numbered_lines(3, 5));      // 2 removed
  repo.write("caf\xC3\xA9.txt", "new\n");
  repo.commit_all("second");
  auto committed = details_of(repo, repo.head());
  EXPECT_EQ(committed.files, (std::vector<GitFile>{{"app/index.js", "M", 0, 2, false, false},
                                                   {"caf\xC3\xA9.txt", "A", 1, 0, false, false},
                                                   {"index.js", "M", 2, 0, false, false}}));
  repo.write("index.js", numbered_lines(1, 8));
  repo.write("app/index.js", numbered_lines(4, 5));
  auto uncommitted = details_of(repo, "");
  EXPECT_EQ(uncommitted.files, (std::vector<GitFile>{{"app/index.js", "M", 0, 1, false, false},
                                                     {"index.js", "M", 1, 0, false, false}}));
  for (const auto* d : {&committed, &uncommitted}) {
    EXPECT_EQ(d->diff.find('\x1b'), std::string::npos);
    EXPECT_EQ(d->diff.find("EXTERNAL"), std::string::npos);
  }
  // The external script writes this file whenever it runs, so its absence shows that git never
  // called it.
  EXPECT_FALSE(fs::exists(marker));
}

// Having nothing to show is answered as an error with a full sentence, not as details with an
// empty file list.
TEST(CommitDetails, CleanWorkTreeAnswersASentence) {
  GitRepo repo;
  repo.write("a.txt", "x\n");
  repo.commit_all("first");
  EXPECT_EQ(git_commit_blocking(repo.path(), ""),
            std::unexpected("There are no uncommitted changes in " + fs::canonical(repo.dir).string() + "."));
}

TEST(CommitDetails, UncommittedChangesWithStagedRenameAndUntrackedFolder) {
  GitRepo repo;
  repo.write("old.txt", numbered_lines(1, 4));
  repo.write("keep.txt", numbered_lines(1, 4));
  repo.write("gone.txt", numbered_lines(1, 2));
  repo.commit_all("first");
  // `git mv` stages the rename, while the plain `rm` leaves the deletion unstaged. That is why
  // only `moved.txt` has the staged flag below.
  repo.run("git mv old.txt moved.txt && rm gone.txt");
  repo.write("keep.txt", numbered_lines(2, 5));
  repo.write("folder/inner/one.txt", "one\n");
  repo.write("folder/two.txt", "two\nlines\n");
  auto details = details_of(repo, "");
  // The renamed file counts all its four lines as added, and its old name appears neither here nor
  // in the patch. The untracked folder is opened up into its files, which follow the tracked ones.
  EXPECT_EQ(details.files, (std::vector<GitFile>{{"gone.txt", "D", 0, 2, false, false},
                                                 {"keep.txt", "M", 1, 1, false, false},
                                                 {"moved.txt", "R", 4, 0, false, true},
                                                 {"folder/inner/one.txt", "??", 1, 0, false, false},
                                                 {"folder/two.txt", "??", 2, 0, false, false}}));
  EXPECT_EQ(details.diff.find("old.txt"), std::string::npos);
  EXPECT_NE(details.diff.find("+++ b/folder/inner/one.txt"), std::string::npos);
  EXPECT_NE(details.diff.find("+++ b/moved.txt"), std::string::npos);
  // Uncommitted changes have no author or date yet, so these fields keep their empty values.
  EXPECT_EQ(details.author, "");
  EXPECT_EQ(details.time, 0);
}

// Read as patterns, "a*" would also match the other names that begin with "a", and "a[1]" would
// match "a1"; "-dash" looks like an option. The four names that begin with "a" have 1, 3, 2 and 4
// lines, so a count taken from the wrong file is noticed.
TEST(CommitDetails, ManyNewFilesWithPatternCharactersAreTakenLiterally) {
  GitRepo repo;
  repo.write("base.txt", "base\n");
  repo.commit_all("first");
  // Git can rewrite the index even in commands that seem only to read, so its bytes are kept for a
  // comparison after the call.
  auto index_before = read_text(repo.dir / ".git" / "index");
  repo.write("a*", "star\n");
  repo.write("a[1]", "bracket\nline\n");
  repo.write("a1", "one\ntwo\nthree\n");
  repo.write("ab", "four\nfive\nsix\nseven\n");
  repo.write("-dash", "dash\n");
  auto details = details_of(repo, "");
  // The order is that of the bytes in the names: "-" before "a", then "*", "1", "[" and "b" in
  // second place.
  EXPECT_EQ(details.files, (std::vector<GitFile>{{"-dash", "??", 1, 0, false, false},
                                                 {"a*", "??", 1, 0, false, false},
                                                 {"a1", "??", 3, 0, false, false},
                                                 {"a[1]", "??", 2, 0, false, false},
                                                 {"ab", "??", 4, 0, false, false}}));
  for (const char* name : {"-dash", "a*", "a1", "a[1]", "ab"}) {
    SCOPED_TRACE(name);
    // Exactly one header for each file: a name taken as a pattern would bring in the patch of
    // another file a second time.
    EXPECT_EQ(count_of(details.diff, std::string("+++ b/") + name + "\n"), 1u);
  }
  // The user's index is never written, and the private copy is gone.
  EXPECT_EQ(read_text(repo.dir / ".git" / "index"), index_before);
  // The copy of the index is made in the temporary folder, so an empty folder shows it was
  // removed.
  EXPECT_TRUE(fs::is_empty(repo.home.root() / "tmp"));
}

TEST(CommitDetails, OneOrTwoNewFilesComeOneByOne) {
  GitRepo repo;
  repo.write("base.txt", "base\n");
  repo.commit_all("first");
  repo.write("x[0].txt", "a\nb\n");
  // The length is given because the text starts with a zero byte and would otherwise end there:
  // three control bytes and six letters make nine. The zero byte is what makes git treat the file
  // as binary.
  repo.write("bin.dat", std::string("\0\1\2binary", 9));
  auto details = details_of(repo, "");
  // A binary file is listed with the flag set and no line counts, and its patch is git's one
  // sentence about it.
  EXPECT_EQ(details.files, (std::vector<GitFile>{{"bin.dat", "??", 0, 0, true, false},
                                                 {"x[0].txt", "??", 2, 0, false, false}}));
  EXPECT_NE(details.diff.find("+++ b/x[0].txt"), std::string::npos);
  EXPECT_NE(details.diff.find("Binary files /dev/null and b/bin.dat differ"), std::string::npos);
}

TEST(CommitDetails, NewFilesOverTheSizeLimitCountAsBinaryUnread) {
  // Lines of two bytes: the limit itself, and one byte more.
  const std::string at_limit(kUntrackedReadLimit, '\n');
  // The first text is nothing but line breaks, so its number of lines equals its number of bytes.
  // The extra byte puts this one just over the limit.
  const std::string over_limit = at_limit + "x";
  struct Case {
    const char* name;
    std::vector<std::string> small;  // also new, so both ways of reading new files are taken
  };
  // With two new files they are read one by one; the two small ones raise the number to four, and
  // the index copy is used. Both ways must treat the limit alike.
  const Case cases[] = {{"one by one", {}}, {"through the index copy", {"s1.txt", "s2.txt"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GitRepo repo;
    repo.write("base.txt", "base\n");
    repo.commit_all("first");
    repo.write("big.log", over_limit);
    repo.write("fits.log", at_limit);
    for (const auto& name : c.small) repo.write(name, "new\n");
    auto details = details_of(repo, "");
    // The file over the limit stays in the list, marked binary with no counts, but is left out of
    // the patch. The one exactly at the limit is still read and counted.
    std::vector<GitFile> want = {{"big.log", "??", 0, 0, true, false},
                                 {"fits.log", "??", static_cast<std::uint32_t>(kUntrackedReadLimit), 0, false, false}};
    for (const auto& name : c.small) want.push_back({name, "??", 1, 0, false, false});
    EXPECT_EQ(details.files, want);
    EXPECT_EQ(details.diff.find("big.log"), std::string::npos);
  }
}

// Before the first commit there is no HEAD to compare with, yet the staged file must still show as
// added and the new ones as untracked.
TEST(CommitDetails, RepositoryWithoutCommitShowsStagedAndNewFiles) {
  GitRepo repo;
  repo.write("staged.txt", numbered_lines(1, 3));
  repo.run("git add staged.txt");
  for (const char* name : {"n1.txt", "n2.txt", "n3.txt"}) repo.write(name, "new\n");
  auto details = details_of(repo, "");
  EXPECT_EQ(details.files, (std::vector<GitFile>{{"staged.txt", "A", 3, 0, false, true},
                                                 {"n1.txt", "??", 1, 0, false, false},
                                                 {"n2.txt", "??", 1, 0, false, false},
                                                 {"n3.txt", "??", 1, 0, false, false}}));
  EXPECT_NE(details.diff.find("+++ b/staged.txt"), std::string::npos);
  EXPECT_NE(details.diff.find("+++ b/n3.txt"), std::string::npos);
}

TEST(CommitDetails, BigTrackedPatchIsCutAndNewFilesStillCount) {
  GitRepo repo;
  repo.write("big.txt", "start\n");
  repo.commit_all("first");
  // Holds at least 500,000 bytes. The two-byte letter in each line makes it possible for a cut at
  // a byte limit to fall inside a character, which the UTF-8 check below would catch.
  std::string big;
  while (big.size() < 500'000) big += "line with \xC3\xA9 accents " + std::to_string(big.size()) + "\n";
  repo.write("big.txt", big);
  for (const char* name : {"n1.txt", "n2.txt", "n3.txt"}) repo.write(name, "new\n");
  auto details = details_of(repo, "");
  EXPECT_TRUE(details.clipped);
  EXPECT_LE(details.diff.size(), kPatchCap);
  EXPECT_TRUE(is_valid_utf8(details.diff));
  // The tracked patch has used up the room, so new files are missing from the patch but still
  // listed with their counts.
  EXPECT_EQ(details.diff.find("n1.txt"), std::string::npos);
  ASSERT_EQ(details.files.size(), 4u);
  EXPECT_EQ(details.files[3], (GitFile{"n3.txt", "??", 1, 0, false, false}));
}

TEST(CommitDetails, SixtyThousandUntrackedFilesStillAnswer) {
  GitRepo repo;
  repo.write(".gitignore", "*.log\n");
  repo.write("base.txt", "base\n");
  repo.commit_all("first");
  repo.write("base.txt", "changed\n");
  repo.write("ignored.log", "never listed\n");
  // The loop makes the files with shell built-ins alone; starting a program for each of the 60,000
  // would be much slower.
  repo.run("mkdir -p many && cd many && i=0; while [ $i -lt 60000 ]; do : > \"untracked-file-number-$i.txt\"; "
           "i=$((i+1)); done");
  repo.write("many/with-content.txt", "a\nb\n");
  auto index_before = read_text(repo.dir / ".git" / "index");
  // Called directly, not through `details_of`, so that an error stops the test before it takes the
  // first and last element of an empty list.
  auto details = git_commit_blocking(repo.path(), "");
  ASSERT_TRUE(details.has_value()) << details.error();
  // One changed file, 60,000 empty ones and the one with content make 60,002. The ignored log file
  // is not among them.
  ASSERT_EQ(details->files.size(), 60002u);
  EXPECT_EQ(details->files.front(), (GitFile{"base.txt", "M", 1, 1, false, false}));
  EXPECT_EQ(details->files.back(), (GitFile{"many/with-content.txt", "??", 2, 0, false, false}));
  EXPECT_EQ(details->files[1], (GitFile{"many/untracked-file-number-0.txt", "??", 0, 0, false, false}));
  EXPECT_NE(details->diff.find("+changed"), std::string::npos);
  EXPECT_EQ(details->diff.find("ignored.log"), std::string::npos);
  // More new files fit the budget than one patch run takes: the patch says it is incomplete.
  EXPECT_TRUE(details->clipped);
  EXPECT_EQ(read_text(repo.dir / ".git" / "index"), index_before);
}

// The temporary folder does not exist, so no private index copy can be made. The three new files
// must then come one by one, with the same list and patch as usual.
TEST(CommitDetails, WithoutAPrivateFolderNewFilesComeOneByOne) {
  GitRepo repo;
  repo.write("base.txt", "base\n");
  repo.commit_all("first");
  // "n[3].txt" read as a pattern would match "n3.txt" and not itself, so this way too has to take
  // names literally.
  for (const char* name : {"n1.txt", "n2.txt", "n[3].txt"}) repo.write(name, "new\nfile\n");
  repo.home.set_env("TMPDIR", (repo.home.root() / "no-such-folder").string());
  auto details = details_of(repo, "");
  EXPECT_EQ(details.files, (std::vector<GitFile>{{"n1.txt", "??", 2, 0, false, false},
                                                 {"n2.txt", "??", 2, 0, false, false},
                                                 {"n[3].txt", "??", 2, 0, false, false}}));
  EXPECT_EQ(count_of(details.diff, "+++ b/"), 3u);
}

TEST(CommitDetails, CommandBodiesAnswerJson) {
  GitRepo repo;
  repo.write("a.txt", "x\n");
  repo.commit_all("first");
  // The command has to be registered before it can be looked up by name.
  register_git_commands();
  const CommandBody* body = command_body("git_commit");
  ASSERT_NE(body, nullptr);
  Json args = {{"cwd", repo.path()}, {"hash", repo.head()}};
  auto answer = (*body)(Args(args, "main"));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["body"], "first");
  // Fixes the names and the order of the keys that a caller of the command receives for each file.
  EXPECT_EQ(to_compact((*answer)["files"]),
            R"([{"path":"a.txt","status":"A","added":1,"removed":0,"binary":false,"staged":false}])");
  Json bad = {{"cwd", repo.path()}, {"hash", "xyz"}};
  // A refusal comes through the command with the same sentence as from the direct call.
  EXPECT_EQ((*body)(Args(bad, "main")), std::unexpected(std::string("xyz is not a commit hash")));
}

}  // namespace
}  // namespace hk
