// tasks_store_bench.cpp: one note tick against a bare atomic write of the same file.
//
// Loads a generated store of 1,000 tasks and 2,000 notes from tasks.json in a private
// folder, then times set_note_checked (the change, the version, the file text, the write
// through the atomic-write helper) against a bare atomic write of the very same bytes: a
// temporary file written, flushed with fsync and renamed over the file. The two alternate,
// each going first every other round, so that the disk's moods fall on both alike; the medians and their ratio are printed. A second
// pass repeats the tick with a window listening, so the event's copy and JSON text count too.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/files.h"
#include "core/paths.h"
#include "platform/memory_host.h"
#include "tasks/notes.h"
#include "tasks/task_restore.h"
#include "tasks/task_store.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTasks = 1000;
constexpr int kNotes = 2000;
constexpr int kRounds = 41;

// A window that takes every event the way the browser host's page connection does: as one
// JSON text {"event":…,"payload":…}.
class ListeningHost : public hk::MemoryHost {
 public:
  void emit_to(const std::string&, const std::string& event, const hk::Json& payload) override {
    bytes += hk::to_compact(hk::Json{{"event", event}, {"payload", payload}}).size();
  }
  void emit_json_to(const std::string&, const std::string& event, const std::string& payload_json) override {
    std::string text;
    text.reserve(payload_json.size() + event.size() + 32);
    text += "{\"event\":" + hk::to_compact(hk::Json(event)) + ",\"payload\":";
    text += payload_json;
    text += "}";
    bytes += text.size();
  }
  void emit_all(const std::string& event, const hk::Json& payload) override { emit_to("*", event, payload); }
  void post_main(std::function<void()> fn) override { fn(); }
  void exit(int) override {}
  std::size_t bytes = 0;
};

std::string words(std::mt19937& rng, std::size_t chars) {
  static const char* kWords[] = {"fix", "the", "parser", "so", "that", "every", "test", "passes", "again,",
                                 "then", "check", "the", "logs", "and", "report", "what", "changed."};
  std::string out;
  while (out.size() < chars) out += std::string(kWords[rng() % std::size(kWords)]) + " ";
  return out;
}

hk::TasksFile generate() {
  std::mt19937 rng(42);
  hk::TasksFile file;
  for (int i = 0; i < kTasks; ++i) {
    hk::Task t;
    t.id = fmt::format("hk-m9x2k{:03}-{}", i % 1000, i);
    t.project = fmt::format("/home/user/projects/project-{}", i % 12);
    t.cwd = t.project;
    t.agent = i % 3 == 0 ? "codex" : "claude";
    t.prompt = words(rng, 200 + rng() % 800);
    t.title = t.prompt.substr(0, 80);
    t.state = i % 10 == 0 ? "failed" : "done";
    t.phase = "work";
    t.session = fmt::format("0b6f2c1e-{:04}-4c4e-9d1a-5f2b8e7c{:04}", i, i);
    t.runs = 1 + i % 3;
    t.created = 1'760'000'000'000 + i * 60'000;
    t.updated = t.created + 600'000;
    t.started = t.created + 1000;
    t.exit = 0;
    t.result = words(rng, 300 + rng() % 1200);
    if (i % 4 == 0) t.deps = {fmt::format("hk-m9x2k{:03}-{}", (i + 1) % 1000, (i + 1) % kTasks)};
    if (i % 5 == 0) t.parent = "session:claude:abc-" + std::to_string(i);
    file.tasks.push_back(std::move(t));
  }
  for (int i = 0; i < kNotes; ++i) {
    hk::Note n;
    n.id = fmt::format("n-m9x2l{:03}-{}", i % 1000, kTasks + i);
    n.owner = i % 3 == 0 ? "folder:/home/user/projects/project-3" : file.tasks[i % kTasks].id;
    n.kind = "text";
    n.md = words(rng, 60 + rng() % 300);
    n.created = 1'760'000'000'000 + i * 1000;
    n.order = 1 + i / kTasks;
    file.notes.push_back(std::move(n));
  }
  return file;
}

// The baseline: what any program must do to replace the file safely.
void bare_atomic_write(const fs::path& path, const std::string& bytes) {
  fs::path temp = path;
  temp += ".bare-tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) std::abort();
}

// The baseline with the step the store adds for a power cut: the folder synced after the
// rename, so that the new name itself is on the disk.
void bare_atomic_write_synced(const fs::path& path, const std::string& bytes) {
  bare_atomic_write(path, bytes);
  int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || ::fsync(dir) != 0 || ::close(dir) != 0) std::abort();
}

// Reads the file into a buffer that keeps its memory between rounds, so that fresh pages
// faulted in by the read do not weigh on the write that follows.
void read_into(const fs::path& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  out.resize(static_cast<std::size_t>(fs::file_size(path)));
  for (std::size_t done = 0; done < out.size();) {
    ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Result {
  double tick, bare, bare_synced;
};

Result measure(const fs::path& file, const std::string& note_id) {
  std::vector<double> tick, bare, bare_synced;
  auto one_tick = [&](bool checked) {
    auto start = Clock::now();
    if (!hk::set_note_checked({note_id}, checked)) std::abort();
    return ms_since(start);
  };
  std::string bytes;
  auto one_bare = [&] {
    read_into(file, bytes);
    // Beside the store, not over it: replacing tasks.json from outside would make the next
    // save read it back first.
    auto start = Clock::now();
    bare_atomic_write(file.parent_path() / "bare.json", bytes);
    return ms_since(start);
  };
  auto one_bare_synced = [&] {
    read_into(file, bytes);
    auto start = Clock::now();
    bare_atomic_write_synced(file.parent_path() / "bare.json", bytes);
    return ms_since(start);
  };
  for (int round = -1; round < kRounds; ++round) {  // round -1 warms caches and the writer
    // Each write's fsync can pay for the one before it, so the order alternates.
    double t = 0, b = 0, s = 0;
    if (round % 2 == 0) {
      t = one_tick(true);
      b = one_bare();
      s = one_bare_synced();
    } else {
      s = one_bare_synced();
      b = one_bare();
      t = one_tick(false);
    }
    if (round < 0) continue;
    tick.push_back(t);
    bare.push_back(b);
    bare_synced.push_back(s);
  }
  return Result{median(tick), median(bare), median(bare_synced)};
}

}  // namespace

int main() {
  auto dir = hk::make_private_temp_dir("hk-tasks-bench-");
  if (!dir) {
    std::fprintf(stderr, "no temporary folder: %s\n", dir.error().c_str());
    return 1;
  }
  const fs::path file = *dir / "tasks.json";
  hk::TasksFile generated = generate();
  if (!hk::write_file_atomic(file, hk::tasks_file_text(generated))) return 1;
  std::fflush(stdout);
  hk::restore_task_store(*dir, *dir);
  const std::string note_id = generated.notes[kNotes / 2].id;
  const auto size = fs::file_size(file);

  Result quiet = measure(file, note_id);
  ListeningHost host;
  hk::set_host(&host);
  Result heard = measure(file, note_id);
  hk::set_host(nullptr);

  std::printf("store: %d tasks, %d notes, tasks.json %.2f MB, %d rounds, medians\n", kTasks, kNotes,
              static_cast<double>(size) / 1e6, kRounds);
  std::printf("bare atomic write (temp file, fsync, rename): %8.2f ms\n", quiet.bare);
  std::printf("set_note_checked with the whole save:         %8.2f ms   ratio %.2fx (target at most 1.5x)\n",
              quiet.tick, quiet.tick / quiet.bare);
  std::printf("bare atomic write with the folder synced too:  %8.2f ms   set_note_checked against it: %.2fx\n",
              quiet.bare_synced, quiet.tick / quiet.bare_synced);
  std::printf("  the same with a window listening (event):   %8.2f ms   ratio %.2fx against %.2f ms bare\n",
              heard.tick, heard.tick / heard.bare, heard.bare);
  std::error_code ec;
  fs::remove_all(*dir, ec);
  return 0;
}
