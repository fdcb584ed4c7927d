// The sessions benchmark: the watcher's first pass over a generated 7-day history against a
// plain cat of the files and simdjson's own minimal parse of the same lines; the peak memory
// of that pass; from launch to a complete get_sessions answer against the same cat; an idle
// pass over 2,000 unchanged transcripts; one appended line to its delta; a repeated
// get_sessions through the browser host against an independent static-file server on
// loopback sending the same bytes (and against our host sending them ready); the process's
// resident memory after ten get_sessions against after one. The machine's load is printed
// at the start and the end, since every ratio here moves with it.
//
//   sessions [--bytes N] [--transcripts N] [--idle N] [--measured 1]
//
// --measured 1 generates the big history with the line sizes of a real user's history instead
// (transcript_generator.h).
#include <simdjson.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "browser_answers.h"
#include "core/files.h"
#include "core/huge_pages.h"
#include "core/paths.h"
#include "core/runtime.h"
#include "platform/memory_host.h"
#include "sessions/record_lines.h"
#include "sessions/registry.h"
#include "sessions/watcher.h"
#include "transcript_generator.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A host that does what a real one does with an event: writes its payload out.
class BenchHost : public hk::MemoryHost {
 public:
  std::size_t bytes = 0;
  std::size_t events = 0;
  // Runs the function at once on the caller's thread, so whatever a pass posts is done, counted
  // and timed before the pass returns.
  void post_main(std::function<void()> fn) override { fn(); }
  void emit_to(const std::string&, const std::string&, const hk::Json& payload) override {
    // The payload is turned into text just to pay that cost, so the appended-line timing includes
    // making the event's JSON.
    bytes += hk::to_compact(payload).size();
    ++events;
  }
  void emit_json_to(const std::string&, const std::string&, const std::string& payload_json) override {
    bytes += payload_json.size();
    ++events;
  }
  // Broadcasts are not counted; events stands for targeted emits alone, and the delta check in
  // main relies on that.
  void emit_all(const std::string&, const hk::Json&) override {}
  void exit(int) override {}
};

// The machine's load averages over 1, 5 and 15 minutes, as uptime prints them.
std::string load_average() {
  // If the file cannot be read, the three figures stay 0 and the line is still printed.
  std::ifstream in("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  in >> one >> five >> fifteen;
  char text[96];
  std::snprintf(text, sizeof text, "load average %.2f, %.2f, %.2f on %u cores", one, five, fifteen,
                std::thread::hardware_concurrency());
  return text;
}

std::vector<fs::path> transcripts(const fs::path& home) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(home)) {
    if (e.is_regular_file() && e.path().extension() == ".jsonl") out.push_back(e.path());
  }
  // Directory iteration has no fixed order. Sorting makes front() the same file on every run over
  // the same tree.
  std::sort(out.begin(), out.end());
  return out;
}

// The three times cover the same lines, split beforehand, so reading the files and finding the
// line ends is in none of them.
struct ParseBaseline {
  double prune_seconds = 0;
  double dom_seconds = 0;
  double ondemand_seconds = 0;
  std::size_t longest_line = 0;
  std::size_t lines = 0;
  std::vector<std::size_t> sizes;  // of every line
};

// simdjson alone: every line parsed whole (DOM, the full validating parse) and, separately,
// opened on demand with only its "type" read.
ParseBaseline simdjson_baseline(const std::vector<fs::path>& files) {
  ParseBaseline b;
  simdjson::dom::parser dom;
  simdjson::ondemand::parser od;
  for (const fs::path& file : files) {
    auto text = hk::read_file(file);
    if (!text) continue;
    // Copies the text into a buffer with spare readable bytes at its end, which simdjson needs
    // because it reads past the end of its input in wide blocks.
    simdjson::padded_string padded(*text);
    const char* data = padded.data();
    std::size_t size = padded.size();
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    // Splits at newlines and drops empty lines. For "{}\n\n{}" it keeps (0, 2), skips the empty
    // line at 3, keeps (4, 2) with the text's end as its end, and stops with start at 7.
    for (std::size_t start = 0; start < size;) {
      const char* nl = static_cast<const char*>(std::memchr(data + start, '\n', size - start));
      std::size_t end = nl ? static_cast<std::size_t>(nl - data) : size;
      if (end > start) lines.emplace_back(start, end - start);
      b.longest_line = std::max(b.longest_line, end - start);
      if (end > start) b.sizes.push_back(end - start);
      start = end + 1;
    }
    b.lines += lines.size();
    auto t0 = Clock::now();
    for (auto [at, len] : lines) {
      simdjson::dom::element doc;
      // false tells simdjson not to copy the line into a padded buffer of its own: the bytes after
      // it are later lines or the padding, so they are readable. A line that does not parse is
      // passed over, but its time still counts.
      if (dom.parse(data + at, len, false).get(doc)) continue;
    }
    b.dom_seconds += seconds_since(t0);
    auto t1 = Clock::now();
    for (auto [at, len] : lines) {
      // The third argument is how many bytes may be read from the line's start: the rest of the
      // text plus the padding. It has to be at least len plus the padding, and it is, since no
      // line runs past size.
      simdjson::padded_string_view view(data + at, len, size - at + simdjson::SIMDJSON_PADDING);
      simdjson::ondemand::document doc;
      // iterate still scans the whole line for its structure; only the walk through the values is
      // lazy, and it ends at "type".
      if (od.iterate(view).get(doc)) continue;
      std::string_view type;
      if (doc["type"].get_string().get(type)) continue;
    }
    b.ondemand_seconds += seconds_since(t1);
    // The watcher's own line parser alone: members used copied out, the rest skipped.
    hk::sessions::LineParser parser;
    // The parser has to be told whose records it reads, and the file name decides: a "rollout-"
    // prefix means Codex, anything else Claude.
    const auto agent = file.filename().string().starts_with("rollout-") ? hk::sessions::AgentKind::Codex
                                                                        : hk::sessions::AgentKind::Claude;
    auto t2 = Clock::now();
    for (auto [at, len] : lines) (void)parser.parse(std::string_view(data + at, len), agent);
    b.prune_seconds += seconds_since(t2);
  }
  return b;
}

// Crosses the pipe as raw bytes, so it must hold plain numbers only; a string or vector member
// would arrive as a pointer into the child's memory.
struct PassResult {
  double seconds = 0;
  long max_rss_kb = 0;
  long rss_before_kb = 0;
  std::size_t sessions = 0;
};

// The first full pass in a child process, so its peak memory is its own.
PassResult first_pass_in_child(const fs::path& home, unsigned threads) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    PassResult r;
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    // ru_maxrss is a peak in kilobytes and never falls, so this reading, which includes what the
    // child inherited from the parent, is the floor under the later one.
    r.rss_before_kb = before.ru_maxrss;
    auto state = hk::sessions::new_watcher_state(home.string());
    state.read_threads = threads;
    auto t0 = Clock::now();
    // The child has its own fresh watcher state, so each call reads the whole history again,
    // whatever an earlier child did.
    auto change = hk::sessions::scan_sessions(state);
    r.seconds = seconds_since(t0);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    r.max_rss_kb = usage.ru_maxrss;
    r.sessions = change.upsert.size();
    (void)!::write(fds[1], &r, sizeof r);
    ::_exit(0);
  }
  ::close(fds[1]);
  // If the child dies before writing, the read finds end of file and the zeros set here are what
  // the caller gets.
  PassResult r;
  (void)!::read(fds[0], &r, sizeof r);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return r;
}

double cat_seconds(const fs::path& home) {
  // Null-separated names let paths with spaces through. The folder stands in single quotes, so its
  // own path must not contain one.
  std::string cmd = "find '" + home.string() + "' -name '*.jsonl' -print0 | xargs -0 cat > /dev/null";
  if (std::system(cmd.c_str()) != 0) return 0;  // warms the page cache
  // The time covers starting find, xargs and cat as well as the copying. Either run failing gives
  // 0 instead of a time.
  auto t0 = Clock::now();
  if (std::system(cmd.c_str()) != 0) return 0;
  return seconds_since(t0);
}

std::uint64_t arg(int argc, char** argv, const char* name, std::uint64_t fallback) {
  // The first match wins, and a flag counts only with a value after it: "--measured" as the last
  // word is ignored and the fallback 0 stands. A value that is not a number makes stoull throw.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::stoull(argv[i + 1]);
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  // Both calls come before the first fork, so the child processes start from the same memory
  // settings as this one.
  hk::use_huge_pages();  // as the application does at start
  hk::keep_big_blocks_mapped();
  const std::uint64_t bytes = arg(argc, argv, "--bytes", 1ull << 30);
  const int count = static_cast<int>(arg(argc, argv, "--transcripts", 500));
  const int idle_count = static_cast<int>(arg(argc, argv, "--idle", 2000));
  const bool measured = arg(argc, argv, "--measured", 0) > 0;
  const hk::bench::HistoryShape shape{bytes, count, true, 1, measured};
  // For profiling: --home DIR --generate writes a history there and stops; --home DIR
  // --pass-only N times only the first pass over it, on N threads.
  fs::path given_home;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--home") == 0) given_home = argv[i + 1];
  }
  // --generate is read through arg, so it needs a number above 0 after it, as in "--home DIR
  // --generate 1".
  if (!given_home.empty() && arg(argc, argv, "--generate", 0) > 0) {
    std::uint64_t written = hk::bench::generate_history(given_home, shape);
    std::printf("generated %.1f MB under %s\n", written / 1048576.0, given_home.c_str());
    return 0;
  }
  if (!given_home.empty() && arg(argc, argv, "--answers-only", 0) > 0) {
    auto state = hk::sessions::new_watcher_state(given_home.string());
    // get_sessions answers from this process's registry, so a pass has to fill it before the
    // answers are measured.
    hk::sessions::watcher_pass(state, true);
    hk::bench::AnswerFigures a = hk::bench::measure_browser_answers(10);
    std::printf("get_sessions %.1f MB: %.1f ms (join %.1f ms), static server %.1f ms, ready %.1f ms; rss %.1f before, %.1f after 1, %.1f after 10 (%.2f)\n",
                a.bytes / 1048576.0, a.answer_ms, a.join_ms, a.static_ms, a.ready_ms, a.rss_before_mb, a.rss_after_one_mb,
                a.rss_after_ten_mb, a.rss_after_ten_mb / a.rss_after_one_mb);
    return 0;
  }
  // The value is both switch and thread count: 0 or no flag means the full benchmark, 4 means one
  // pass on four threads over the folder given with --home.
  if (const std::uint64_t only = arg(argc, argv, "--pass-only", 0); only > 0) {
    const fs::path& home = given_home;
    PassResult r = first_pass_in_child(home, static_cast<unsigned>(only));
    std::printf("first pass on %u threads: %.3f s, peak %.1f MB, %zu sessions\n", static_cast<unsigned>(only),
                r.seconds, r.max_rss_kb / 1024.0, r.sessions);
    return 0;
  }
  auto dir = hk::make_private_temp_dir("hk-sessions-bench-");
  if (!dir) {
    std::fprintf(stderr, "no temporary folder: %s\n", dir.error().c_str());
    return 1;
  }
  const fs::path home = *dir / "history";
  std::printf("generating %.0f MB in %d transcripts under %s\n", bytes / 1048576.0, count, dir->c_str());
  auto g0 = Clock::now();
  std::uint64_t written = hk::bench::generate_history(home, shape);
  std::printf("generated %.1f MB in %.1f s\n", written / 1048576.0, seconds_since(g0));
  // Every rate below uses the size really written, which need not equal the size asked for.
  const double mb = written / 1048576.0;

  std::printf("%s\n", load_average().c_str());
  // Comes before the passes on purpose: it leaves the files in the page cache, so cat and the
  // passes are all measured against memory and not the disk.
  const double cat = cat_seconds(home);
  const unsigned threads = hk::sessions::default_read_threads();
  PassResult pass = first_pass_in_child(home, threads);
  PassResult single = first_pass_in_child(home, 1);
  hk::bench::LaunchFigures launch = hk::bench::measure_launch(home.c_str());
  // Measured again next to the launch, so that ratio compares two times taken under much the same
  // load.
  const double launch_cat = cat_seconds(home);
  auto files = transcripts(home);
  // Runs after the forks because it loads whole transcripts into this process; children forked
  // later would inherit what stayed resident and show it in their peak.
  ParseBaseline parse = simdjson_baseline(files);

  std::printf("\n(1) first full pass over %.1f MB, %zu transcripts, %zu lines (%zu sessions published)\n", mb,
              files.size(), parse.lines, pass.sessions);
  {
    std::vector<std::size_t> sizes = parse.sizes;
    std::sort(sizes.begin(), sizes.end());
    // Takes the entry at q times the last index, rounded down, in KB: with 1000 lines, 0.99 gives
    // index 989.
    auto at = [&](double q) { return sizes.empty() ? 0.0 : sizes[static_cast<std::size_t>(q * (sizes.size() - 1))] / 1024.0; };
    std::uint64_t total = 0, over = 0;
    for (std::size_t n : sizes) {
      total += n;
      // The share is weighed by bytes, not lines: sizes of 10, 10 and 80 KB give 80%, though only
      // one line in three is over the limit.
      if (n > 65536) over += n;
    }
    std::printf("    %s history; lines: median %.1f KB, 90th percentile %.1f KB, 99th %.1f KB; %.0f%% of the bytes in"
                " lines over 64 KB\n",
                measured ? "measured-shape" : "benchmark", at(0.5), at(0.9), at(0.99), total ? 100.0 * over / total : 0.0);
  }
  std::printf("    watcher first pass, %u threads %7.3f s  %8.1f MB/s\n", threads, pass.seconds, mb / pass.seconds);
  std::printf("    watcher first pass, 1 thread  %7.3f s  %8.1f MB/s\n", single.seconds, mb / single.seconds);
  std::printf("    cat of the files              %7.3f s  %8.1f MB/s\n", cat, mb / cat);
  std::printf("    simdjson DOM parse            %7.3f s  %8.1f MB/s  (%s kernel)\n", parse.dom_seconds,
              mb / parse.dom_seconds, simdjson::get_active_implementation()->name().c_str());
  std::printf("    simdjson on-demand type       %7.3f s  %8.1f MB/s\n", parse.ondemand_seconds,
              mb / parse.ondemand_seconds);
  std::printf("    line parser alone             %7.3f s  %8.1f MB/s  (%s kernel)\n", parse.prune_seconds,
              mb / parse.prune_seconds, hk::sessions::LineParser().kernel());
  // Cat time over pass time, so higher is better: 0.6 s against 0.3 s gives 2.00.
  std::printf("    first pass against cat, %u threads: %.2f (target at least 2.00); 1 thread: %.2f\n", threads,
              cat / pass.seconds, cat / single.seconds);
  std::printf("(2) peak memory of the pass: %.1f MB on %u threads (target at most 150 MB on 1 GB), %.1f MB on 1"
              " (process before the pass %.1f MB); longest line %.1f MB\n",
              pass.max_rss_kb / 1024.0, threads, single.max_rss_kb / 1024.0, pass.rss_before_kb / 1024.0,
              parse.longest_line / 1048576.0);

  // This ratio is the other way up, launch over cat, so lower is better.
  std::printf("(7) launch to a complete get_sessions (%.1f MB, after %d calls): %.3f s; cat of the same files %.3f s;"
              " ratio %.2f (target at most 1.0); that last call %.1f ms (first byte %.1f ms), the same call again %.1f ms\n",
              launch.bytes / 1048576.0, launch.calls, launch.complete_s, launch_cat, launch.complete_s / launch_cat,
              launch.ready_call_ms, launch.first_byte_ms, launch.last_call_ms);

  // (5) and (6): the sessions of the big history answered through the browser host.
  {
    // The earlier passes filled registries in child processes that are gone, so this process makes
    // its own pass before it can answer.
    auto state = hk::sessions::new_watcher_state(home.string());
    hk::sessions::watcher_pass(state, true);
    hk::bench::AnswerFigures a = hk::bench::measure_browser_answers(10);
    std::printf("(5) repeated get_sessions on %zu sessions through the browser host (%.1f MB): median %.1f ms;"
                " a static-file server on loopback (cpp-httplib) sending the same bytes: median %.1f ms; ratio %.2f"
                " (target at most 2); our host sending them ready %.1f ms; the join alone %.1f ms\n",
                pass.sessions, a.bytes / 1048576.0, a.answer_ms, a.static_ms, a.answer_ms / a.static_ms, a.ready_ms,
                a.join_ms);
    // The ratio sets ten calls against one: 100 MB growing to 105 MB gives 1.05, within the
    // target.
    std::printf("(6) resident memory: %.1f MB before get_sessions, %.1f MB after 1, %.1f MB after 10; ratio %.2f"
                " (target at most 1.10), first pass on %u threads\n",
                a.rss_before_mb, a.rss_after_one_mb, a.rss_after_ten_mb, a.rss_after_ten_mb / a.rss_after_one_mb,
                threads);
  }

  // (3) and (4): many small live transcripts.
  const fs::path idle_home = *dir / "idle";
  // Asks for 24 KB per transcript on average; the default 2000 make 49,152,000 bytes, about 47 MB.
  // The cast comes first so the product is worked out in 64 bits.
  hk::bench::generate_history(idle_home, {static_cast<std::uint64_t>(idle_count) * 24 * 1024, idle_count, false, 2});
  BenchHost host;
  hk::set_host(&host);
  auto state = hk::sessions::new_watcher_state(idle_home.string());
  auto f0 = Clock::now();
  // Reads everything once, so the timed passes that follow find the transcripts unchanged.
  hk::sessions::watcher_pass(state, true);
  const double first_idle = seconds_since(f0);
  std::vector<double> idle;
  std::vector<double> full_idle;
  // The rounds must be enough to include a full walk, because the print below takes the median of
  // full_idle. Keep that in mind when changing this number or kFullPassEvery.
  for (int i = 0; i < 25; ++i) {
    // Decided before the call, while pass_count still stands for the coming pass. Full walks are
    // kept apart so that their cost does not blur the ordinary idle figure.
    bool full = state.pass_count % hk::sessions::kFullPassEvery == 0;
    auto t0 = Clock::now();
    hk::sessions::watcher_pass(state, false);
    (full ? full_idle : idle).push_back(seconds_since(t0) * 1000);
  }
  std::sort(idle.begin(), idle.end());
  std::sort(full_idle.begin(), full_idle.end());
  std::printf("(3) idle pass over %zu unchanged transcripts: median %.2f ms, max %.2f ms; idle full walk median %.2f ms"
              " (first pass %.0f ms)\n",
              state.tracked.size(), idle[idle.size() / 2], idle.back(), full_idle[full_idle.size() / 2],
              first_idle * 1000);

  auto live = transcripts(idle_home / ".claude");
  std::vector<double> append_ms;
  for (int i = 0; i < 20; ++i) {
    // When a full walk is due it is run here, untimed, so the timed pass below is an ordinary one.
    if (state.pass_count % hk::sessions::kFullPassEvery == 0) hk::sessions::watcher_pass(state, false);
    {
      // The block closes the stream, which puts the line in the file before the pass looks for it.
      std::ofstream out(live.front(), std::ios::app);
      out << hk::bench::claude_prompt_line((idle_home / "work" / "project0").string(), "one more " + std::to_string(i));
    }
    std::size_t events = host.events;
    auto t0 = Clock::now();
    hk::sessions::watcher_pass(state, false);
    append_ms.push_back(seconds_since(t0) * 1000);
    // The count has to rise by exactly one; none or two both print this note, and the round's time
    // is kept either way.
    if (host.events != events + 1) std::printf("    (the appended line gave no delta)\n");
  }
  std::sort(append_ms.begin(), append_ms.end());
  std::printf("(4) one appended line to its delta (pass, registry, event JSON): median %.2f ms, max %.2f ms\n",
              append_ms[append_ms.size() / 2], append_ms.back());
  // host is a local of main, so the global pointer to it is cleared before it goes out of scope.
  hk::set_host(nullptr);
  std::printf("%s\n", load_average().c_str());
  std::error_code ec;
  // The error code form does not throw on a file system error, so a failed clean-up cannot end the
  // run badly after the results are out.
  fs::remove_all(*dir, ec);
  return 0;
}
