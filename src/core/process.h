// process.h: the one way the application starts outside programs.
//
// argv only, never a shell string (unless running a shell is the job); every pipe is
// close-on-exec; standard output and error are drained together so neither can fill up and
// stall the child; the child gets its own process group when asked, SIGPIPE back at its
// default, and the time limit signals the whole group (SIGTERM, then SIGKILL after a grace)
// while the leader is still unreaped, so a recycled pid is never signalled and nothing the
// child started outlives the limit. A stop request does the same as the limit at once.
//
// run_process waits for the program, not for its pipes: something the program started in the
// background (`app &`, a daemon a start-up file leaves) may hold the pipes open for hours, so
// once the program has ended only what is already in the pipes is read (for at most a short
// grace) and the run is over. Such a background process is left alone; it belongs to the user.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace hk {

struct EnvEdit {
  std::string name;
  std::optional<std::string> value;  // none removes the variable
};

struct ProcessOptions {
  std::vector<std::string> argv;  // argv[0]: a path, or a name looked up in the child's PATH
  std::filesystem::path cwd;      // empty: the application's own
  std::vector<EnvEdit> env;       // applied over the application's environment
  bool clear_env = false;         // start from an empty environment instead
  std::optional<std::string> input;  // written to standard input, which is then closed; none: /dev/null
  bool own_group = true;
  std::optional<std::chrono::milliseconds> limit;
  std::chrono::milliseconds grace{1500};  // between SIGTERM and SIGKILL at the limit
  // Standard output past this many bytes is still read (so the child never stalls on a full
  // pipe) but dropped, so a huge output costs no more memory than this.
  std::optional<std::size_t> keep_out;
  std::stop_token stop;                   // a stop request ends the run like the limit
};

/// How long run_process keeps reading after the program ended, when something it left behind
/// still holds a pipe.
inline constexpr std::chrono::milliseconds kDrainAfterExit{200};

struct ProcessResult {
  std::string out;  // raw bytes; callers decide how to decode
  std::string err;
  int code = 0;     // exit code, -1 when a signal ended the process
  int signal = 0;   // the signal that ended it, 0 otherwise
  bool timed_out = false;
  bool out_cut = false;  // standard output went past keep_out and the rest was dropped
  bool stopped = false;  // ended by a stop request
};

struct SpawnError {
  int err = 0;       // errno; ENOENT when the program was not found
  std::string text;  // the system's description
};

/// Runs a program to its end (or its limit, or a stop request) and reads what it wrote until
/// then; fails only when it could not be started.
[[nodiscard]] std::expected<ProcessResult, SpawnError> run_process(const ProcessOptions& options);

/// A started program whose pipes the caller reads itself (agent runs, long scripts).
class Child {
 public:
  /// Starts the program with pipes for stdin (when options.input is set, even empty), stdout
  /// and stderr. The stdin pipe is left open for the caller to write.
  [[nodiscard]] static std::expected<Child, SpawnError> start(const ProcessOptions& options);
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  int in_fd() const { return in_; }
  int out_fd() const { return out_; }
  int err_fd() const { return err_; }
  void close_in();
  /// Hands a pipe's descriptor over to the caller, who then owns and closes it; -1 when the
  /// child has no such pipe (any more).
  [[nodiscard]] int release_in() { return std::exchange(in_, -1); }
  [[nodiscard]] int release_out() { return std::exchange(out_, -1); }
  [[nodiscard]] int release_err() { return std::exchange(err_, -1); }
  /// Signals the child's group (or the child alone without a group) while it is unreaped;
  /// false when it has been reaped already.
  bool signal(int sig);
  /// True once the child has ended (it stays unreaped until wait()).
  bool exited();
  /// Reaps the child; returns the exit code, or -1 when a signal ended it.
  int wait();

 private:
  Child() = default;
  pid_t pid_ = -1;
  bool group_ = false;
  bool reaped_ = false;
  int status_ = 0;
  int in_ = -1, out_ = -1, err_ = -1;
};

/// The full path of a program name searched in a PATH value, or nothing.
std::optional<std::filesystem::path> find_in_path(const std::string& name, const std::string& path_value);
/// Ignores SIGPIPE for the process, so a write to a closed pipe is an ordinary error.
void ignore_sigpipe();

}  // namespace hk
