/*
 * Checks how a commit message is made from the staged change: the prompt an agent gets, which
 * program is asked, and how its answer is tidied. The SuggestMessage tests build a repository,
 * stage files, choose how the fakes behave and call git_suggest_message, then read the recorded
 * standard input and arguments. Expected diffs and file lists come from git itself in the same
 * repository, so the index has to stay as the call saw it until they are compared. Every scenario
 * gets its own AgentRepo, because prompt() and argv() expect exactly one recorded run.
 */
#include "gitops/agent_message.h"

#include <gtest/gtest.h>

#include "agent_fixtures.h"
#include "core/text.h"

namespace hk::gitops {
namespace {

using namespace std::chrono_literals;
using hk::testing::AgentRepo;

// Written out again here so that a change of wording in the prompt fails a test. The limit of
// three bullets is also what clean_commit_message applies, so the two have to change together.
constexpr std::string_view kInstructions =
    "Write a git commit message for the staged change below. Keep it short.\n"
    "One line: what the change does, imperative mood, at most 72 characters, no trailing period, no prefix like "
    "feat: or fix:.\n"
    "Only when the change does several unrelated things, add a blank line and at most 3 lines starting with \"- \", "
    "each under 72 characters.\n"
    "Describe the code, not the docs that describe it. Output only the message: no quotes, no code fence, no "
    "explanation.\n\n";

// Trimming drops the space git puts before the first file name and the last line end. The width
// has to equal the one used for the prompt, or long paths would be shortened differently.
std::string staged_stat(const AgentRepo& a) {
  return std::string(trim(a.repo.run("git diff --cached --no-color --no-ext-diff --stat=120")));
}

// The first usable line becomes the subject and loses its quotes and final full stops: "`Fix
// it...`" gives "Fix it". After it only lines starting with "- " count, wherever they stand, and
// the first three are kept behind one blank line, which is added if the answer had none.
TEST(CleanCommitMessage, KeepsASubjectAndAtMostThreeBullets) {
  struct Case {
    const char* name;
    std::string answer;
    std::string want;
  } cases[] = {
      {"fenced, quoted, full stop", "```\n\"Add the login check.\"\n\n- Check the token\n- Log the failure\n```",
       "Add the login check\n\n- Check the token\n- Log the failure"},
      {"five bullets", "Subject\n\n- a\n- b\n- c\n- d\n- e", "Subject\n\n- a\n- b\n- c"},
      {"bullets without a blank line", "Subject\n- a\n  - b  ", "Subject\n\n- a\n- b"},
      {"blank line without bullets", "Subject\n\nThis explains the change at length.", "Subject"},
      {"quote marks before the subject", "\n\"\"\n'\n  `Fix it...`  \n", "Fix it"},
      {"line ends with carriage returns", "Fix the reader.\r\n\r\n\r\n  - Read to the end\r\n", "Fix the reader\n\n- Read to the end"},
      {"prose and headings dropped", "Subject\n### Why\nBecause.\n- a\n```diff\n- b", "Subject\n\n- a\n- b"},
      {"fence with leading spaces", "   ```text\nSubject", "Subject"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto message = clean_commit_message(c.answer);
    ASSERT_TRUE(message) << message.error();
    EXPECT_EQ(*message, c.want);
  }
  // Nothing is left of these once fences, quotes and full stops are gone, so an error is due and
  // not an empty message.
  for (std::string answer : {"```\n```", "  \n ", "```\n\"\"\n.\n```"}) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(clean_commit_message(answer), std::unexpected(std::string("No message came back. Try again")));
  }
}

TEST(SuggestMessage, NothingStagedAsksNoAgent) {
  AgentRepo a;
  a.repo.write("a.txt", "one\n");
  a.repo.commit_all("first");
  // Changed but not added, so the index still equals the commit.
  a.repo.write("a.txt", "two\n");
  EXPECT_EQ(git_suggest_message(a.repo.path(), "claude", a.home()),
            std::unexpected(std::string("Nothing is staged. Tick the files to commit first")));
  EXPECT_EQ(a.runs("claude") + a.runs("codex"), 0u);
}

TEST(SuggestMessage, PromptHoldsTheFileListAndTheCodeBeforeTheDocs) {
  AgentRepo a;
  a.repo.write("a.txt", "one\n");
  a.repo.commit_all("first");
  // In path order README.md and docs/ come before zz/code.c, so the code can only be first in the
  // prompt if the files are really reordered. One file counts as docs by its ending, the other by
  // its folder.
  a.repo.write("README.md", "readme words\n");
  a.repo.write("zz/code.c", "int code;\n");
  a.repo.write("docs/guide.txt", "guide words\n");
  a.repo.write("web/package-lock.json", "lock words\n");
  a.repo.write("app.min.js", "minified words\n");
  a.repo.run("git add -A");
  a.answer("```\n\"Add the code.\"\n\nMore words.\n```\n");
  auto message = git_suggest_message(a.repo.path(), "claude", a.home());
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(*message, "Add the code");

  std::string prompt = a.prompt();
  // The prompt is peeled from the front, and each ASSERT makes sure that the next substr starts at
  // the right place.
  ASSERT_TRUE(prompt.starts_with(kInstructions)) << prompt;
  std::string rest = prompt.substr(kInstructions.size());
  std::string head = "Files:\n" + staged_stat(a) + "\n\nThe diff:\n";
  ASSERT_TRUE(rest.starts_with(head)) << rest;
  std::string diff = rest.substr(head.size());
  std::string code = a.repo.run("git diff --cached --no-color --no-ext-diff -- zz/code.c");
  std::string docs = a.repo.run("git diff --cached --no-color --no-ext-diff -- README.md docs/guide.txt");
  EXPECT_EQ(diff, code + docs);
  // Lock and minified files lose their contents only; the file list, already matched above, still
  // names them.
  EXPECT_NE(staged_stat(a).find("package-lock.json"), std::string::npos);
  EXPECT_EQ(prompt.find("lock words"), std::string::npos);
  EXPECT_EQ(prompt.find("minified words"), std::string::npos);
  // The whole list is compared, which also shows that the prompt travels on standard input and not
  // as an argument.
  EXPECT_EQ(a.argv(), (std::vector<std::string>{"-p", "--model", "haiku", "--output-format", "text", "--tools", "",
                                                "--no-session-persistence"}));
}

// Something is staged, so this is no error, although leaving out the lock file empties the diff.
// The agent still has the file list to go by.
TEST(SuggestMessage, OnlyALockFileStagedGivesAnEmptyDiffPart) {
  AgentRepo a;
  a.repo.write("a.txt", "one\n");
  a.repo.commit_all("first");
  a.repo.write("Cargo.lock", "locked\n");
  a.repo.run("git add -A");
  a.answer("Update the lock file");
  ASSERT_EQ(git_suggest_message(a.repo.path(), "claude", a.home()), std::string("Update the lock file"));
  EXPECT_TRUE(a.prompt().ends_with("Files:\n" + staged_stat(a) + "\n\nThe diff:\n")) << a.prompt();
}

TEST(SuggestMessage, ALongDiffIsCutAtACharacterBoundary) {
  AgentRepo a;
  a.repo.write("a.txt", "one\n");
  a.repo.commit_all("first");
  // Two-byte characters after a varying ASCII lead, until the byte at the cap falls inside
  // one of them.
  std::string full;
  // Each line takes 26 bytes in the diff with its plus sign, and each lead moves the text by one
  // byte. 26 leads therefore try every position of a line at the cap, and two of those are the
  // second byte of a character.
  for (int lead = 0; lead < 26; ++lead) {
    std::string text(static_cast<std::size_t>(lead), 'x');
    for (int i = 0; i < 2000; ++i) text += std::string(20, '.') + "\xc3\xa9\xc3\xa9\n";
    a.repo.write("big.txt", text);
    a.repo.run("git add -A");
    full = a.repo.run("git diff --cached --no-color --no-ext-diff");
    ASSERT_GT(full.size(), kMessageDiffBytes);
    if ((static_cast<unsigned char>(full[kMessageDiffBytes]) & 0xC0) == 0x80) break;
  }
  // The loop can also end without a hit, so the condition is checked again. The index still holds
  // the text that full was taken from.
  ASSERT_EQ(static_cast<unsigned char>(full[kMessageDiffBytes]) & 0xC0, 0x80);
  ASSERT_TRUE(git_suggest_message(a.repo.path(), "claude", a.home()));
  std::string prompt = a.prompt();
  // The byte at the cap is the second half of a character, so its first half has to go too: one
  // byte less than the cap.
  std::string tail = "The diff:\n" + full.substr(0, kMessageDiffBytes - 1) + "\n(diff cut)";
  EXPECT_TRUE(prompt.ends_with(tail)) << prompt.substr(prompt.size() - 200);
}

TEST(SuggestMessage, TheOtherProgramAnswersOnlyWhenTheFirstIsNotFound) {
  {
    SCOPED_TRACE("claude missing");
    AgentRepo a;
    a.repo.write("a.txt", "one\n");
    a.repo.run("git add -A");
    a.uninstall("claude");
    a.answer("Add a");
    EXPECT_EQ(git_suggest_message(a.repo.path(), "claude", a.home()), std::string("Add a"));
    EXPECT_EQ(a.argv("codex").front(), "exec");
    EXPECT_TRUE(a.prompt("codex").starts_with(kInstructions));
  }
  {
    SCOPED_TRACE("codex missing");
    AgentRepo a;
    a.repo.write("a.txt", "one\n");
    a.repo.run("git add -A");
    a.uninstall("codex");
    a.answer("Add a");
    EXPECT_EQ(git_suggest_message(a.repo.path(), "codex", a.home()), std::string("Add a"));
    EXPECT_EQ(a.runs("claude"), 1u);
  }
  {
    SCOPED_TRACE("both missing");
    AgentRepo a;
    a.repo.write("a.txt", "one\n");
    a.repo.run("git add -A");
    a.uninstall("claude");
    a.uninstall("codex");
    // The error names the program that was asked for, not the one tried in its place.
    EXPECT_EQ(git_suggest_message(a.repo.path(), "claude", a.home()),
              std::unexpected(std::string("claude was not found")));
    EXPECT_EQ(git_suggest_message(a.repo.path(), "codex", a.home()),
              std::unexpected(std::string("codex was not found")));
  }
  {
    SCOPED_TRACE("claude fails");
    AgentRepo a;
    a.repo.write("a.txt", "one\n");
    a.repo.run("git add -A");
    // A program that runs and fails has been found, so its own error text is passed on and codex
    // stays unasked.
    a.mode("fail");
    EXPECT_EQ(git_suggest_message(a.repo.path(), "claude", a.home()),
              std::unexpected(std::string("claude failed: Error: quota")));
    EXPECT_EQ(a.runs("codex"), 0u);
  }
}

TEST(SuggestMessage, ATimeOutIsTheErrorAndTheOtherProgramIsNotAsked) {
  AgentRepo a;
  a.repo.write("a.txt", "one\n");
  a.repo.run("git add -A");
  a.mode("sleep");
  // A copy with a short limit keeps the test quick; the other settings stay those of a real
  // request.
  AgentAsk quick = kAskCommitMessage;
  quick.limit = 1s;
  EXPECT_EQ(git_suggest_message(a.repo.path(), "claude", a.home(), quick),
            std::unexpected(std::string("claude took too long")));
  EXPECT_EQ(a.runs("codex"), 0u);
}

}  // namespace
}  // namespace hk::gitops
