/*
 * Runs the search for the two agent programs, and the code that installs them, against real files
 * in temporary homes. The lower tests put script files, links and version folders on disk and
 * check which path `find_cli`, `version_dirs` and `cli_search_dirs` give back. The `AgentsFound`
 * tests go through the whole lookup: they first fix the login-shell PATH and start a log capture,
 * then make the call and read both the answer and the log. The login PATH and what was logged last
 * outlive a single call, so the order of steps in those tests matters. The installer tests compare
 * shell text and let a fake terminal record its arguments.
 */
#include "programs/agents.h"

#include <gtest/gtest.h>

#include "support/fake_programs.h"
#include "support/log_capture.h"

namespace hk {
namespace {
namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_text;

// Writes a small script that does nothing and returns its path. No execute permission is set here;
// a test that depends on the file's mode sets it itself.
fs::path make_program(const fs::path& dir, const std::string& name) {
  return write_text(dir / name, "#!/bin/sh\nexit 0\n");
}

// The same name lies in both places, so the first call shows the order of the search. With no PATH
// to search, the second call falls through to `~/.local/bin`. A name found in neither place gives
// `nullopt`, not an error.
TEST(FindCli, PathFolderWinsOverExtraFolders) {
  TempHome t;
  auto in_path = t.root() / "bin";
  make_program(in_path, "claude");
  make_program(t.home() / ".local" / "bin", "claude");
  EXPECT_EQ(find_cli("claude", in_path.string(), t.home()), in_path / "claude");
  EXPECT_EQ(find_cli("claude", "", t.home()), t.home() / ".local" / "bin" / "claude");
  EXPECT_EQ(find_cli("codex", in_path.string(), t.home()), std::nullopt);
}

// The PATH "::dir" splits into two empty entries and `dir`. The empty ones must be passed over,
// not taken as the current folder.
TEST(FindCli, SkipsEmptyEntriesAndFindsFilesWithoutExecuteBit) {
  TempHome t;
  auto dir = t.root() / "tools";
  auto file = make_program(dir, "codex");
  // `replace` leaves exactly read and write for the owner, so the match that follows cannot rest
  // on an execute bit. Starting such a file fails later, which is a separate error from not
  // finding it.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  EXPECT_EQ(find_cli("codex", "::" + dir.string(), t.home()), dir / "codex");
  // A folder named like the program is not a program.
  fs::create_directories(t.root() / "other" / "claude");
  // Only the folder `other/claude` carries the name here, so a check for mere existence would
  // wrongly answer with it.
  EXPECT_EQ(find_cli("claude", (t.root() / "other").string(), t.home()), std::nullopt);
}

// The answer is the searched folder plus the name, with the link left unresolved: `bin/claude` and
// not `real/claude-1.0`. Resolving it would change both the name and the folder that callers see.
TEST(FindCli, LinkToRegularFileIsFoundAsFormed) {
  TempHome t;
  auto target = make_program(t.root() / "real", "claude-1.0");
  fs::create_directories(t.root() / "bin");
  fs::create_symlink(target, t.root() / "bin" / "claude");
  EXPECT_EQ(find_cli("claude", (t.root() / "bin").string(), t.home()), t.root() / "bin" / "claude");
}

// Versions are compared number by number, not as text: v20.11.1 comes before v20.9.0 because 11 is
// greater than 9, while a text comparison would turn them round.
TEST(VersionDirs, NewestFirstAndOnlyWithSuffixFolders) {
  TempHome t;
  auto nvm = t.home() / ".nvm" / "versions" / "node";
  for (auto v : {"v18.20.4", "v20.11.1", "v20.9.0"}) fs::create_directories(nvm / v / "bin");
  fs::create_directories(nvm / "v22.0.0");  // no bin folder: not searched
  EXPECT_EQ(version_dirs(nvm, {"bin"}),
            (std::vector<fs::path>{nvm / "v20.11.1" / "bin", nvm / "v20.9.0" / "bin", nvm / "v18.20.4" / "bin"}));

  auto other = t.root() / "plain";
  // When one version is the start of another, the longer one counts as newer, so {20, 0} comes
  // before {20}. "system" holds no number, parses to an empty list and sorts last, but is still
  // searched.
  for (auto v : {"20", "20.0", "system"}) fs::create_directories(other / v / "installation" / "bin");
  EXPECT_EQ(version_dirs(other, {"installation", "bin"}),
            (std::vector<fs::path>{other / "20.0" / "installation" / "bin", other / "20" / "installation" / "bin",
                                   other / "system" / "installation" / "bin"}));
  // A root folder that does not exist gives an empty list, so callers need not check for it first.
  EXPECT_TRUE(version_dirs(t.root() / "missing", {"bin"}).empty());
}

// Leading "v" letters are dropped and the rest is split at the dots; a part that is not an
// unsigned 32-bit number is left out without ending the parse. So "1.-2.3" gives {1, 3}, "+5.+1"
// gives {5, 1}, and 4294967296, one more than 32 bits hold, disappears and leaves {1}.
TEST(VersionDirs, ParsesFolderNames) {
  struct Case {
    std::string name;
    std::vector<std::uint32_t> version;
  } cases[] = {
      {"v20.11.1", {20, 11, 1}}, {"18.x", {18}},      {"system", {}},          {"vv3.1", {3, 1}},
      {"+5.+1", {5, 1}},         {"1.-2.3", {1, 3}}, {"4294967296.1", {1}}, {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_version_name(c.name), c.version);
  }
}

// The total of 17 and the positions after 11 count on exactly one node version with a `bin` folder
// in this home; a second one would push the later entries down. A new fixed folder in the list
// moves these numbers too.
TEST(CliSearchDirs, ListsFixedFoldersAndNvmVersionsInOrder) {
  TempHome t;
  fs::create_directories(t.home() / ".nvm" / "versions" / "node" / "v20.1.0" / "bin");
  // This NVM_DIR names a folder that does not exist, so the list must fall back to `.nvm` in the
  // home.
  t.set_env("NVM_DIR", (t.root() / "no-such-nvm").string());
  auto dirs = cli_search_dirs(t.home());
  ASSERT_EQ(dirs.size(), 17u);
  EXPECT_EQ(dirs[0], t.home() / ".local" / "bin");
  EXPECT_EQ(dirs[5], fs::path("/opt/homebrew/bin"));
  EXPECT_EQ(dirs[11], t.home() / ".nvm" / "versions" / "node" / "v20.1.0" / "bin");
  EXPECT_EQ(dirs[12], t.home() / ".asdf" / "shims");
  EXPECT_EQ(dirs.back(), t.home() / ".yarn" / "bin");

  // An NVM_DIR that exists replaces ~/.nvm.
  auto nvm = t.root() / "nvm";
  fs::create_directories(nvm / "versions" / "node" / "v16.0.0" / "bin");
  t.set_env("NVM_DIR", nvm.string());
  dirs = cli_search_dirs(t.home());
  // The home still has v20.1.0. If both roots were merged newest first, that one would stand here
  // instead of v16.0.0.
  EXPECT_EQ(dirs[11], nvm / "versions" / "node" / "v16.0.0" / "bin");
}

TEST(FindCli, SearchesNvmVersionsNewestFirst) {
  TempHome t;
  // Without this, an NVM_DIR from the environment the tests run in could lead the search away from
  // the temporary home.
  t.set_env("NVM_DIR", std::nullopt);
  auto node = t.home() / ".nvm" / "versions" / "node";
  for (auto v : {"v18.20.4", "v20.11.1", "v20.9.0"}) make_program(node / v / "bin", "codex");
  // The PATH names a folder that does not exist, so the hit has to come from the version folders.
  EXPECT_EQ(find_cli("codex", "/nonexistent", t.home()), node / "v20.11.1" / "bin" / "codex");
}

// Folders are compared as paths, so a trailing or doubled slash still counts as listed, and the
// PATH then comes back exactly as it was written. A folder with a colon in its name cannot be an
// entry of a PATH, and a bare program name has no folder, so both leave the PATH alone. With an
// empty PATH the separator stays, which gives "/x:".
TEST(ChildPathEnv, PutsTheProgramsFolderFirstUnlessListed) {
  struct Case {
    std::string program, path, expected;
  } cases[] = {
      {"/opt/homebrew/bin/claude", "/usr/bin:/opt/homebrew/bin/", "/usr/bin:/opt/homebrew/bin/"},
      {"/opt/homebrew/bin/claude", "/usr/bin:/opt//homebrew/bin", "/usr/bin:/opt//homebrew/bin"},
      {"/opt/homebrew/bin/claude", "/usr/bin", "/opt/homebrew/bin:/usr/bin"},
      {"/odd:dir/claude", "/usr/bin", "/usr/bin"},
      {"claude", "/usr/bin", "/usr/bin"},
      {"/x/claude", "", "/x:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program + " in " + c.path);
    EXPECT_EQ(child_path_env(c.program, c.path), c.expected);
  }
}

TEST(AgentsFound, ReportsBothProgramsAndLogsWhereItLooked) {
  TempHome t;
  auto bin = t.root() / "bin";
  make_program(bin, "claude");
  // The two empty entries are skipped by the search but still counted in the log, hence "3
  // folders" below.
  testing::set_login_path("::" + bin.string());
  hk::testing::capture_log();
  auto found = agents_found_blocking(t.home(), false);
  std::string log = hk::testing::captured_log();
  EXPECT_EQ(found.claude, (bin / "claude").string());
  EXPECT_EQ(found.codex, std::nullopt);
  // A program that was not found is written as `null`; its key is not left out.
  EXPECT_EQ(to_compact(agents_found_json(found)),
            "{\"claude\":\"" + (bin / "claude").string() + "\",\"codex\":null}");
  EXPECT_NE(log.find("tasks: agents found: claude Some(\"" + (bin / "claude").string() +
                     "\"), codex None (PATH from your login shell, 3 folders)"),
            std::string::npos)
      << log;
  // The second line, with the places searched, is expected while one of the two programs is
  // missing. It quotes the PATH unchanged, empty entries included.
  EXPECT_NE(log.find("tasks: looked in PATH [::" + bin.string() + "] and in " + (t.home() / ".local/bin").string() +
                     ", "),
            std::string::npos)
      << log;
}

TEST(AgentsFound, FallsBackToTheAppsOwnPath) {
  TempHome t;
  auto bin = t.root() / "bin";
  make_program(bin, "codex");
  make_program(bin, "claude");
  // With no answer from a login shell the lookup uses the PATH of this process, and the log names
  // that source.
  testing::set_login_path(std::nullopt);
  t.set_env("PATH", bin.string());
  hk::testing::capture_log();
  auto found = agents_found_blocking(t.home(), false);
  std::string log = hk::testing::captured_log();
  EXPECT_EQ(found.codex, (bin / "codex").string());
  EXPECT_NE(log.find("(PATH from the app itself, 1 folders)"), std::string::npos) << log;
  // Both programs were found, so the list of searched places is not logged.
  EXPECT_EQ(log.find("tasks: looked in PATH"), std::string::npos) << log;
}

// The three lookups build on each other: the first has codex alone, the second finds the same, the
// third has both. The second can only be silent because the first one's result is remembered
// between calls.
TEST(AgentsFound, LogsOnlyWhatChanged) {
  TempHome t;
  auto bin = t.root() / "quiet-bin";
  make_program(bin, "codex");
  testing::set_login_path(bin.string());
  // Starts a new capture for each lookup, so that each string holds the lines of one call only.
  auto logged = [&] {
    hk::testing::capture_log();
    (void)agents_found_blocking(t.home(), false);
    return hk::testing::captured_log();
  };
  std::string first = logged();
  EXPECT_NE(first.find("tasks: agents found: claude None, codex Some("), std::string::npos) << first;
  EXPECT_NE(first.find("tasks: looked in PATH"), std::string::npos) << first;
  // The same answer again, as every focus of a window asks: nothing more in the log.
  std::string again = logged();
  EXPECT_EQ(again.find("tasks: agents found"), std::string::npos) << again;
  EXPECT_EQ(again.find("tasks: looked in PATH"), std::string::npos) << again;
  // An install changes the answer, and the log says so once.
  make_program(bin, "claude");
  std::string installed = logged();
  EXPECT_NE(installed.find("tasks: agents found: claude Some("), std::string::npos) << installed;
  // Nothing is missing any more, so the answer is logged without the places searched.
  EXPECT_EQ(installed.find("tasks: looked in PATH"), std::string::npos) << installed;
}

// The second argument of `agents_found_blocking` decides whether the remembered login PATH is used
// or the shell is asked again. The false call must come first, while the stale path is still
// remembered, since the true call replaces it.
TEST(AgentsFound, FreshAsksTheLoginShellAgainAndKeepsItsAnswer) {
  TempHome t;
  auto bin = t.root() / "fresh-bin";
  make_program(bin, "codex");
  testing::set_login_path("/stale/path");
  auto shell = write_text(t.root() / "login-shell", "#!/bin/sh\necho 'start-up noise'\nexec /bin/sh -c \"$2\"\n");
  fs::permissions(shell, fs::perms::owner_all);
  t.set_env("SHELL", shell.string());
  t.set_env("PATH", bin.string() + ":/usr/bin:/bin");
  EXPECT_EQ(agents_found_blocking(t.home(), false).codex, std::nullopt);
  EXPECT_EQ(agents_found_blocking(t.home(), true).codex, (bin / "codex").string());
  // The new answer has replaced the stale one for later callers as well, not just for the call
  // that asked.
  EXPECT_EQ(login_shell_path(), bin.string() + ":/usr/bin:/bin");
}

// The claude line is compared in full and the codex line only at its start and end, so a change of
// wording in the former has to be made here too. Names are matched with their case: "Claude" is
// unknown.
TEST(InstallerLine, FixedLinesForTheTwoAgents) {
  auto claude = installer_line("claude");
  ASSERT_TRUE(claude);
  EXPECT_EQ(*claude,
            "echo 'Harborkit Voza: installing Claude Code. This takes a minute...'; curl -fsSL --proto '=https' "
            "https://claude.ai/install.sh | bash && echo && echo 'Installed. Starting Claude Code so you can sign "
            "in. When you are signed in, close this window and go back to Harborkit Voza.' && ~/.local/bin/claude");
  auto codex = installer_line("codex");
  ASSERT_TRUE(codex);
  EXPECT_TRUE(codex->starts_with("echo 'Harborkit Voza: installing Codex with npm."));
  EXPECT_TRUE(codex->ends_with("which comes with Node.js: https://nodejs.org'"));
  EXPECT_EQ(installer_line("Claude").error(), "unknown agent Claude");
  EXPECT_EQ(installer_line("").error(), "unknown agent ");
}

TEST(InstallAgent, RunsTheLineInTheTerminal) {
  TempHome t;
  auto bin = testing::link_fakes(t, "bin", {{"fake-terminal", "fake-terminal"}});
  auto rec = t.root() / "rec";
  fs::create_directories(rec);
  t.set_env("HK_FAKE_DIR", rec.string());
  t.set_env("PATH", bin.string() + ":/usr/bin:/bin");
  auto line = *installer_line("codex");
  ASSERT_TRUE(install_agent_blocking(line, "fake-terminal", "codex"));
  // The terminal's record may appear only after the call has returned, so the test waits for it
  // before reading the arguments.
  ASSERT_TRUE(testing::eventually([&] { return !testing::files_like(rec, "terminal-", ".argv").empty(); }));
  auto argv = testing::read_argv(testing::files_like(rec, "terminal-", ".argv")[0]);
  // `exec bash` follows after a line break, not after `&&`, so a shell stays open in the window
  // whether the installer succeeded or failed.
  EXPECT_EQ(argv, (std::vector<std::string>{"-e", "bash", "-lc", line + "\nexec bash"}));
}

}  // namespace
}  // namespace hk
