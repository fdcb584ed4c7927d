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
//
// read_child is the one loop that reads a started child's two pipes: run_process, the
// desktop-program launcher, the commit helpers and the agent runs all read through it. It
// notices the child's end through its pidfd (not by the pipes closing), so a grandchild that
// keeps a pipe open never keeps a run pending. ChildLines talks to a child that stays
// running, one line each way at a time, and gives up on an answer that does not come in time.
//
// Every child started in its own group is tracked until it is reaped (launched desktop
// programs excepted: they belong to the user). At exit stop_all_children signals every
// tracked group, SIGTERM first and SIGKILL for what is left at its deadline, and refuses new
// starts from then on, so nothing the application started for a call outlives it. A tracked
// leader is never reaped while the registry's lock is held by a signaller, so a recycled pid
// is never signalled; pid 1 and below and our own group never are.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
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
  // Tracked children are stopped at exit. A desktop program the user opened (a terminal, an
  // editor) is not: it outlives the application on purpose.
  bool tracked = true;
};

/// How long read_child keeps reading after the program ended, when something it left behind
/// still holds a pipe: the bytes the program itself wrote are in the pipe by then, and a
/// writer that goes on past this grace is not the program.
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

class Child;
struct ChildSinks;
struct ReadOptions;
struct ReadEnd;
ReadEnd read_child(Child& child, const ChildSinks& sinks, const ReadOptions& options);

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
  /// Gives up on a child that is not tracked and still runs, as the application quits: its
  /// pipes close and it is never reaped here (whoever adopts it does).
  void let_go();
  /// The signal that ended the reaped child; 0 when it exited.
  int end_signal() const { return signal_; }

 private:
  friend ReadEnd read_child(Child& child, const ChildSinks& sinks, const ReadOptions& options);
  Child() = default;
  pid_t pid_ = -1;
  bool group_ = false;
  bool reaped_ = false;
  int status_ = 0;
  int signal_ = 0;
  int in_ = -1, out_ = -1, err_ = -1;
};

/// Where read_child hands the bytes a child writes, as they come; an empty one drops them.
/// The bytes are raw: output that is not UTF-8 passes through unchanged.
struct ChildSinks {
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
};

struct ReadOptions {
  std::optional<std::chrono::milliseconds> limit;  // counted from the call
  std::stop_token stop;                            // a stop request ends the run like the limit
  // Sent to the child's group at the limit or a stop, `step` apart. Empty: the reading ends
  // at once and the child is left running (a program the user opened).
  std::vector<int> ladder{SIGTERM, SIGKILL};
  std::chrono::milliseconds step{1500};
  std::chrono::milliseconds drain = kDrainAfterExit;  // reading on after the end
  // Written to the child's standard input (when it still has the pipe), which is then closed.
  std::string_view input;
  // Called about every `tick` while the child runs; none: no tick.
  std::optional<std::chrono::milliseconds> tick;
  std::function<void()> on_tick;
  // Told of each ladder step after the first (to log it).
  std::function<void(int sig)> on_escalate;
};

struct ReadEnd {
  bool exited = false;     // the child ended (it stays unreaped until Child::wait)
  bool timed_out = false;  // the limit came first
  bool stopped = false;    // a stop request came first
};

/// Reads both pipes of a started child as they fill, until the child has ended and what it
/// wrote has been read (for at most options.drain after the end, whoever else holds the
/// pipes), or until the ladder of a limit or stop has ended it. A child ended by the ladder
/// takes the rest of its group with it. Closes the pipes it read to their end; never reaps.
ReadEnd read_child(Child& child, const ChildSinks& sinks, const ReadOptions& options);

/// A line-at-a-time conversation with a started child that keeps running between questions
/// (a batch-mode program that answers each line of its input with one line of output). The
/// child must have been started with an input pipe; the conversation borrows it.
class ChildLines {
 public:
  explicit ChildLines(Child& child) : child_(child) {}
  /// Writes the question to the child's standard input and returns the next whole line of its
  /// standard output, without the newline. None when the write fails, the output ends, or no
  /// whole line comes within `patience`; the conversation is over after the first none.
  [[nodiscard]] std::optional<std::string> ask(std::string_view question, std::chrono::milliseconds patience);
  /// False once an answer has failed.
  bool alive() const { return !broken_; }

 private:
  Child& child_;
  std::string pending_;  // output read past the last answered line
  bool broken_ = false;
};

/// What stop_all_children did.
struct ChildrenStop {
  int terminated = 0;  // tracked groups that got SIGTERM
  int killed = 0;      // groups still there at the deadline, which got SIGKILL
};

/// Stops every tracked child (its group): SIGTERM, then SIGKILL for those not reaped within
/// `deadline`; from then on every start is refused. Waits a short while more for the killed to
/// be reaped. Never fails.
ChildrenStop stop_all_children(std::chrono::milliseconds deadline);
/// Tracked children not reaped yet; for tests and the log.
int tracked_children();
/// Allows starts again after stop_all_children (a fresh start; tests).
void reopen_children();
/// A token that is stopped when stop_all_children begins: readers of children that are not
/// tracked stop reading then.
std::stop_token children_closing();

/// The full path of a program name searched in a PATH value, or nothing.
std::optional<std::filesystem::path> find_in_path(const std::string& name, const std::string& path_value);
/// Ignores SIGPIPE for the process, so a write to a closed pipe is an ordinary error.
void ignore_sigpipe();

}  // namespace hk
