// run_lines.h: a run's output and error pipes, read as lines.
//
// LineSplitter cuts the bytes core/process's child reader hands over into lines and hands
// each to a callback where it lies, with the JSON parser's padding readable after it, so a
// line is parsed without being copied.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace hk
