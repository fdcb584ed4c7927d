// A fake agent for the runs benchmark: writes the file named by HK_BENCH_STREAM to standard
// output as fast as the pipe takes it, timing every write, and writes "{longest write in
// seconds} {whole time in seconds}" to HK_BENCH_STATS at the end.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main() {
  const char* path = std::getenv("HK_BENCH_STREAM");
  const char* stats = std::getenv("HK_BENCH_STATS");
  if (!path || !stats) return 2;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 2;
  using Clock = std::chrono::steady_clock;
  std::vector<char> buf(64 * 1024);
  double longest = 0;
  auto start = Clock::now();
  for (;;) {
    ssize_t got = ::read(fd, buf.data(), buf.size());
    if (got <= 0) break;
    const char* p = buf.data();
    while (got > 0) {
      auto t0 = Clock::now();
      ssize_t put = ::write(1, p, static_cast<size_t>(got));
      longest = std::max(longest, std::chrono::duration<double>(Clock::now() - t0).count());
      if (put <= 0) return 3;
      p += put;
      got -= put;
    }
  }
  double whole = std::chrono::duration<double>(Clock::now() - start).count();
  if (FILE* out = std::fopen(stats, "w")) {
    std::fprintf(out, "%.6f %.6f\n", longest, whole);
    std::fclose(out);
  }
  return 0;
}
