// start_bench.cpp: how long `harborkit --browser` takes from its start to the line with its
// address, over fresh homes.
//
// Each run gets an empty temporary home (config, cache, state and runtime folders of its own)
// and a clean environment without a display, starts the binary, and takes the time when the
// "is running at" line arrives on its standard output; the application is then stopped with
// SIGTERM and its home removed. Prints each run, then the median, the fastest and the slowest.
// GLIBC_TUNABLES, when set, is passed on.
//
//   start <harborkit binary> [runs]
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::optional<double> one_run(const fs::path& binary) {
  std::string pattern = (fs::temp_directory_path() / "harborkit-start-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return std::nullopt;
  fs::path home = pattern;
  for (const char* sub : {"config", "cache", "state", "run", "tmp"}) fs::create_directories(home / sub);
  fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
  hk::ProcessOptions options;
  options.argv = {binary.string(), "--browser"};
  options.clear_env = true;
  options.env = {{"PATH", "/usr/bin:/bin"},
                 {"HOME", home.string()},
                 {"XDG_CONFIG_HOME", (home / "config").string()},
                 {"XDG_CACHE_HOME", (home / "cache").string()},
                 {"XDG_STATE_HOME", (home / "state").string()},
                 {"XDG_RUNTIME_DIR", (home / "run").string()},
                 {"TMPDIR", (home / "tmp").string()},
                 {"LANG", "C.UTF-8"}};
  // glibc's tunables pass through, so a run can be timed with the user's own allocator settings.
  if (const char* tunables = std::getenv("GLIBC_TUNABLES")) options.env.push_back({"GLIBC_TUNABLES", tunables});
  std::optional<double> took;
  auto begun = Clock::now();
  auto child = hk::Child::start(options);
  if (!child) {
    std::fprintf(stderr, "could not start %s: %s\n", binary.c_str(), child.error().text.c_str());
    fs::remove_all(home);
    return std::nullopt;
  }
  std::string out;
  hk::ChildSinks sinks;
  sinks.out = [&](std::string_view bytes) {
    if (took) return;
    out.append(bytes);
    if (out.find("is running at") != std::string::npos && out.find('\n', out.find("is running at")) != std::string::npos) {
      took = std::chrono::duration<double, std::milli>(Clock::now() - begun).count();
      (void)child->signal(SIGTERM);
    }
  };
  hk::ReadOptions read;
  read.limit = std::chrono::seconds(30);
  (void)hk::read_child(*child, sinks, read);
  (void)child->wait();
  std::error_code ec;
  fs::remove_all(home, ec);
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: start <harborkit binary> [runs]\n");
    return 2;
  }
  fs::path binary = fs::absolute(argv[1]);
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  hk::ignore_sigpipe();
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto took = one_run(binary);
    if (!took) {
      std::fprintf(stderr, "run %d: no address was printed\n", i + 1);
      return 1;
    }
    times.push_back(*took);
    std::printf("run %2d: %.1f ms\n", i + 1, *took);
  }
  std::sort(times.begin(), times.end());
  double median = times.size() % 2 ? times[times.size() / 2]
                                   : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
  std::printf("start to printed address over %zu runs: median %.1f ms, fastest %.1f ms, slowest %.1f ms\n",
              times.size(), median, times.front(), times.back());
  return 0;
}
