// terminal.h: running a command line in a new window of the user's terminal program.
//
// `terminalApp` names the terminal program. "Terminal" (the default) and the macOS names
// that older configurations carry ("iTerm", "iTerm2") mean the system's choice: the first of
// x-terminal-emulator, gnome-terminal, konsole, xfce4-terminal and xterm found in PATH; so does a named
// program that is not installed (a macOS name such as Warp). The command line goes
// to the terminal as one argument of `bash -lc`, followed by a line that starts an
// interactive bash, so the window stays open after the command: the line is never pasted
// into another shell string, and quotes, backslashes and "$" in it reach bash unchanged.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace hk {

/// The bash script a terminal window runs for a command line.
[[nodiscard]] std::string terminal_script(const std::string& line);
/// The argument vector for a terminal program (a name or path) running the script: each
/// terminal's own way to run a command ("-e", "--", "-x" or the words directly).
[[nodiscard]] std::vector<std::string> terminal_argv(const std::string& program, const std::string& script);
/// The terminal program for a `terminalApp` value, looked up in PATH: the named program when
/// installed, else the first installed default; nothing when none is installed.
[[nodiscard]] std::optional<std::string> terminal_program(const std::string& terminal_app);

/// Opens a new terminal window running the line; waits only for the terminal to start. Fails
/// with a sentence when no terminal is installed, it cannot start or it ends at once with an
/// error.
[[nodiscard]] std::expected<void, std::string> open_in_terminal(const std::string& line,
                                                                const std::string& terminal_app);

}  // namespace hk
