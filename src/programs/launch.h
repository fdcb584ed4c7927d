// launch.h: starting a desktop program (terminal, editor, browser) without waiting for it.
//
// A terminal window or an editor can stay open for hours, so the caller does not wait for it
// to end. It waits only a short settling time: a program that fails at once (no display, a
// bad argument) ends within it, and its trimmed standard error becomes the error text. A
// program still running after that, or one that handed the work to a running instance and
// ended with status 0, counts as opened. A reader on the blocking pool keeps draining the
// program's output and collects its end, so it never fills a pipe and never stays a zombie.
// The program is not stopped when the application quits: the reader only lets go of it.
#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "core/process.h"

namespace hk {

inline constexpr std::chrono::milliseconds kLaunchSettle{500};

/// Why a launch failed: the program could not start (spawn set), or it ended at once with a
/// status other than 0 (its standard error, trimmed, in err_text).
struct LaunchError {
  bool started = false;
  SpawnError spawn;
  std::string err_text;
};

/// The application's own PATH, or the empty text when it is unset or not UTF-8; desktop
/// programs are looked up in it.
[[nodiscard]] std::string app_path_text();

/// Starts the program and waits at most the settling time for an early end.
[[nodiscard]] std::expected<void, LaunchError> launch_program(const ProcessOptions& options,
                                                              std::chrono::milliseconds settle = kLaunchSettle);

}  // namespace hk
