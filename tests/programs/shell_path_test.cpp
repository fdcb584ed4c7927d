/*
 * Checks how the PATH of a login shell is asked for, picked out of noisy output, cached and handed
 * to child processes. Small scripts take the place of the shell and note each call in a file, so
 * the number of lines there tells how often a shell was started. The cache is shared by the whole
 * process, so the tests that use it hold a FreshCache. Probes with a short bound are repeated with
 * longer ones where a busy machine could cut the script off too early.
 */
#include "programs/shell_path.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <thread>

#include "core/text.h"
#include "support/temp_home.h"
#include "support/waiting.h"

namespace hk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hk::testing::read_text;
using hk::testing::TempHome;
using hk::testing::write_text;

// Puts the cache back to "not probed" for the test and restores what it held afterwards.
struct FreshCache {
  ShellPathCache saved;
  FreshCache() {
    // One lock covers both the copy and the reset, so no other thread can store an answer between
    // them.
    auto locked = lock_shell_path_cache();
    saved = *locked;
    *locked = {};
  }
  ~FreshCache() { *lock_shell_path_cache() = saved; }
};

// A fake login shell: it records its arguments, runs the body, then runs the script it was
// given with /bin/sh (so the real probe script is exercised).
fs::path fake_shell(const TempHome& home, const std::string& name, const std::string& body) {
  // The shell is called with its flags as $1 and the probe script as $2. Only $1 is noted, which
  // gives one short line for each call.
  auto path = write_text(home.root() / "bin" / name,
                         "#!/bin/sh\n"
                         "echo \"$1\" >> \"" + (home.root() / (name + ".calls")).string() + "\"\n" +
                             body + "\n");
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// The new sh inherits the PATH that the body exported, so that is the PATH the probe script
// prints.
std::string runs_script() { return "exec /bin/sh -c \"$2\""; }

// Signal 0 sends nothing and only checks that the process exists. Any error except ESRCH, such as
// a lack of permission, still means that it is there.
bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

TEST(ShellPath, ReadsTheLastMarkedLine) {
  struct Case {
    const char* name;
    std::string output;
    std::optional<std::string> path;
  };
  // The last marked line wins and blanks and carriage returns around the value are dropped. In the
  // echoed command the first marker is followed by the text of the printf call, so taking that one
  // would give a useless path. A marked line with only blanks counts as no answer.
  const Case cases[] = {
      {"plain", "\n__HARBORKIT_PATH__/usr/bin:/bin\n", "/usr/bin:/bin"},
      {"noisy start-up files", "Welcome!\nfortune: be brave\n\n__HARBORKIT_PATH__/opt/bin:/usr/bin\nbye\n",
       "/opt/bin:/usr/bin"},
      {"the marker twice (an echoed command)",
       "printf '\\n__HARBORKIT_PATH__%s\\n' \"$PATH\"\n\n__HARBORKIT_PATH__/home/u/.cargo/bin:/usr/bin\n",
       "/home/u/.cargo/bin:/usr/bin"},
      {"CRLF line ends", "hello\r\n\r\n__HARBORKIT_PATH__/usr/local/bin:/usr/bin\r\n", "/usr/local/bin:/usr/bin"},
      {"no line end after the answer", "\n__HARBORKIT_PATH__ /usr/bin ", "/usr/bin"},
      {"no marker", "/usr/bin:/bin\n", std::nullopt},
      {"an empty marked line", "\n__HARBORKIT_PATH__   \n", std::nullopt},
      {"nothing at all", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_marked_path(c.output), c.path);
  }
}

TEST(ShellPath, ProbesAFakeShellWithTheMarkedScript) {
  TempHome home;
  // The body prints a marked line of its own before the real answer, which a reader of the first
  // match would take.
  auto shell = fake_shell(home, "noisy", "echo 'Last login: today'\necho '__HARBORKIT_PATH__ not this one'\n"
                                         "PATH=/opt/tools/bin:/usr/bin:/bin\nexport PATH\n" + runs_script());
  EXPECT_EQ(run_shell_probe({shell.string(), 5s}), "/opt/tools/bin:/usr/bin:/bin");
  EXPECT_EQ(read_text(home.root() / "noisy.calls"), "-ilc\n");
}

TEST(ShellPath, ProbeOutputWithCarriageReturnsGivesTheCleanPath) {
  TempHome home;
  // This shell ignores the script and prints the answer itself. A carriage return left in place
  // would become part of the last folder name.
  auto shell = fake_shell(home, "crlf", "printf 'banner\\r\\n\\r\\n__HARBORKIT_PATH__/crlf/bin:/usr/bin\\r\\n'");
  EXPECT_EQ(run_shell_probe({shell.string(), 5s}), "/crlf/bin:/usr/bin");
}

TEST(ShellPath, ShellWithoutMarkerOrThatCannotStartGivesNone) {
  TempHome home;
  auto silent = fake_shell(home, "silent", "echo just noise; exit 0");
  EXPECT_EQ(run_shell_probe({silent.string(), 5s}), std::nullopt);
  EXPECT_EQ(run_shell_probe({(home.root() / "bin" / "missing").string(), 5s}), std::nullopt);
  // An empty shell name gives no answer, just like a program that cannot be started.
  EXPECT_EQ(run_shell_probe({"", 5s}), std::nullopt);
}

TEST(ShellPath, NonZeroExitWithAMarkedLineStillGivesThePath) {
  TempHome home;
  // The script runs without exec here, so the shell lives on to end with status 3 after the answer
  // was printed.
  auto shell = fake_shell(home, "failing", "/bin/sh -c \"$2\"\nexit 3");
  auto path = run_shell_probe({shell.string(), 5s});
  ASSERT_TRUE(path.has_value());
  EXPECT_FALSE(path->empty());
}

// The pids a script wrote, one per finished line; a line still being written is left out.
std::vector<pid_t> written_pids(const fs::path& file) {
  std::vector<pid_t> pids;
  std::string text = read_text(file);
  auto lines = split(text, '\n');
  // Without a final line end the last piece may be half a number: from "12\n34" only 12 is taken.
  // With a final line end the last piece is empty and fails to parse below.
  if (!text.empty() && !text.ends_with('\n')) lines.pop_back();
  for (auto line : lines) {
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), pid);
    // The whole line must be a number. Values up to 1 are left out because kill gives 0 a special
    // meaning and 1 is the init process.
    if (ec == std::errc() && end == line.data() + line.size() && pid > 1) pids.push_back(pid);
  }
  return pids;
}

TEST(ShellPath, HangingShellIsBoundedAndLeavesNothingBehind) {
  TempHome home;
  auto pids = home.root() / "pids";
  // The shell starts a background helper that holds standard output open, then hangs itself
  // with SIGTERM ignored, like an interactive shell.
  auto shell = fake_shell(home, "hanging",
                          "trap '' TERM\n"
                          "sleep 300 &\necho $! >> \"" + pids.string() + "\"\n"
                          "echo $$ >> \"" + pids.string() + "\"\n"
                          "sleep 300\n");
  // On a loaded machine the bound may come before the shell wrote both pids: then the probe is
  // tried again with a longer bound.
  std::vector<pid_t> started;
  // The bound doubles from 400 ms, so the tries run at 0.4, 0.8, 1.6, 3.2, 6.4 and 12.8 s at most.
  // The loop ends as soon as both pids were seen.
  for (auto limit = 400ms; started.size() < 2 && limit <= 20s; limit *= 2) {
    // Removes the pids of the try before, so that they are not counted again.
    fs::remove(pids);
    EXPECT_EQ(run_shell_probe({shell.string(), limit}), std::nullopt);
    started = written_pids(pids);
    for (pid_t pid : started) {
      // The helper inherits the ignored SIGTERM from the shell, so ending both takes a signal that
      // cannot be ignored. The end may be seen a little later, hence the wait.
      EXPECT_TRUE(testing::eventually([&] { return !process_alive(pid); })) << "process " << pid << " outlived the probe";
    }
  }
  EXPECT_EQ(started.size(), 2u);
}

TEST(ShellPath, ADetachedProcessHoldingTheOutputDoesNotStallTheProbe) {
  TempHome home;
  auto pids = home.root() / "pids";
  // A start-up file leaves an agent running with the shell's standard output and error.
  auto shell = fake_shell(home, "agent",
                          "sleep 300 &\necho $! >> \"" + pids.string() + "\"\n"
                          "PATH=/agent/bin:/usr/bin:/bin; export PATH\n" + runs_script());
  // The bound is far off: only the end of the shell can end this probe in time.
  EXPECT_EQ(run_shell_probe({shell.string(), 60s}), "/agent/bin:/usr/bin:/bin");
  auto left = written_pids(pids);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(process_alive(left[0]));  // the user's agent is not the probe's to end
  ::kill(left[0], SIGKILL);
}

TEST(ShellPath, CacheKeepsTheFirstAnswerOfAShellThatNeverAnswers) {
  TempHome home;
  FreshCache fresh;
  auto hanging = fake_shell(home, "hang", "sleep 300");
  auto calls = home.root() / "hang.calls";
  // On a loaded machine the bound may come before the shell noted its call: then it is probed
  // again with a longer bound.
  for (auto limit = 300ms; limit <= 20s; limit *= 2) {
    // Starts each try with no recorded call, so that one line afterwards means one shell in this
    // try.
    fs::remove(calls);
    EXPECT_EQ(probe_login_shell_path({hanging.string(), limit}), std::nullopt);
    if (read_text(calls) == "-ilc\n") break;
  }
  ASSERT_EQ(read_text(calls), "-ilc\n");
  // The probe finished with none: later calls answer at once without another shell.
  home.set_env("SHELL", hanging.string());
  // SHELL names the same hanging script, so another probe would add a second line to its calls.
  EXPECT_EQ(login_shell_path(), std::nullopt);
  EXPECT_EQ(login_shell_path(), std::nullopt);
  EXPECT_EQ(read_text(home.root() / "hang.calls"), "-ilc\n");
}

TEST(ShellPath, FailedFreshProbeKeepsTheEarlierPath) {
  TempHome home;
  FreshCache fresh;
  auto good = fake_shell(home, "good", "PATH=/first/bin:/usr/bin:/bin; export PATH\n" + runs_script());
  auto newer = fake_shell(home, "newer", "PATH=/second/bin:/usr/bin:/bin; export PATH\n" + runs_script());
  auto hanging = fake_shell(home, "hang", "sleep 300");
  EXPECT_EQ(probe_login_shell_path({good.string(), 5s}), "/first/bin:/usr/bin:/bin");
  // The probe itself fails here, but what comes back is the stored path of the earlier shell.
  EXPECT_EQ(probe_login_shell_path({hanging.string(), 300ms}), "/first/bin:/usr/bin:/bin");
  EXPECT_EQ(probe_login_shell_path({newer.string(), 5s}), "/second/bin:/usr/bin:/bin");
  // This reads the stored answer of the latest successful probe.
  EXPECT_EQ(login_shell_path(), "/second/bin:/usr/bin:/bin");
}

TEST(ShellPath, LoginShellPathProbesTheShellOfTheEnvironmentOnce) {
  TempHome home;
  FreshCache fresh;
  auto shell = fake_shell(home, "user", "PATH=/user/bin:/usr/bin:/bin; export PATH\n" + runs_script());
  home.set_env("SHELL", shell.string());
  EXPECT_EQ(login_shell(), shell.string());
  warm_login_shell_path();
  EXPECT_EQ(login_shell_path(), "/user/bin:/usr/bin:/bin");
  // The warm-up and the read together started just one shell.
  EXPECT_EQ(read_text(home.root() / "user.calls"), "-ilc\n");
}

TEST(ShellPath, WithoutShellVariableTheAccountsShellIsUsed) {
  TempHome home;
  home.set_env("SHELL", std::nullopt);
  const passwd* entry = ::getpwuid(::getuid());
  // An account without an entry or with an empty shell field falls back to /bin/sh.
  std::string expected = entry && entry->pw_shell && *entry->pw_shell ? entry->pw_shell : "/bin/sh";
  EXPECT_EQ(login_shell(), expected);
}

TEST(ShellPath, RealBashAnswersAsALoginShell) {
  if (!is_executable("/bin/bash")) GTEST_SKIP() << "no bash here";
  TempHome home;
  write_text(home.home() / ".bash_profile", "echo 'hello from the profile'\nexport PATH=\"$HOME/tools:$PATH\"\n");
  // Position 0 means that the path starts with the folder added by the profile. No answer becomes
  // an empty string, in which the search fails and the check with it.
  EXPECT_EQ(run_shell_probe({"/bin/bash", 5s}).value_or("").find((home.home() / "tools").string() + ":"), 0u);
}

TEST(ShellPath, StoringRule) {
  ShellPathCache cache;
  // A failed probe still counts as probed, which is what keeps later callers from asking again. It
  // never replaces a path that is already known, while a new path does.
  cache.store(std::nullopt);
  EXPECT_TRUE(cache.probed);
  EXPECT_EQ(cache.path, std::nullopt);
  cache.store("/a");
  EXPECT_EQ(cache.path, "/a");
  cache.store(std::nullopt);
  EXPECT_EQ(cache.path, "/a");
  cache.store("/b");
  EXPECT_EQ(cache.path, "/b");
}

TEST(ShellPath, IsExecutable) {
  TempHome home;
  auto tool = write_text(home.root() / "tool", "#!/bin/sh\n");
  // The owner has no execute bit and others do, yet the file must count as executable. So the rule
  // looks for an execute bit of any kind, not for the rights of the present user.
  fs::permissions(tool, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_exec);
  auto plain = write_text(home.root() / "plain", "text");
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(tool, home.root() / "link");
  fs::create_directories(home.root() / "folder");
  // A folder has execute bits too, so they are not enough: it must be refused for being a folder.
  fs::permissions(home.root() / "folder", fs::perms::owner_all | fs::perms::others_exec);
  struct Case {
    fs::path path;
    bool executable;
  };
  const Case cases[] = {{tool, true},
                        {home.root() / "link", true},
                        {plain, false},
                        {home.root() / "folder", false},
                        {home.root() / "missing", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(is_executable(c.path), c.executable);
  }
}

TEST(ShellPath, SetPathEnvReachesTheChild) {
  ProcessOptions command;
  // The shell is named by its full path, so it starts whatever PATH is set. printf adds no line
  // end, which allows an exact comparison.
  command.argv = {"/bin/sh", "-c", "printf %s \"$PATH\""};
  set_path_env(command, "/only/here:/bin");
  auto result = run_process(command);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->out, "/only/here:/bin");
}

}  // namespace
}  // namespace hk
