// The runs benchmark: a fake agent streams about 200 MB of Claude Code records (the generated
// transcripts of the sessions benchmark, one after the other) as fast as the pipe takes them.
// The run's output reading rate (start to "done") is set against the sessions scanner's parse
// of the same bytes from memory, as a ratio (target at least 0.8), and the agent reports its
// longest write, the longest it was held up by a full pipe (target at most 100 ms).
//
//   runs [--bytes N] [--keep FILE]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "core/paths.h"
#include "programs/shell_path.h"
#include "sessions/transcript_reader.h"
#include "tasks/run_start.h"
#include "tasks/task_restore.h"
#include "tasks/task_store.h"
#include "transcript_generator.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// CPU time of this process so far (every thread), which a loaded machine does not stretch.
double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto tv = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return tv(usage.ru_utime) + tv(usage.ru_stime);
}

// Joins the generated Claude Code transcripts into one stream of at least `bytes` bytes.
std::uint64_t make_stream(const fs::path& gen, const fs::path& out, std::uint64_t bytes) {
  hk::bench::HistoryShape shape;
  shape.total_bytes = bytes + bytes / 2;
  shape.transcripts = 20;
  hk::bench::generate_history(gen, shape);
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(gen / ".claude")) {
    if (e.is_regular_file() && e.path().extension() == ".jsonl") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::ofstream stream(out, std::ios::binary);
  stream << R"({"type":"system","subtype":"init","session_id":"bench-session"})" << '\n';
  std::uint64_t written = 0;
  for (const auto& file : files) {
    if (written >= bytes) break;
    auto text = hk::read_file(file);
    if (!text) continue;
    stream << *text;
    written += text->size();
  }
  stream << R"({"type":"result","is_error":false,"result":"done","session_id":"bench-session"})" << '\n';
  stream.close();
  return fs::file_size(out);
}

double g_scan_cpu = 0;  // CPU time of the last scanner parse

double scanner_seconds(const std::string& bytes, const fs::path& home) {
  std::set<std::string> unknown;
  std::optional<hk::sessions::CodexLimits> limits;
  hk::sessions::ParseContext context{home.string(), unknown, limits, nullptr};
  auto state = hk::sessions::new_session_state(hk::sessions::AgentKind::Claude, (home / "bench.jsonl").string());
  auto t0 = Clock::now();
  double c0 = cpu_seconds();
  hk::sessions::parse_transcript_lines(state, bytes, context);
  g_scan_cpu = cpu_seconds() - c0;
  return seconds_since(t0);
}

struct RunResult {
  double seconds = 0;
  double cpu = 0;  // the reader's process, polling thread included
  double longest_write = 0;
  std::string state;
};

RunResult run_seconds(const fs::path& root, const fs::path& stream) {
  fs::path bin = root / "bin";
  fs::path work = root / "work";
  fs::create_directories(bin);
  fs::create_directories(work);
  fs::remove(bin / "claude");
  fs::create_symlink(HK_STREAM_AGENT, bin / "claude");
  ::setenv("HK_BENCH_STREAM", stream.c_str(), 1);
  ::setenv("HK_BENCH_STATS", (root / "stats").c_str(), 1);
  {
    auto cache = hk::lock_shell_path_cache();
    cache->probed = true;
    cache->path = bin.string() + ":/usr/bin:/bin";
  }
  hk::restore_task_store(root / "cfg", root);
  {
    auto store = hk::lock_tasks();
    hk::Task task;
    task.id = "hk-bench";
    task.project = task.cwd = work.string();
    task.agent = "claude";
    task.prompt = "Stream";
    task.state = "queued";
    task.phase = "work";
    store->tasks = {task};
  }
  auto t0 = Clock::now();
  double c0 = cpu_seconds();
  if (auto started = hk::start_run("hk-bench", std::nullopt); !started) {
    std::fprintf(stderr, "could not start: %s\n", started.error().c_str());
    return {};
  }
  RunResult r;
  for (;;) {
    auto task = hk::get_task("hk-bench");
    if (task && task->state != "running") {
      r.state = task->state;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  r.seconds = seconds_since(t0);
  r.cpu = cpu_seconds() - c0;
  std::ifstream stats(root / "stats");
  double whole = 0;
  stats >> r.longest_write >> whole;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t bytes = 200ull << 20;
  std::string keep;  // --keep FILE: the stream is kept there, or taken from there when it exists
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--bytes") == 0) bytes = std::stoull(argv[i + 1]);
    if (std::strcmp(argv[i], "--keep") == 0) keep = argv[i + 1];
  }
  auto dir = hk::make_private_temp_dir("harborkit-runs-bench-");
  if (!dir) return 1;
  fs::path root = *dir;
  fs::path stream = root / "stream.jsonl";
  std::uint64_t size = 0;
  if (!keep.empty() && fs::exists(keep)) {
    fs::copy_file(keep, stream);
    size = fs::file_size(stream);
  } else {
    size = make_stream(root / "gen", stream, bytes);
    fs::remove_all(root / "gen");
    if (!keep.empty()) fs::copy_file(stream, keep);
  }
  auto text = hk::read_file(stream);
  if (!text) return 1;
  const double mb = static_cast<double>(size) / (1 << 20);
  std::printf("stream of %.1f MB\n", mb);

  // Each side three times; the best of each.
  double scan = 1e9, read = 1e9, longest = 0, scan_cpu = 1e9, read_cpu = 1e9;
  std::string state;
  for (int round = 0; round < 3; ++round) {
    scan = std::min(scan, scanner_seconds(*text, root));
    scan_cpu = std::min(scan_cpu, g_scan_cpu);
    RunResult r = run_seconds(root, stream);
    read = std::min(read, r.seconds);
    read_cpu = std::min(read_cpu, r.cpu);
    longest = std::max(longest, r.longest_write);
    state = r.state;
  }
  std::printf("    sessions scanner parse %7.3f s  %8.1f MB/s\n", scan, mb / scan);
  std::printf("    run output reading     %7.3f s  %8.1f MB/s  (task ended \"%s\")\n", read, mb / read,
              state.c_str());
  std::printf("    run reading against the scanner: %.2f (target at least 0.80)\n", scan / read);
  std::printf("    CPU time: scanner %.3f s, run reading %.3f s; ratio %.2f (what a loaded machine does not stretch)\n",
              scan_cpu, read_cpu, scan_cpu / read_cpu);
  std::printf("    longest write held up by the pipe: %.1f ms (target at most 100 ms)\n", longest * 1000);
  fs::remove_all(root);
  return 0;
}
