// log.h: the application's one log.
//
// Every line goes to standard error as "[harborkit] {}" and to the log file behind the
// UTC time of day. The file is emptied by the first line of a run and takes no more lines
// once a run has written more than 5,242,880 bytes to it. The process's log file belongs to
// the running instance: lines written before a run knows it is the only one are held in
// memory until claim_log_file, so a second launch never empties the first one's log. A line
// longer than kMaxLogLine bytes is cut; log_value cuts one value of a line (a menu title, a
// path) to kMaxLogValue characters. Lines that can come in bursts go
// through the repeat guard, which holds back copies of a line for 10 seconds and reports
// how many it held back the next time the line is written. Logging never fails its caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hk {

/// The longest line written, in bytes; a longer one is cut on a character boundary.
inline constexpr std::size_t kMaxLogLine = 4096;
/// The characters of one value that log_value keeps.
inline constexpr std::size_t kMaxLogValue = 200;

/// Writes "[harborkit] {message}" to standard error and the log file; never fails.
void log_line(std::string message);
/// The value as a log line shows it: at most kMaxLogValue characters, the last one "…" when
/// it was cut (truncate_chars).
std::string log_value(std::string_view value);
/// Opens (and empties) the log file for this run and writes the lines held until now.
/// Called once the run knows it is the only running instance.
void claim_log_file();
/// The same as log_line for a text the caller keeps.
void log_str(std::string_view message);
/// Writes "{tag}: {message}" unless the same line was written less than 10 s ago.
void log_throttled(std::string_view tag, std::string_view message);
/// Hands every line written from now on, as standard error shows it without its newline, to
/// `sink` as well; an empty sink stops that. The sink runs on the logging thread, under the
/// sink's own lock, and must not log. For tests that read what the code logged.
void set_log_sink(std::function<void(std::string_view)> sink);
/// The log file's path: $XDG_RUNTIME_DIR, else a private folder under $XDG_STATE_HOME.
std::filesystem::path log_file_path();

/// The log file of one run. Opened lazily at the first append, truncated then, mode 0600,
/// never through a symbolic link and only when it is a regular file. A file made `held` keeps
/// its lines (the first kHeldLines) in memory until claim().
class LogFile {
 public:
  static constexpr std::uint64_t kCap = 5'242'880;
  static constexpr std::size_t kHeldLines = 200;
  using WallClock = std::function<std::int64_t()>;  // milliseconds since the epoch

  LogFile(std::filesystem::path path, WallClock clock, bool held = false);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  /// Appends "{hh:mm:ss.mmm} {text}\n"; drops the line after the cap, ignores write errors.
  void append(std::string_view text);
  /// Ends holding: opens the file and writes the held lines.
  void claim();
  std::uint64_t written() const;

 private:
  void open_locked();
  void write_locked(std::string_view line);

  mutable std::mutex mutex_;  // guards everything below; never held with the repeat guard's
  std::filesystem::path path_;
  WallClock clock_;
  bool opened_ = false;
  bool held_ = false;
  std::vector<std::string> held_lines_;
  int fd_ = -1;
  std::uint64_t written_ = 0;
};

/// "{hh:mm:ss.mmm} " for a wall-clock reading; readings before the epoch give 00:00:00.000.
std::string log_time_prefix(std::int64_t epoch_ms);

/// The repeat guard: decides whether a throttled line is written and in which form.
class RepeatGuard {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit RepeatGuard(Clock clock);

  /// The text to write for this line now, or nothing when the copy is held back.
  std::optional<std::string> admit(const std::string& line);

 private:
  struct Entry {
    std::chrono::steady_clock::time_point last_logged;
    std::uint32_t held = 0;
  };
  std::mutex mutex_;  // guards entries_; released before anything is written
  Clock clock_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace hk
