// shell_path.h: the PATH of the user's login shell, asked once per process.
//
// Programs started for the user (git, the agents' command-line programs, the user's own
// scripts) are looked up in the folders the user's login shell sets up, not only in the
// application's own PATH. The login shell is asked once ("-ilc" with a printf of a marked
// line); its answer lives in the process-wide ShellPathCache until the process ends. A probe
// is bounded: at its limit the shell's whole process group is killed, so nothing it started
// outlives the probe. The cache's lock is held only to read or store, never while a shell runs.
#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/locked.h"
#include "core/process.h"

namespace hk {

/// Separates the shell's answer from anything its start-up files print.
inline constexpr std::string_view kShellPathMarker = "__HARBORKIT_PATH__";
/// How long a probe may take before its process group is killed.
inline constexpr std::chrono::milliseconds kShellProbeLimit{8000};

/// The process-wide login-shell PATH: not probed yet, none, or the text (never empty).
struct ShellPathCache {
  bool probed = false;
  std::optional<std::string> path;

  /// Stores a probe's result: a text always replaces the value; none is kept only while
  /// nothing was probed yet, so a failed later probe never forgets a PATH found earlier.
  void store(std::optional<std::string> found);
};

/// Locks the process-wide cache. Nothing else is ever locked while it is held.
[[nodiscard]] Guard<ShellPathCache> lock_shell_path_cache();

/// One probe: the shell to run and the bound after which its group is killed.
struct ShellProbe {
  std::string shell;
  std::chrono::milliseconds limit = kShellProbeLimit;
};

/// The user's shell: $SHELL when set and valid UTF-8, else the account's shell, else /bin/sh.
[[nodiscard]] std::string login_shell();
/// The PATH of a probe's output: the text after the last marker up to the line end, trimmed;
/// none when there is no marker or the text is empty.
[[nodiscard]] std::optional<std::string> read_marked_path(std::string_view output);
/// Runs the shell once and reads its marked line; none when it cannot start, hits its limit
/// or prints no usable line. Stores nothing.
[[nodiscard]] std::optional<std::string> run_shell_probe(const ShellProbe& probe);

/// The cached login-shell PATH, probing first (blocking, up to 8 s) when nothing was probed.
[[nodiscard]] std::optional<std::string> login_shell_path();
/// Always probes once more, stores the result by the cache's rule and returns what the cache
/// then holds.
std::optional<std::string> probe_login_shell_path();
/// The same with a given shell and bound.
std::optional<std::string> probe_login_shell_path(const ShellProbe& probe);
/// The body of the launch warm-up thread: one login_shell_path call, so later callers find the
/// answer ready.
void warm_login_shell_path();

/// Sets PATH in the environment of a command being prepared.
void set_path_env(ProcessOptions& command, std::string path);
/// True when the path (links followed) is a regular file with an execute bit set.
[[nodiscard]] bool is_executable(const std::filesystem::path& path);

}  // namespace hk
