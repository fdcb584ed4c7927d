/*
 * Counts the memory loads of instrumented code, checks them against a linear bound, and gives
 * fuzzing targets a private place for files. The load hooks raise one global count, so a target
 * calls reset_steps, runs the work, then expect_linear before other instrumented code adds to it.
 * A broken bound or a failed write ends in fault, which does not return.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sanitizer/common_interface_defs.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::uint64_t g_steps = 0;

}  // namespace

// SanitizerCoverage calls these for every load in code compiled with -fsanitize-coverage=trace-loads.
extern "C" {
// A load is one step whatever its width: 16 bytes read at once cost the same as one byte.
void __sanitizer_cov_load1(std::uint8_t*) { ++g_steps; }
void __sanitizer_cov_load2(std::uint16_t*) { ++g_steps; }
void __sanitizer_cov_load4(std::uint32_t*) { ++g_steps; }
void __sanitizer_cov_load8(std::uint64_t*) { ++g_steps; }
void __sanitizer_cov_load16(__int128*) { ++g_steps; }
}

namespace hk::fuzz {

void fault(std::string_view what) {
  // Through the sanitizers' report channel, which libFuzzer keeps open when it closes the
  // target's own standard error (-close_fd_mask).
  std::string text = "FUZZ FAULT: " + std::string(what);
  __sanitizer_report_error_summary(text.c_str());
  std::abort();
}

void reset_steps() { g_steps = 0; }

std::uint64_t steps() { return g_steps; }

void expect_linear(std::string_view what, std::size_t input_bytes, std::uint64_t per_byte, std::uint64_t fixed) {
  // With 400 steps per byte, 10 bytes and 1000 fixed, the limit is 5000: 5000 steps pass, 5001
  // fault.
  std::uint64_t limit = per_byte * input_bytes + fixed;
  if (g_steps > limit) {
    fault(std::string(what) + ": " + std::to_string(g_steps) + " steps for " + std::to_string(input_bytes) +
          " bytes, more than the linear bound " + std::to_string(limit));
  }
}

std::string repeated(std::string_view input, std::size_t bytes) {
  std::string out(input);
  // Appending an empty input would never reach the size, and the loop would not end.
  if (input.empty()) return out;
  while (out.size() < bytes) out.append(input);
  return out;
}

const std::string& scratch() {
  // Runs once, on the first call, so call scratch before code that reads HOME or the XDG
  // variables.
  static const std::string folder = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/hk-fuzz-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real path.
    if (!mkdtemp(pattern.data())) fault("cannot make a scratch folder");
    for (const char* sub : {"/home", "/config", "/cache", "/state", "/runtime"}) {
      if (mkdir((pattern + sub).c_str(), 0700) != 0) fault("cannot make a scratch folder");
    }
    setenv("HOME", (pattern + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (pattern + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (pattern + "/cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (pattern + "/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (pattern + "/runtime").c_str(), 1);
    return pattern;
  }();
  return folder;
}

namespace {

void put(const std::string& path, std::string_view bytes, int flags) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0600);
  if (fd < 0) fault("cannot write " + path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes; the loop continues from where it stopped.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) fault("cannot write " + path);
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

}  // namespace

void write_file(const std::string& path, std::string_view bytes) { put(path, bytes, O_TRUNC); }

void append_file(const std::string& path, std::string_view bytes) { put(path, bytes, O_APPEND); }

}  // namespace hk::fuzz
