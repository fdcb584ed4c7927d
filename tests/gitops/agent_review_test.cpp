/*
 * Checks how a commit is handed to an agent for a review or a summary. Each test makes commits in
 * a scratch repository, calls git_review with a hash and a mode, and compares the recorded prompt
 * with what git prints for the same commit. Recorded runs pile up in one folder while prompt()
 * expects a single one, so tests that call the agent repeatedly and read its prompt empty that
 * folder in between. The later tests cover commits without a usual diff, the size limit and the
 * errors.
 */
#include "gitops/agent_review.h"

#include <gtest/gtest.h>

#include "agent_fixtures.h"
#include "core/text.h"

namespace hk::gitops {
namespace {

using hk::testing::AgentRepo;

// Kept as a full copy so that a change of wording fails a test; kSummary is its counterpart for
// every mode other than "review".
constexpr std::string_view kReview =
    "Review the commit below like a careful senior developer. You only see the diff, so do not guess about code "
    "you cannot see.\n"
    "List real problems only: bugs, regressions, security holes, missed edge cases, leftovers such as debug logs, "
    "secrets or commented-out code. No style nitpicks.\n"
    "Format, in Markdown: one line that says what the commit does. Then `### Issues` with a bullet per problem, "
    "worst first: **`file:line`** what is wrong, then how to fix it. "
    "If you find none, say so in one line instead. Then `### Verdict` with one line: fine to keep, or what must "
    "change first. No preamble.\n\n";

constexpr std::string_view kSummary =
    "Summarize the commit below for a developer who did not write it.\n"
    "Format, in Markdown: two or three plain sentences on what changed and why. Then `### Changes` with a short "
    "bullet per area or file group, naming the files. "
    "Then, only if there is something, `### Worth knowing` with risks or things to test. Describe only what the "
    "diff shows. No preamble.\n\n";

// The range is put into the command as it is, so it can be two revisions. Trimming matches the
// prompt, which has neither the leading space nor the last line end.
std::string commit_stat(const AgentRepo& a, const std::string& range) {
  return std::string(trim(a.repo.run("git diff --no-color --no-ext-diff --stat=120 " + range)));
}

// Starts with one commit, so that HEAD~1 exists for whatever a test commits next.
struct ReviewRepo : AgentRepo {
  ReviewRepo() {
    repo.write("a.txt", "one\n");
    repo.commit_all("first");
  }
  // Stages everything in the working tree first. The message goes to the shell in single quotes,
  // so it may span lines but must not contain a single quote. Returns the new commit's hash.
  std::string commit(const std::string& message) {
    repo.run("git add -A && git commit -q --allow-empty -m '" + message + "'");
    return repo.head();
  }
};

TEST(GitReview, PromptHoldsMessageFilesAndTheCodeBeforeTheDocs) {
  ReviewRepo a;
  // The names are chosen against path order: A-README.md sorts first and zz.c last, yet the code
  // must come first in the prompt.
  a.repo.write("A-README.md", "readme words\n");
  a.repo.write("zz.c", "int code;\n");
  a.repo.write("docs/notes.txt", "docs words\n");
  a.repo.write("ios/App.pbxproj", "project words\n");
  a.repo.write("site/app.js.map", "map words\n");
  std::string hash = a.commit("Add the code\n\nWith a body.");
  a.answer("\n  ### Verdict\nFine.  \n");
  // Eight characters of the hash are enough. The answer loses only its outer white space; the
  // Markdown inside stays as it came.
  EXPECT_EQ(git_review(a.repo.path(), "claude", hash.substr(0, 8), "review", a.home()),
            std::string("### Verdict\nFine."));

  std::string code = a.repo.run("git diff --no-color --no-ext-diff HEAD~1 HEAD -- zz.c");
  std::string docs = a.repo.run("git diff --no-color --no-ext-diff HEAD~1 HEAD -- A-README.md docs/notes.txt");
  // Compared as a whole, so the contents of the project and map files cannot slip in unnoticed,
  // while the file list still has to name them.
  EXPECT_EQ(a.prompt(), std::string(kReview) + "Commit message:\nAdd the code\n\nWith a body.\n\nFiles:\n" +
                            commit_stat(a, "HEAD~1 HEAD") +
                            "\n\nThe diff (lock files and generated files left out):\n" + code + docs);
  EXPECT_EQ(a.argv(), (std::vector<std::string>{"-p", "--model", "sonnet", "--output-format", "text", "--tools", "",
                                                "--no-session-persistence"}));
}

// Both names are matched exactly. "Codex" with a capital falls back to claude, and "Review" to the
// summary, just as empty strings do.
TEST(GitReview, ModeAndAgentChooseThePromptAndTheProgram) {
  ReviewRepo a;
  a.repo.write("b.txt", "two\n");
  std::string hash = a.commit("second");
  struct Case {
    std::string agent, mode;
    std::string_view instructions;
    std::string program;
  } cases[] = {{"claude", "review", kReview, "claude"},
               {"codex", "summary", kSummary, "codex"},
               {"Codex", "Review", kSummary, "claude"},
               {"", "", kSummary, "claude"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.agent + "/" + c.mode);
    // The fakes write into this folder, so it has to be made again after it is emptied.
    std::filesystem::remove_all(a.rec);
    std::filesystem::create_directories(a.rec);
    ASSERT_TRUE(git_review(a.repo.path(), c.agent, hash, c.mode, a.home()));
    EXPECT_EQ(a.runs("claude") + a.runs("codex"), 1u);
    EXPECT_TRUE(a.prompt(c.program).starts_with(c.instructions));
  }
}

// A commit with no parent has nothing to be compared with, so its files must appear as new. One
// that changes only a lock file still goes to the agent with an empty diff part, but one that
// changes no file is refused before any agent runs.
TEST(GitReview, RootCommitsLockFilesAndEmptyCommits) {
  AgentRepo a;
  a.repo.write("a.txt", "one\n");
  a.repo.commit_all("first");
  ASSERT_TRUE(git_review(a.repo.path(), "claude", a.repo.head(), "summary", a.home()));
  EXPECT_NE(a.prompt().find("new file mode 100644\n"), std::string::npos);
  std::filesystem::remove_all(a.rec);
  std::filesystem::create_directories(a.rec);

  a.repo.write("package-lock.json", "{}\n");
  a.repo.commit_all("lock");
  ASSERT_TRUE(git_review(a.repo.path(), "claude", a.repo.head(), "summary", a.home()));
  EXPECT_TRUE(a.prompt().ends_with("\n\nThe diff (lock files and generated files left out):\n"));
  EXPECT_NE(a.prompt().find("package-lock.json"), std::string::npos);
  std::filesystem::remove_all(a.rec);
  std::filesystem::create_directories(a.rec);

  a.repo.run("git commit -q --allow-empty -m nothing");
  EXPECT_EQ(git_review(a.repo.path(), "claude", a.repo.head(), "summary", a.home()),
            std::unexpected(std::string("This commit changes no files")));
  EXPECT_EQ(a.runs("claude"), 0u);
}

TEST(GitReview, TheDiffIsCutAtItsCapWithANote) {
  ReviewRepo a;
  // One line whose length makes the whole diff exactly the cap, then one byte more.
  auto diff_size = [&](std::size_t n) {
    a.repo.write("big.txt", std::string(n, 'x') + "\n");
    a.repo.run("git add -A");
    return a.repo.run("git diff --cached --no-color --no-ext-diff").size();
  };
  // Measures what git adds around the line, then fills the rest up to the cap. This works because
  // the header of a one-line file does not grow with the line.
  std::size_t n = kReviewDiffBytes - (diff_size(1000) - 1000);
  ASSERT_EQ(diff_size(n), kReviewDiffBytes);
  // Exactly at the cap the diff goes out whole and without a note; one byte more brings the cut
  // and the note.
  for (std::size_t extra : {0, 1}) {
    SCOPED_TRACE(extra);
    a.repo.write("big.txt", std::string(n + extra, 'x') + "\n");
    std::string hash = a.commit("big " + std::to_string(extra));
    std::string full = a.repo.run("git diff --no-color --no-ext-diff HEAD~1 HEAD");
    ASSERT_EQ(full.size(), kReviewDiffBytes + extra);
    std::filesystem::remove_all(a.rec);
    std::filesystem::create_directories(a.rec);
    ASSERT_TRUE(git_review(a.repo.path(), "claude", hash, "review", a.home()));
    std::string tail = extra ? full.substr(0, kReviewDiffBytes) + "\n(diff cut, it is longer than this)" : full;
    EXPECT_TRUE(a.prompt().ends_with(":\n" + tail));
    // Takes the commit away so that big.txt is a new file again in the second round. Otherwise
    // that diff would hold the old line as well as the new one and be about twice as long.
    a.repo.run("git reset -q --hard HEAD~1");
  }
}

TEST(GitReview, FailuresNameTheirCause) {
  ReviewRepo a;
  a.repo.write("b.txt", "two\n");
  std::string hash = a.commit("second");
  // A branch name would resolve in git, but only a hash is accepted. The next one looks like a
  // hash and names no commit, which gives a different error.
  EXPECT_EQ(git_review(a.repo.path(), "claude", "main", "review", a.home()),
            std::unexpected(std::string("main is not a commit hash")));
  EXPECT_EQ(git_review(a.repo.path(), "claude", "abcdef12", "review", a.home()),
            std::unexpected(std::string("Commit abcdef12 no longer exists")));
  EXPECT_EQ(a.runs("claude"), 0u);
  a.answer(" \n\t");
  EXPECT_EQ(git_review(a.repo.path(), "claude", hash, "review", a.home()),
            std::unexpected(std::string("claude gave an empty answer. Try again")));
  EXPECT_EQ(git_review(a.repo.path(), "codex", hash, "review", a.home()),
            std::unexpected(std::string("codex gave an empty answer. Try again")));
  // Codex is still there and has run once, for the empty answer above, so a second run would give
  // away a fallback.
  a.uninstall("claude");
  EXPECT_EQ(git_review(a.repo.path(), "claude", hash, "review", a.home()),
            std::unexpected(std::string("claude was not found")));
  EXPECT_EQ(a.runs("codex"), 1u);  // a review never falls back to the other program
}

}  // namespace
}  // namespace hk::gitops
