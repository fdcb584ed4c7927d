// Drafting a commit message for one owner's lines with the fake agents.
#include "owners/draft_message.h"

#include <gtest/gtest.h>

#include "owners/commit_lines.h"
#include "owners_fixture.h"
#include "support/fake_programs.h"

namespace hk::owners {
namespace {

namespace fs = std::filesystem;
using testing::claude_edit;
using testing::OwnersRepo;

struct DraftRepo : OwnersRepo {
  fs::path rec = home.root() / "rec";
  std::string a;
  explicit DraftRepo(std::vector<std::pair<std::string, std::string>> fakes = {{"claude", "claude"}, {"codex", "codex"}}) {
    auto bin = testing::link_fakes(home, "bin", fakes);
    fs::create_directories(rec);
    home.set_env("HK_FAKE_DIR", rec.string());
    testing::set_login_path(bin.string() + ":/usr/bin:/bin");
    std::string text = testing::numbered_lines(1, 20);
    text.replace(text.find("line 3\n"), 7, "alpha three\n");
    write("a.txt", text);
    a = claude("a", claude_edit(file("a.txt"), {"-line 3", "+alpha three"}, 5));
  }
  ~DraftRepo() { testing::use_system_shell_path(); }
  std::string prompt_given(const std::string& agent) const {
    auto files = testing::files_like(rec, agent + "-", ".stdin");
    // EXPECT, not ASSERT: a fatal check returns without a value, which a function returning a
    // string can't do, so the next line handles the empty case.
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? "" : testing::read_text(files[0]);
  }
};

TEST(DraftLinesMessage, SendsTheFixedPromptAndCleansTheAnswer) {
  DraftRepo repo;
  repo.home.set_env("HK_FAKE_ANSWER", "```\n\"Rename line three.\"\n```");
  std::string long_ask(4999, 'r');
  long_ask += "é";  // bytes 4999 and 5000: byte 2,000 is far from it, the ask is cut at 2,000
  // other.txt is not among the owner's files and is passed over, since a.txt still matches. The
  // blank ask is dropped, which leaves two requests and the plural heading in the prompt.
  auto message = draft_lines_message("claude", repo.path(), repo.a, {"a.txt", "other.txt"},
                                     {"  fix three  ", " ", long_ask}, "  I renamed it  ", repo.home.home());
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(*message, "Rename line three");
  auto lines = repo.attribute();
  const std::string patch = testing::group_of(lines, repo.a)->files[0].patch;
  EXPECT_EQ(repo.prompt_given("claude"), std::string(kDraftPromptHead) + "The requests that led to it:\n- fix three\n- " +
                                             std::string(2000, 'r') + "\n\nWhat the agent said it did:\nI renamed it\n\n" +
                                             "The diff:\n" + patch);
}

TEST(DraftLinesMessage, CutsAskOnCharacterBoundaryAndTheDiffWithANote) {
  // The two bytes of é sit at offsets 1999 and 2000, so a cut at 2,000 would split it; the whole
  // character goes and 1,999 bytes stay.
  std::string ask = std::string(1999, 'x') + "é" + "tail";
  std::string diff(kDiffBytes + 1, 'd');
  std::string prompt = draft_prompt({ask}, "", diff);
  EXPECT_EQ(prompt, std::string(kDraftPromptHead) + "The request that led to it:\n" + std::string(1999, 'x') +
                        "\n\nThe diff:\n" + std::string(kDiffBytes, 'd') + "\n(diff cut)");
}

TEST(DraftLinesMessage, CleansRepliesByItsRules) {
  struct Row {
    std::string reply;
    std::string message;
  };
  const std::string subject80(80, 's');
  // A subject stops at 72 bytes without a trailing space: 71 w's and a space fill the limit, and
  // 71 remain. A body directly under the subject gets a blank line between them, and runs of blank
  // lines shrink to one.
  const std::vector<Row> rows{
      {"```text\n\"Add the parser.\"\n```", "Add the parser"},
      {"'Fix it'", "Fix it"},
      {"Fix it\n\n\n- one\n\n- two   \n\n", "Fix it\n\n- one\n\n- two"},
      {subject80, std::string(72, 's')},
      {std::string(71, 'w') + " tail", std::string(71, 'w')},
      {"Subject...\r\nbody line  \r\n", "Subject\n\nbody line"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reply);
    auto cleaned = clean_reply(row.reply, "claude");
    ASSERT_TRUE(cleaned) << cleaned.error();
    EXPECT_EQ(*cleaned, row.message);
  }
  for (std::string empty : {"", "```\n```", "\"'`"}) {
    auto cleaned = clean_reply(empty, "codex");
    ASSERT_FALSE(cleaned);
    EXPECT_EQ(cleaned.error(), "codex gave an empty message");
  }
}

TEST(DraftLinesMessage, FallsBackToTheOtherAgentOnlyWhenTheFirstIsMissing) {
  DraftRepo only_claude(std::vector<std::pair<std::string, std::string>>{{"claude", "claude"}});
  only_claude.home.set_env("HK_FAKE_ANSWER", "From claude");
  auto message = draft_lines_message("codex", only_claude.path(), only_claude.a, {"a.txt"}, {}, "",
                                     only_claude.home.home());
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(*message, "From claude");
  only_claude.home.set_env("HK_FAKE_MODE", "fail");
  auto failed = draft_lines_message("claude", only_claude.path(), only_claude.a, {"a.txt"}, {}, "",
                                    only_claude.home.home());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "claude failed: Error: quota");
}

TEST(DraftLinesMessage, RefusesAMovedGroupAndFilesOfOtherOwners) {
  DraftRepo repo;
  auto moved = draft_lines_message("claude", repo.path(), std::string("/x.jsonl"), {"a.txt"}, {}, "", repo.home.home());
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), kMoved);
  // The owner exists but has no lines in b.txt, so the error differs from that of an unknown
  // owner.
  auto pick = draft_lines_message("claude", repo.path(), repo.a, {"b.txt"}, {}, "", repo.home.home());
  ASSERT_FALSE(pick);
  EXPECT_EQ(pick.error(), "Pick a file");
}

}  // namespace
}  // namespace hk::owners
