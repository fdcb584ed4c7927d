/*
 * Launches terminals for real, but with a fake program linked into a temporary folder under each
 * terminal name a test needs. The call picks a program from PATH, builds its arguments and starts
 * it; the fake writes the arguments it got to a file, which the test reads back. The environment
 * steers all of this: PATH decides what counts as installed, HK_FAKE_DIR where the record goes,
 * and HK_FAKE_EXIT and HK_FAKE_STDERR how a start fails. It therefore has to be set before the
 * call.
 */
#include "programs/terminal.h"

#include <gtest/gtest.h>

#include "support/fake_programs.h"
#include "support/log_capture.h"

namespace hk {
namespace {
namespace fs = std::filesystem;
using testing::TempHome;

// Each link pairs a name to appear on PATH with the fake behind it. The bin folder comes first on
// PATH so that a linked name wins over an installed one.
struct TerminalHome {
  TempHome t;
  fs::path bin;
  fs::path rec;
  explicit TerminalHome(const std::vector<std::pair<std::string, std::string>>& links) {
    bin = testing::link_fakes(t, "bin", links);
    rec = t.root() / "rec";
    fs::create_directories(rec);
    t.set_env("HK_FAKE_DIR", rec.string());
    t.set_env("PATH", bin.string() + ":/usr/bin:/bin");
  }
  std::vector<std::string> recorded() {
    // The record may appear after the launch has returned, so this polls for it. If none comes,
    // the failure is noted and an empty list returned instead of indexing into nothing.
    EXPECT_TRUE(testing::eventually([&] { return !testing::files_like(rec, "terminal-", ".argv").empty(); }));
    auto files = testing::files_like(rec, "terminal-", ".argv");
    return files.empty() ? std::vector<std::string>{} : testing::read_argv(files[0]);
  }
};

TEST(Terminal, LineReachesTheTerminalAsOneArgumentUnchanged) {
  TerminalHome h({{std::string("x-terminal-emulator"), std::string("fake-terminal")}});
  std::string line = R"(cd "/tmp/my dir" && echo 'it''s' \"q\" \\ $HOME `id` ; echo done &)";
  ASSERT_TRUE(open_in_terminal(line, "Terminal"));
  // The line ends in "&", and bash rejects "&" followed by ";", so the shell command is joined on
  // with a newline.
  EXPECT_EQ(h.recorded(), (std::vector<std::string>{"-e", "bash", "-lc", line + "\nexec bash"}));
}

TEST(Terminal, TheScriptRunsTheLineThenAnInteractiveShell) {
  TempHome t;
  auto out = t.root() / "out";
  // Without the C++ escapes the quoted argument is "a \"b\" \\c $((1+1))", which bash turns into a
  // "b" \c 2.
  std::string line = "printf '%s' \"a \\\"b\\\" \\\\c $((1+1))\" > " + out.string() + " &";
  // The script is run the way a terminal would run it, with bash reading no further input.
  ProcessOptions o;
  o.argv = {"bash", "-c", terminal_script(line)};
  auto r = run_process(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, 0) << r->err;
  // The "&" leaves printf in the background, so the script can exit before the file is written.
  EXPECT_TRUE(testing::eventually([&] { return testing::read_text(out) == "a \"b\" \\c 2"; }));
}

TEST(Terminal, MissingNamedTerminalGivesWayToTheSystems) {
  TerminalHome h({{std::string("x-terminal-emulator"), std::string("fake-terminal")}});
  hk::testing::capture_log();
  ASSERT_TRUE(open_in_terminal("ls", "Warp"));
  std::string log = hk::testing::captured_log();
  EXPECT_EQ(h.recorded(), (std::vector<std::string>{"-e", "bash", "-lc", "ls\nexec bash"}));
  EXPECT_NE(log.find("terminal: Warp is not installed, using x-terminal-emulator"), std::string::npos) << log;
}

TEST(Terminal, EachTerminalsWayToRunACommand) {
  struct Case {
    std::string program;
    std::vector<std::string> head;
  } cases[] = {
      {"x-terminal-emulator", {"x-terminal-emulator", "-e"}},
      {"gnome-terminal", {"gnome-terminal", "--"}},
      {"/usr/bin/konsole", {"/usr/bin/konsole", "-e"}},
      {"xterm", {"xterm", "-e"}},
      {"xfce4-terminal", {"xfce4-terminal", "-x"}},
      {"kitty", {"kitty"}},
      {"alacritty", {"alacritty", "-e"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    // The argument list is the terminal's own head followed by bash, -lc and the script. A full
    // path is matched by its last part but kept whole as the program to run.
    auto expected = c.head;
    expected.insert(expected.end(), {"bash", "-lc", "S"});
    EXPECT_EQ(terminal_argv(c.program, "S"), expected);
  }
}

TEST(Terminal, DefaultNamesPickTheFirstInstalledCandidate) {
  TerminalHome h({{"xterm", "fake-terminal"}, {"konsole", "fake-terminal"}});
  // PATH holds the fakes alone, so a terminal installed on the machine cannot be picked. konsole
  // wins although xterm is linked first, because the order of the candidates decides.
  h.t.set_env("PATH", h.bin.string());
  for (std::string app : {"Terminal", "", "iTerm", "ITERM2"}) {
    SCOPED_TRACE(app);
    EXPECT_EQ(terminal_program(app), "konsole");
  }
  EXPECT_EQ(terminal_program("xterm"), "xterm");
  EXPECT_EQ(terminal_program("Warp"), "konsole");
  h.t.set_env("PATH", "/nonexistent");
  EXPECT_EQ(terminal_program("Warp"), std::nullopt);
}

TEST(Terminal, NamedProgramAndItsFailures) {
  TerminalHome h({{std::string("myterm"), std::string("fake-terminal")}});
  // Blanks around the configured name are trimmed before the lookup.
  ASSERT_TRUE(open_in_terminal("ls", " myterm "));
  EXPECT_EQ(h.recorded(), (std::vector<std::string>{"-e", "bash", "-lc", "ls\nexec bash"}));

  h.t.set_env("PATH", "/nonexistent");
  for (std::string app : {"Terminal", "Warp"}) {
    EXPECT_EQ(open_in_terminal("ls", app).error(),
              "No terminal program was found. Install one (for example xterm) or name yours as terminalApp in "
              "config.json.");
  }

  h.t.set_env("PATH", h.bin.string() + ":/usr/bin:/bin");
  // A program that exits with an error has its trimmed error output reported; when that is empty,
  // a message naming the program takes its place.
  h.t.set_env("HK_FAKE_EXIT", "1");
  h.t.set_env("HK_FAKE_STDERR", "  cannot open display  ");
  EXPECT_EQ(open_in_terminal("ls", "myterm").error(), "cannot open display");
  h.t.set_env("HK_FAKE_STDERR", "");
  EXPECT_EQ(open_in_terminal("ls", "myterm").error(), "myterm did not open a window.");
}

}  // namespace
}  // namespace hk
