/*
 * Runs `ask_agent` against fake agent programs and checks both sides of the exchange: what the
 * program was given and what the caller gets back. `AgentHome` prepares the folders, the
 * environment and the login PATH; the fakes write their arguments, input and environment into its
 * `rec` folder, and `only` finds those records after the call. Tests steer the fakes through
 * environment variables, which must be set before asking. The later tests cover how a call ends:
 * failure, missing program, time limit, and a process that outlives the agent.
 */
#include "programs/ask_agent.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <future>

#include "core/process.h"
#include "core/text.h"
#include "support/fake_programs.h"

namespace hk {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_argv;
using testing::read_text;
using testing::TempHome;

// A temporary home with the fake agents in a bin folder on the login-shell PATH and a folder
// where they record what they were given.
struct AgentHome {
  // Owns the temporary folders and the changed environment; the paths below all lie under its
  // root.
  TempHome t;
  fs::path bin;
  // The fakes find this folder through HK_FAKE_DIR and leave their records in it.
  fs::path rec;
  // The folder the agent is started in; the claude test expects it as the program's PWD.
  fs::path work;

  // The login PATH set here does not contain `bin`. A test that wants the fakes from `bin` has to
  // set the login PATH again.
  AgentHome() {
    // A program may end without reading its prompt. Writing to its closed input would then raise
    // SIGPIPE, which by default ends the whole test process.
    ignore_sigpipe();
    bin = testing::link_fakes(t, "bin", {{"claude", "claude"}, {"codex", "codex"}});
    rec = t.root() / "rec";
    work = t.root() / "work";
    fs::create_directories(rec);
    fs::create_directories(work);
    t.set_env("HK_FAKE_DIR", rec.string());
    // Set only so that a test can see them removed from the agent's environment.
    t.set_env("CLAUDECODE", "1");
    t.set_env("CLAUDE_CODE_ENTRYPOINT", "cli");
    testing::set_login_path("/usr/bin:/bin");
  }
  // Finds the single record with this prefix and suffix. The count is checked with EXPECT, so the
  // test goes on after a failure; with no match it returns an empty path, which avoids reading the
  // first element of an empty list.
  fs::path only(const std::string& prefix, const std::string& suffix) {
    auto files = testing::files_like(rec, prefix, suffix);
    EXPECT_EQ(files.size(), 1u) << prefix << "*" << suffix;
    return files.empty() ? fs::path() : files[0];
  }
  std::expected<std::string, std::string> ask(const std::string& agent, const AgentAsk& a,
                                              const std::string& prompt = "the prompt") {
    return ask_agent(agent, work, prompt, t.home(), a);
  }
};

// Keeps the order in which the fake wrote the lines, since tests compare by position (PATH is the
// first), and drops the empty piece after the last line break.
std::vector<std::string> env_lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::string text = read_text(file);
  for (auto line : split(text, '\n')) {
    if (!line.empty()) lines.emplace_back(line);
  }
  return lines;
}

TEST(AskAgent, ClaudeArgumentsEnvironmentAndPrompt) {
  AgentHome h;
  // The programs are found in an extra folder too: ~/.local/bin.
  testing::link_fakes(h.t, "home/.local/bin", {{"claude", "claude"}});
  h.t.set_env("HK_FAKE_ANSWER", "  answer with spaces\n");
  // The prompt of about 200 kB is more than a Linux pipe holds by default (64 KiB), so it has to
  // be fed in while the program reads. It is also too long for one command-line argument there,
  // which makes standard input the way to pass it.
  auto answer = h.ask("claude", {"sonnet", "Read,Glob,Grep", 30s}, std::string("diff\n") + std::string(200000, 'x'));
  ASSERT_TRUE(answer) << answer.error();
  // The answer keeps its leading spaces and its last line break: nothing is trimmed.
  EXPECT_EQ(*answer, "  answer with spaces\n");
  // The tool list is passed twice, once to say which tools exist and once to allow their use.
  EXPECT_EQ(read_argv(h.only("claude-", ".argv")),
            (std::vector<std::string>{"-p", "--model", "sonnet", "--output-format", "text", "--tools",
                                      "Read,Glob,Grep", "--no-session-persistence", "--allowedTools",
                                      "Read,Glob,Grep"}));
  EXPECT_EQ(read_text(h.only("claude-", ".stdin")), std::string("diff\n") + std::string(200000, 'x'));
  auto env = env_lines(h.only("claude-", ".env"));
  // The login PATH lacks the folder where claude was found, so that folder is put in front. The
  // two variables set by `AgentHome` must not reach the program.
  EXPECT_EQ(env, (std::vector<std::string>{"PATH=" + (h.t.home() / ".local" / "bin").string() + ":/usr/bin:/bin",
                                           "CLAUDECODE=<unset>", "CLAUDE_CODE_ENTRYPOINT=<unset>",
                                           "PWD=" + h.work.string()}));
}

// With no tools wanted, `--tools` is still followed by an empty argument, while `--allowedTools`
// is left out altogether. Dropping the empty argument would make the next option the value of
// `--tools`.
TEST(AskAgent, ClaudeWithoutToolsGetsAnEmptyToolsArgument) {
  AgentHome h;
  testing::set_login_path(h.bin.string() + ":/usr/bin");
  ASSERT_TRUE(h.ask("claude", {"haiku", "", 30s}));
  EXPECT_EQ(read_argv(h.only("claude-", ".argv")),
            (std::vector<std::string>{"-p", "--model", "haiku", "--output-format", "text", "--tools", "",
                                      "--no-session-persistence"}));
  // The program's folder was already on the PATH, so the PATH is unchanged.
  EXPECT_EQ(env_lines(h.only("claude-", ".env"))[0], "PATH=" + h.bin.string() + ":/usr/bin");
}

// Codex hands back its answer through a file, not through standard output. The path of that file
// is argument 5, and the closing "-" tells it to read the prompt from standard input. The model
// and the tools in the request do not show up among the seven arguments.
TEST(AskAgent, CodexAnswerFileIsReadAndRemoved) {
  AgentHome h;
  testing::set_login_path(h.bin.string() + ":/usr/bin:/bin");
  h.t.set_env("HK_FAKE_ANSWER", "codex says hi");
  auto answer = h.ask("codex", {"sonnet", "Read", 30s});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "codex says hi");
  auto argv = read_argv(h.only("codex-", ".argv"));
  ASSERT_EQ(argv.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + 5),
            (std::vector<std::string>{"exec", "--sandbox", "read-only", "--skip-git-repo-check",
                                      "--output-last-message"}));
  EXPECT_EQ(argv[6], "-");
  fs::path answer_file = argv[5];
  EXPECT_TRUE(answer_file.filename().string().starts_with("harborkit-draft-" + std::to_string(::getpid()) + "-"));
  EXPECT_TRUE(answer_file.filename().string().ends_with(".txt"));
  // The file belongs in the temporary folder of this test's home, not in the work folder the agent
  // looks at.
  EXPECT_TRUE(answer_file.string().starts_with((h.t.root() / "tmp").string()));
  EXPECT_FALSE(fs::exists(answer_file));
  // The file had a folder of its own, and that is removed along with it.
  EXPECT_FALSE(fs::exists(answer_file.parent_path()));
  EXPECT_EQ(read_text(h.only("codex-", ".stdin")), "the prompt");
}

// A run that succeeds but leaves no answer file is an empty answer, not an error.
TEST(AskAgent, CodexThatWritesNoAnswerGivesEmptyText) {
  AgentHome h;
  testing::set_login_path(h.bin.string() + ":/usr/bin:/bin");
  h.t.set_env("HK_FAKE_MODE", "nowrite");
  auto answer = h.ask("codex", {"", "", 30s});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "");
}

// The error is the agent's name, "failed", and the last line with text from standard error. When
// the program wrote nothing there, the colon goes too: "claude failed".
TEST(AskAgent, FailureTextsFromStandardError) {
  AgentHome h;
  testing::set_login_path(h.bin.string() + ":/usr/bin:/bin");
  struct Case {
    std::string agent, mode, expected;
  } cases[] = {
      {"claude", "fail", "claude failed: Error: quota"},
      {"claude", "silent-fail", "claude failed"},
      {"codex", "fail", "codex failed: codex: something broke"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.agent + " " + c.mode);
    // The mode travels through the environment, so it has to be set anew before each call.
    h.t.set_env("HK_FAKE_MODE", c.mode);
    auto answer = h.ask(c.agent, {"haiku", "", 30s});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.expected);
  }
}

// Goes back past lines that hold only white space, then trims the line it settles on: " two \r\n"
// gives "two". When every line is blank the result is empty. A byte that is not valid UTF-8
// becomes U+FFFD, the three bytes EF BF BD.
TEST(AskAgent, LastErrorLineRule) {
  EXPECT_EQ(last_error_line("Warning: slow\nError: quota\n  \n\n"), "Error: quota");
  EXPECT_EQ(last_error_line("one\r\n two \r\n"), "two");
  EXPECT_EQ(last_error_line(" \n\t\n"), "");
  EXPECT_EQ(last_error_line("bad \xff byte"), "bad \xEF\xBF\xBD byte");
}

// The 1 MiB prompt cannot fit in a pipe of default size, so the write can never finish when nobody
// reads. The call must still notice the program's end and return its answer.
TEST(AskAgent, ProgramThatDoesNotReadItsInputStillAnswers) {
  AgentHome h;
  testing::set_login_path(h.bin.string() + ":/usr/bin:/bin");
  h.t.set_env("HK_FAKE_MODE", "noread");
  auto answer = h.ask("claude", {"haiku", "", 30s}, std::string(1 << 20, 'p'));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "answered without reading");
}

TEST(AskAgent, MissingProgramEndsWithWasNotFound) {
  AgentHome h;
  // Neither this PATH nor the temporary home holds an agent, so the lookup itself fails and
  // nothing is started.
  testing::set_login_path("/nonexistent");
  for (std::string agent : {"claude", "codex"}) {
    auto answer = h.ask(agent, {"haiku", "", 30s});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), agent + " was not found");
    EXPECT_TRUE(answer.error().ends_with("was not found"));
  }
}

TEST(AskAgent, ProgramThatCannotStart) {
  AgentHome h;
  auto dir = h.t.root() / "noexec";
  testing::write_text(dir / "claude", "#!/bin/sh\n");
  // Readable but not executable: the lookup accepts the file, and the failure comes only when it
  // is started. The caller thus gets the system's reason and not "was not found".
  fs::permissions(dir / "claude", fs::perms::owner_read, fs::perm_options::replace);
  testing::set_login_path(dir.string());
  auto answer = h.ask("claude", {"haiku", "", 30s});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "could not start claude: Permission denied");
}

TEST(AskAgent, LimitKillsTheWholeGroup) {
  AgentHome h;
  testing::set_login_path(h.bin.string() + ":/usr/bin:/bin");
  h.t.set_env("HK_FAKE_MODE", "sleep");
  // On a loaded machine the limit may come before the fake wrote its pids: then it is asked
  // again with a longer limit.
  std::optional<pid_t> leader, child;
  // Tries limits of 1, 2, 4, 8 and 16 seconds and stops as soon as both pids are known, so a quick
  // machine needs only the first.
  for (auto limit = 1s; !(leader && child) && limit <= 16s; limit *= 2) {
    // Pid files of an earlier try are removed first; otherwise their old numbers could pass for
    // those of this run.
    fs::remove(h.rec / "leader.pid");
    fs::remove(h.rec / "child.pid");
    auto answer = h.ask("claude", {"haiku", "", limit});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "claude took too long");
    leader = testing::written_pid(h.rec / "leader.pid");
    child = testing::written_pid(h.rec / "child.pid");
  }
  ASSERT_TRUE(leader && child) << "the fake never wrote its pids";
  // The end of a killed process is not visible at once, so both checks poll. The second one shows
  // that the kill reached the child as well as the program itself.
  EXPECT_TRUE(testing::eventually([&] { return testing::process_gone(*leader); }));
  EXPECT_TRUE(testing::eventually([&] { return testing::process_gone(*child); }));
}

// The fake ends but leaves a process behind that still holds its output open. Reading until end of
// file would wait for that process, so the call has to go by the end of the program.
TEST(AskAgent, AnAnswerComesAtTheEndOfTheProgramThoughSomethingItLeftHoldsItsOutput) {
  AgentHome h;
  testing::set_login_path(h.bin.string() + ":/usr/bin:/bin");
  h.t.set_env("HK_FAKE_MODE", "linger");
  // The limit is far off: only the end of the program can give the answer in time.
  auto answer = std::async(std::launch::async, [&] { return h.ask("claude", {"haiku", "", 120s}); });
  ASSERT_EQ(answer.wait_for(30s), std::future_status::ready) << "the prompt waited for the lingering process";
  auto got = answer.get();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, "the answer");
  // The pid is needed to end the lingering process here; otherwise it could outlive the test.
  auto lingering = testing::written_pid(h.rec / "lingering.pid");
  ASSERT_TRUE(lingering);
  ::kill(*lingering, SIGKILL);
}

TEST(AskAgent, ConcurrentCallsUseDifferentAnswerFiles) {
  AgentHome h;
  testing::set_login_path(h.bin.string() + ":/usr/bin:/bin");
  // Slows the fakes down so that the two calls overlap.
  h.t.set_env("HK_FAKE_DELAY", "0.3");
  auto one = std::async(std::launch::async, [&] { return h.ask("codex", {"", "", 30s}, "first"); });
  auto two = std::async(std::launch::async, [&] { return h.ask("codex", {"", "", 30s}, "second"); });
  ASSERT_TRUE(one.get());
  ASSERT_TRUE(two.get());
  auto files = testing::files_like(h.rec, "codex-", ".answer-file");
  ASSERT_EQ(files.size(), 2u);
  // Both calls come from one process, so the pid in the file name is the same for both and
  // something else has to keep the names apart.
  EXPECT_NE(read_text(files[0]), read_text(files[1]));
}

}  // namespace
}  // namespace hk
