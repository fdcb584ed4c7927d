// run_lines.h: a run's output and error pipes, read as lines.
//
// LineSplitter cuts bytes into lines and hands each to a callback where it lies, with the JSON
// parser's padding readable after it. drain_output reads an agent's output on a thread that
// does nothing else, so the agent never waits while a long line is parsed; it stops when the
// output ends, or once the agent has ended and the pipe holds nothing more, so something the
// agent left running with the pipe open does not keep the run alive.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/process.h"
#include "sessions/record_lines.h"

namespace hk {

inline constexpr std::size_t kReadChunk = 256 * 1024;

// Splits bytes into lines for a callback, through a buffer that always keeps the parser's
// padding readable after the last byte, so lines are parsed where they lie.
class LineSplitter {
 public:
  LineSplitter() : buf_(kReadChunk + sessions::LineParser::padding()) {}
  template <class F>
  void feed(std::string_view bytes, F&& on_line) {
    const std::size_t pad = sessions::LineParser::padding();
    if (begin_ > 0 && buf_.size() - pad - end_ < bytes.size()) {
      std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (buf_.size() - pad - end_ < bytes.size()) buf_.resize(std::max(buf_.size() * 2, end_ + bytes.size() + pad));
    std::memcpy(buf_.data() + end_, bytes.data(), bytes.size());
    std::size_t scan = end_;
    end_ += bytes.size();
    for (;;) {
      auto* nl = static_cast<char*>(std::memchr(buf_.data() + scan, '\n', end_ - scan));
      if (!nl) break;
      std::size_t stop = static_cast<std::size_t>(nl - buf_.data());
      std::size_t len = stop - begin_;
      if (len > 0 && buf_[stop - 1] == '\r') len -= 1;
      on_line(std::string_view(buf_.data() + begin_, len), buf_.size() - begin_);
      begin_ = stop + 1;
      scan = begin_;
    }
    if (begin_ == end_) begin_ = end_ = 0;
    // A buffer grown for one very long line is given back once that line is done.
    if (begin_ == 0 && end_ == 0 && buf_.size() > 4 * kReadChunk) {
      buf_.resize(kReadChunk + pad);
      buf_.shrink_to_fit();
    }
  }
  /// The last line when the bytes ended without a line feed.
  template <class F>
  void finish(F&& on_line) {
    if (end_ > begin_) on_line(std::string_view(buf_.data() + begin_, end_ - begin_), buf_.size() - begin_);
    begin_ = end_ = 0;
  }

 private:
  std::vector<char> buf_;
  std::size_t begin_ = 0, end_ = 0;
};

// The agent's output as read so far, handed from the draining thread to the reader. The
// draining thread does nothing but read, so the agent never waits while a long line is
// parsed; it stops reading only when this much is waiting.
inline constexpr std::size_t kMaxWaitingBytes = 64u << 20;
struct Drained {
  std::mutex mutex;  // guards the fields below
  std::condition_variable changed;
  std::deque<std::string> chunks;
  std::size_t bytes = 0;
  bool done = false;
  std::vector<std::string> spare;  // read buffers handed back by the reader
};
inline constexpr std::size_t kSpareChunks = 8;

/// Reads a non-blocking pipe: >0 bytes read into `into`, 0 at the end, -1 when nothing is
/// there now (or on EINTR), -2 on an error.
int read_pipe(int fd, std::string& into);
void set_nonblocking(int fd);
/// Reads the output into `drained` until it ends, or until the agent has ended and what it
/// wrote has been read; then marks it done.
void drain_output(int fd, Child& child, Drained& drained);

}  // namespace hk
