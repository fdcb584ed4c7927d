/*
 * Sends a log line to standard error, then to the process's log file and, when one is set, to a
 * sink. log_throttled first passes its line through the repeat guard, which may hold it back.
 * Lines for the file collect in memory, up to a limit, until claim_log_file opens and empties it.
 * The file, the repeat guard and the sink each have their own mutex, and the logging path releases
 * one before it takes the next.
 */
#include "core/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <mutex>

#include "core/paths.h"
#include "core/text.h"
#include "core/time.h"

namespace hk {
namespace {

void write_all(int fd, std::string_view data, bool* ok = nullptr) {
  // A write may take part of the data, so the loop goes on with the rest; an interrupted call is
  // repeated, any other failure gives up.
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (ok) *ok = false;
      return;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  if (ok) *ok = true;
}

// The log and its repeat guard are never destroyed: threads that outlive main (a run winding
// up while the application exits) may still log.
LogFile& process_log_file() {
  static auto* file = new LogFile(log_file_path(), [] { return now_ms(); }, true);
  return *file;
}

// The text cut to at most max bytes without splitting a UTF-8 sequence.
std::string_view cut_bytes(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  // Steps back while the first byte left out continues a character: "aé" is 61 C3 A9, so max 2
  // would split the é and end drops to 1, leaving "a".
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

RepeatGuard& process_repeats() {
  static auto* guard = new RepeatGuard([] { return std::chrono::steady_clock::now(); });
  return *guard;
}

}  // namespace

std::filesystem::path log_file_path() {
  // private_runtime_dir may make a new temporary folder at each call, so its first answer is kept
  // for the whole process.
  static const auto* path = new std::filesystem::path(private_runtime_dir() / "harborkit-zuzo.log");
  return *path;
}

std::string log_time_prefix(std::int64_t epoch_ms) {
  // The remainder drops whole days: 3,725,042 ms gives 01:02:05.042.
  std::int64_t ms = epoch_ms < 0 ? 0 : epoch_ms % 86'400'000;
  return fmt::format("{:02}:{:02}:{:02}.{:03} ", ms / 3'600'000, ms / 60'000 % 60, ms / 1'000 % 60, ms % 1'000);
}

LogFile::LogFile(std::filesystem::path path, WallClock clock, bool held)
    : path_(std::move(path)), clock_(std::move(clock)), held_(held) {}

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

void LogFile::open_locked() {
  // Set before the open, so that a failed open is not tried again by each later line.
  opened_ = true;
  // O_NONBLOCK: a FIFO planted under the log's name must not stall the first line.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_APPEND, 0600);
  if (fd_ < 0) return;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  // A file left by an older run may carry a wider mode; the log is for this user only.
  ::fchmod(fd_, 0600);
}

void LogFile::write_locked(std::string_view line) {
  if (!opened_) open_locked();
  // The cap is tested before the write, so the line that crosses it is still written whole and the
  // next one is dropped.
  if (fd_ < 0 || written_ > kCap) return;
  bool ok = false;
  write_all(fd_, line, &ok);
  if (ok) written_ += line.size();
}

void LogFile::append(std::string_view text) {
  std::string line = log_time_prefix(clock_());
  line.append(text);
  line.push_back('\n');
  std::lock_guard lock(mutex_);
  if (held_) {
    if (held_lines_.size() < kHeldLines) held_lines_.push_back(std::move(line));
    return;
  }
  write_locked(line);
}

void LogFile::claim() {
  std::lock_guard lock(mutex_);
  if (!held_) return;
  held_ = false;
  open_locked();
  // Written under the same lock that ended the holding, so a line from another thread lands behind
  // the held ones.
  for (const auto& line : held_lines_) write_locked(line);
  held_lines_.clear();
}

std::uint64_t LogFile::written() const {
  std::lock_guard lock(mutex_);
  return written_;
}

RepeatGuard::RepeatGuard(Clock clock) : clock_(std::move(clock)) {}

std::optional<std::string> RepeatGuard::admit(const std::string& line) {
  std::lock_guard lock(mutex_);
  auto now = clock_();
  auto [it, fresh] = entries_.try_emplace(line, Entry{now, 0});
  if (fresh) return line;
  // Held copies do not move last_logged. A line written at 0 s with copies at 3 s and 7 s comes
  // back at 12 s with "+2 more", and a new 10 seconds start there.
  auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - it->second.last_logged);
  if (elapsed.count() < 10) {
    ++it->second.held;
    return std::nullopt;
  }
  std::uint32_t held = it->second.held;
  it->second = Entry{now, 0};
  if (held == 0) return line;
  return fmt::format("{} (+{} more in the last 10s)", line, held);
}

namespace {

std::mutex sink_mutex;  // guards sink; held while the sink runs, so a cleared sink is never called after
std::function<void(std::string_view)> sink;
std::atomic<bool> has_sink{false};

}  // namespace

void set_log_sink(std::function<void(std::string_view)> next) {
  std::lock_guard lock(sink_mutex);
  has_sink.store(static_cast<bool>(next), std::memory_order_relaxed);
  sink = std::move(next);
}

void log_str(std::string_view message) {
  std::string text = fmt::format("[harborkit] {}", cut_bytes(message, kMaxLogLine));
  std::string with_newline = text + "\n";
  write_all(STDERR_FILENO, with_newline);
  process_log_file().append(text);
  // The flag spares the mutex when no sink is set; the sink may be cleared between this test and
  // the lock, hence the second test.
  if (has_sink.load(std::memory_order_relaxed)) {
    std::lock_guard lock(sink_mutex);
    if (sink) sink(text);
  }
}

void log_line(std::string message) { log_str(message); }

std::string log_value(std::string_view value) { return truncate_chars(value, kMaxLogValue); }

void claim_log_file() { process_log_file().claim(); }

void log_throttled(std::string_view tag, std::string_view message) {
  auto text = process_repeats().admit(fmt::format("{}: {}", tag, message));
  if (text) log_line(std::move(*text));
}

}  // namespace hk
