// line_walk.h: the walk over one transcript line that picks out the members a reader uses.
//
// simdjson's On-Demand parser is compiled into the code that includes it, for the CPU the
// build targets; the build targets baseline x86-64, where simdjson can only use its portable
// kernel. So the walk is compiled twice, once for AVX2 CPUs (line_walk_haswell.cpp) and once
// for any x86-64 (line_walk_portable.cpp), and the line parser picks the one the running CPU
// can use, as simdjson's own runtime dispatch picks its DOM kernel. The two copies share no
// code but this header's plain types: the walk reports what it keeps to a ValueSink, whose
// methods live in ordinary code, so nothing compiled for AVX2 is ever shared with code that
// runs on a CPU without it (no JSON library, no container beyond what is inlined here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace hk::sessions {

/// The deepest nesting of arrays and objects a kept member may have (core's kMaxJsonDepth).
inline constexpr std::size_t kLineMaxDepth = 128;

/// Which members of an object are kept: the listed keys (with the shape of their value), or
/// with `exclude` every key but the listed ones, at every depth.
struct Shape {
  struct Key {
    std::string_view name;
    const Shape* shape;  // null: the whole value
  };
  const Key* keys = nullptr;
  std::size_t key_count = 0;
  bool exclude = false;
  bool placeholders = false;  // report the names of members not kept (the sink keeps 12)
  // A message part: its "input" is kept with `input`, or with `input_with_content` when the
  // part's "name" did not come first or names a task's creation.
  const Shape* input = nullptr;
  const Shape* input_with_content = nullptr;
};

/// Writes one string's unescaped bytes where a sink asks; compiled with the walk's kernel.
class StringWriter {
 public:
  virtual ~StringWriter() = default;
  /// Writes the bytes at out (room for the capacity the sink was given) and answers how many;
  /// 0 when the string's escapes are wrong, which the walk then reports as the line's error.
  virtual std::size_t write(char* out) = 0;
};

/// Strings whose JSON text is longer than this go to ValueSink::long_string.
inline constexpr std::size_t kLongString = 256;

/// Receives the kept values of one line in document order. A key comes before its member's
/// value; `end` closes the last object or array begun.
class ValueSink {
 public:
  virtual ~ValueSink() = default;
  /// An object of at most `members` members when the shape bounds them (a guess otherwise).
  virtual void begin_object(std::size_t members) = 0;
  virtual void begin_array() = 0;
  virtual void end() = 0;
  virtual void key(std::string_view key) = 0;
  virtual void placeholder(std::string_view key) = 0;
  virtual void string(std::string_view text) = 0;
  /// A long string, written by the writer straight into the sink's own memory (capacity bytes,
  /// padding included) so that its bytes are copied once.
  virtual void long_string(std::size_t capacity, StringWriter& writer) = 0;
  virtual void signed_integer(std::int64_t n) = 0;
  virtual void unsigned_integer(std::uint64_t n) = 0;
  virtual void floating(double d) = 0;
  virtual void boolean(bool b) = 0;
  virtual void null() = 0;
};

/// One kernel's parser, reused line after line by one thread.
class LineWalker {
 public:
  virtual ~LineWalker() = default;
  /// Walks the line at data (capacity readable bytes, at least len plus simdjson's padding)
  /// into the sink; answers simdjson's error code (0 when the line is one JSON value).
  virtual int walk(const char* data, std::size_t len, std::size_t capacity, const Shape& shape, ValueSink& sink) = 0;
  /// The kernel's name, as simdjson names its implementations.
  virtual const char* kernel() const = 0;
};

/// The walker for AVX2 CPUs; only to be called when the running CPU has AVX2, BMI, PCLMUL
/// and LZCNT (simdjson's "haswell").
std::unique_ptr<LineWalker> make_haswell_walker();
/// The walker for any x86-64 CPU.
std::unique_ptr<LineWalker> make_portable_walker();

}  // namespace hk::sessions
