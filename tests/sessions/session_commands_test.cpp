// The session commands: chat from its cache, resuming in a terminal, hiding, revealing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/text.h"
#include "platform/testing/fake_host.h"
#include "sessions/registry.h"
#include "sessions/session_chat.h"
#include "sessions/session_commands.h"
#include "sessions/watcher.h"
#include "support/temp_home.h"

namespace hk::sessions {
namespace {

namespace fs = std::filesystem;
using hk::testing::TempHome;
using hk::testing::read_text;
using hk::testing::write_text;

// Builds one transcript line. The trailing newline lets calls be chained into a longer transcript
// or appended to an existing one, and the cwd inside the record ties the session to a folder.
std::string prompt(const fs::path& cwd, const std::string& text) {
  return Json{{"type", "user"}, {"cwd", cwd.string()}, {"message", {{"content", text}}}}.dump() + "\n";
}

// The members initialise in declaration order, so home has to stay first: project, folder and
// state are all built from its paths.
struct ChatFixture : ::testing::Test {
  TempHome home;
  hk::testing::FakeHost fake;
  fs::path project = home.root() / "proj";
  fs::path folder = home.home() / ".claude" / "projects" / "p";
  WatcherState state = new_watcher_state(home.home().string());
  // The registry and the chat cache are shared by the whole process, so both are emptied here.
  // Otherwise sessions or cached chats from an earlier test could change the read counts checked
  // below.
  void SetUp() override {
    fs::create_directories(project);
    reset_sessions_registry();
    reset_chat_cache();
    hk::set_host(&fake);
  }
  // The fake host is a member of the fixture, so the global pointer to it is cleared before the
  // fixture is destroyed.
  void TearDown() override { hk::set_host(nullptr); }
  fs::path add(const std::string& name, const std::string& text) { return write_text(folder / name, text); }
};

TEST_F(ChatFixture, AnUnchangedTranscriptIsNotReadAgain) {
  fs::path file = add("c1.jsonl", prompt(project, "hello"));
  // The pass has to come before session_chat, which answers only for sessions the watcher has put
  // in the registry.
  ASSERT_TRUE(watcher_pass(state, true));
  // Reads are compared with this starting value, so the test does not depend on the counter
  // beginning at zero.
  std::uint64_t reads = chat_reads();
  auto first = session_chat(file.string());
  ASSERT_TRUE(first) << first.error();
  auto second = session_chat(file.string());
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
  // Two calls cost one read: the first fills the cache and the second is answered from it.
  EXPECT_EQ(chat_reads(), reads + 1);
  EXPECT_EQ((*first)["items"][0]["text"], "hello");
  EXPECT_EQ((*first)["cut"], 0);
  EXPECT_EQ((*first)["partial"], false);
  {
    // The inner scope closes the stream, which flushes the new line to disk before the chat is
    // asked for again. No second watcher pass is needed for the change to be noticed.
    std::ofstream out(file, std::ios::app);
    out << prompt(project, "more");
  }
  auto third = session_chat(file.string());
  ASSERT_TRUE(third);
  EXPECT_EQ((*third)["items"].size(), 2u);
  EXPECT_EQ(chat_reads(), reads + 2);
}

TEST_F(ChatFixture, TheCacheKeepsFourAndLongChatsAreCut) {
  std::vector<fs::path> files;
  // One file more than the cache holds. Reading k0 to k4 in order pushes out k0, the oldest.
  for (int i = 0; i < 5; ++i) files.push_back(add("k" + std::to_string(i) + ".jsonl", prompt(project, "p")));
  std::string big;
  // With 2005 prompts against a limit of 2000 items, exactly five have to go.
  for (int i = 0; i < 2005; ++i) big += prompt(project, "line " + std::to_string(i));
  fs::path long_file = add("long.jsonl", big);
  ASSERT_TRUE(watcher_pass(state, true));
  std::uint64_t reads = chat_reads();
  for (const fs::path& f : files) ASSERT_TRUE(session_chat(f.string()));
  // k4 was read last and is still cached, so the total stays at five reads. Asking for k0
  // afterwards costs a sixth, because it was dropped.
  ASSERT_TRUE(session_chat(files[4].string()));
  EXPECT_EQ(chat_reads(), reads + 5);
  ASSERT_TRUE(session_chat(files[0].string()));
  EXPECT_EQ(chat_reads(), reads + 6);
  auto chat = session_chat(long_file.string());
  ASSERT_TRUE(chat);
  EXPECT_EQ((*chat)["items"].size(), 2000u);
  EXPECT_EQ((*chat)["cut"], 5);
  EXPECT_EQ((*chat)["items"][0]["text"], "line 5");
}

TEST_F(ChatFixture, OnlySessionsOnTheCanvasHaveAChat) {
  // The folder named in this record is never created. The transcript itself exists and is seen by
  // the pass, yet the session gets no chat.
  fs::path file = add("gone.jsonl", prompt(home.root() / "missing", "x"));
  ASSERT_TRUE(watcher_pass(state, true));
  auto chat = session_chat(file.string());
  ASSERT_FALSE(chat);
  EXPECT_EQ(chat.error(), "This session is not on the canvas anymore");
}

struct Recorded {
  std::vector<std::string> lines;
};

// Checks the command line after a real shell has parsed it. The apostrophe in the folder name
// makes any quoting mistake show up in the recorded text.
TEST(OpenSession, HandsTheExactResumeLineToTheTerminal) {
  TempHome home;
  fs::path folder = home.root() / "it's";
  fs::create_directories(folder);
  // A fake terminal program records the line it was asked to run.
  fs::path fake = write_text(home.root() / "bin" / "fake-terminal",
                             "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (home.root() / "argv").string() + "\"\n");
  // The script needs its execute bit, since the command below starts it directly by path.
  fs::permissions(fake, fs::perms::owner_all);
  SessionOpeners openers;
  openers.terminal = [&](const std::string& line, const std::string& app) -> std::expected<void, std::string> {
    // The line is quoted once more here, so the shell passes it on as a single argument instead of
    // running its cd and && parts. The script then prints each argument on its own line.
    std::string cmd = fake.string() + " " + hk::shell_quote(app) + " " + hk::shell_quote(line);
    if (std::system(cmd.c_str()) != 0) return std::unexpected("fake terminal failed");
    return {};
  };
  openers.editor = [](const std::string&, const std::optional<std::string>&) -> std::expected<void, std::string> {
    return {};
  };
  openers.terminal_app = [] { return std::string("Terminal"); };
  set_session_openers(openers);
  // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
  // quote is added and it is opened again: it's becomes 'it'\''s'.
  const std::string quoted = "cd '" + home.root().string() + "/it'\\''s'";
  struct Case {
    const char* agent;
    std::optional<std::string> session;
    std::string line;
  };
  // The resume part appears only for a known agent with a plain id. A missing id, an id with a
  // space, or "Claude" with a capital still opens the terminal, but only with the cd.
  const Case cases[] = {
      {"claude", "abc-123", quoted + " && claude --resume abc-123"},
      {"codex", "abc-123", quoted + " && codex resume abc-123"},
      {"claude", std::nullopt, quoted},
      {"claude", "abc 123", quoted},
      {"Claude", "abc-123", quoted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto result = open_session_blocking(folder.string(), c.agent, c.session, "terminal", std::nullopt);
    ASSERT_TRUE(result) << result.error();
    // The script overwrites its record on each run, so every case sees just its own arguments: the
    // app name, then the line.
    EXPECT_EQ(read_text(home.root() / "argv"), "Terminal\n" + c.line + "\n");
  }
  auto wrong = open_session_blocking(folder.string(), "claude", std::nullopt, "Terminal", std::nullopt);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "unknown target Terminal");
  // The target is wrong here too, yet the error is about the folder, so the folder is checked
  // before the target.
  auto gone = open_session_blocking((home.root() / "nope").string(), "claude", std::nullopt, "Terminal", std::nullopt);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), (home.root() / "nope").string() + " no longer exists");
}

TEST(OpenSession, TheEditorGetsOnlySafeExistingFiles) {
  TempHome home;
  fs::path folder = home.root() / "p";
  fs::path file = write_text(folder / "x.md", "x");
  std::vector<std::optional<std::string>> opened;
  SessionOpeners openers;
  openers.terminal = [](const std::string&, const std::string&) -> std::expected<void, std::string> { return {}; };
  openers.editor = [&](const std::string&, const std::optional<std::string>& f) -> std::expected<void, std::string> {
    opened.push_back(f);
    return {};
  };
  openers.terminal_app = [] { return std::string("Terminal"); };
  set_session_openers(openers);
  // Only the first path is passed on. The second leads to the same file but contains "..", the
  // third is relative and the fourth does not exist.
  for (const std::optional<std::string>& given :
       {std::optional<std::string>(file.string()), std::optional<std::string>((folder / ".." / "p" / "x.md").string()),
        std::optional<std::string>("x.md"), std::optional<std::string>((folder / "missing.md").string())}) {
    ASSERT_TRUE(open_session_blocking(folder.string(), "claude", std::nullopt, "editor", given));
  }
  // A refused file does not fail the call: the editor still opens the folder, with no file given.
  EXPECT_EQ(opened, (std::vector<std::optional<std::string>>{file.string(), std::nullopt, std::nullopt, std::nullopt}));
}

TEST(HiddenSessions, KeysAreCheckedLowerCasedAndBounded) {
  // Lower-casing comes before the duplicate check, so ABC and abc end up as one key.
  auto one = hidden_session_keys({"claude:ABC", "claude:abc", "task:T1"});
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, (std::vector<std::string>{"claude:abc", "task:t1"}));
  std::vector<std::string> many;
  // These are 501 keys for 500 places. The first one, k0, is dropped, so the latest entries
  // survive.
  for (int i = 0; i < 501; ++i) many.push_back("codex:k" + std::to_string(i));
  auto kept = hidden_session_keys(many);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->size(), 500u);
  EXPECT_EQ(kept->front(), "codex:k1");
  // One bad key rejects the whole list, even though the other key is valid.
  auto bad = hidden_session_keys({"claude:ok", "session:claude:x"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "session:claude:x is not a session");
  EXPECT_FALSE(is_session_key("Claude:x"));
  EXPECT_FALSE(is_session_key("claude:"));
  EXPECT_TRUE(is_plain_id(std::string(80, 'a')));
  EXPECT_FALSE(is_plain_id(std::string(81, 'a')));
  EXPECT_FALSE(is_plain_id("."));
  EXPECT_FALSE(is_plain_id("é"));

  std::vector<std::string> stored;
  // The store stands in for saving and records what it is handed, which shows that it receives
  // cleaned keys and not the raw input.
  set_hidden_keys_store([&](std::vector<std::string> keys) -> CommandResult {
    stored = keys;
    return Json{{"dismissed", keys}};
  });
  auto view = set_hidden_sessions({"codex:A", "codex:a"});
  ASSERT_TRUE(view);
  EXPECT_EQ(stored, std::vector<std::string>{"codex:a"});
  // The list is checked before the store is called, so a refused list leaves the saved keys as
  // they were.
  EXPECT_FALSE(set_hidden_sessions({"nope"}));
  EXPECT_EQ(stored, std::vector<std::string>{"codex:a"});
}

TEST_F(ChatFixture, RevealAcceptsOnlyASessionsTranscriptOrFolder) {
  fs::path file = add("r.jsonl", prompt(project, "x"));
  ASSERT_TRUE(watcher_pass(state, true));
  ASSERT_TRUE(reveal_session_path(file.string()));
  ASSERT_TRUE(reveal_session_path(project.string()));
  // Paths are compared as exact text: the same folder with a trailing slash is refused.
  auto refused = reveal_session_path(project.string() + "/");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "This path does not belong to a session");
  auto calls = fake.calls();
  // The host is given the canonical path, so the expected call is built from that and not from the
  // path passed in.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "reveal " + fs::canonical(file).string()), calls.end());
}

}  // namespace
}  // namespace hk::sessions
