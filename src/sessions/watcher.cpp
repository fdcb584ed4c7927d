#include "sessions/watcher.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "core/log.h"
#include "core/runtime.h"
#include "core/text.h"
#include "core/time.h"
#include "sessions/registry.h"
#include "sessions/session_json.h"
#include "sessions/transcript_reader.h"

namespace hk::sessions {

namespace {

std::atomic<bool> g_rescan_requested{false};

// The key a path is tracked under: the same components without doubled slashes.
std::string path_key(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

struct Entry {
  std::string path;
  std::string name;
  unsigned char type;
};

// The entries of a folder in the order the system lists them; nothing when unreadable.
std::vector<Entry> read_dir_entries(const std::string& folder) {
  std::vector<Entry> out;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return out;
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    out.push_back(Entry{folder + "/" + std::string(name), std::string(name), e->d_type});
  }
  ::closedir(dir);
  return out;
}

bool stat_follow(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st) == 0; }

bool is_folder(const Entry& e) {
  if (e.type == DT_DIR) return true;
  if (e.type != DT_UNKNOWN && e.type != DT_LNK) return false;
  struct stat st {};
  return stat_follow(e.path, st) && S_ISDIR(st.st_mode);
}

bool recent_file(const std::string& path, std::int64_t cutoff, bool need_regular) {
  struct stat st {};
  if (!stat_follow(path, st)) return false;
  if (need_regular && !S_ISREG(st.st_mode)) return false;
  return st.st_mtim.tv_sec >= cutoff;
}

void collect_candidates(WatcherState& state, std::int64_t cutoff,
                        std::vector<std::pair<std::string, AgentKind>>& out) {
  for (const Entry& project : read_dir_entries(state.claude_root)) {
    if (!is_folder(project)) continue;
    for (const Entry& file : read_dir_entries(project.path)) {
      std::string name = utf8_lossy(file.name);
      if (!name.ends_with(".jsonl") || name.starts_with("agent-")) continue;
      if (recent_file(file.path, cutoff, true)) out.emplace_back(file.path, AgentKind::Claude);
    }
  }
  std::vector<std::pair<std::string, int>> stack{{state.codex_root, 0}};
  while (!stack.empty()) {
    auto [folder, depth] = stack.back();
    stack.pop_back();
    for (const Entry& entry : read_dir_entries(folder)) {
      if (is_folder(entry)) {
        if (depth < kCodexDepth) stack.emplace_back(entry.path, depth + 1);
        continue;
      }
      std::string name = utf8_lossy(entry.name);
      if (name.starts_with("rollout-") && name.ends_with(".jsonl") && recent_file(entry.path, cutoff, false)) {
        out.emplace_back(entry.path, AgentKind::Codex);
      }
    }
  }
}

std::size_t count_outputs(const SessionState& s) {
  std::size_t n = s.outputs.size();
  for (const Round& r : s.rounds) n += r.outputs.size();
  return n;
}

void retain_existing_paths(std::vector<std::string>& paths) {
  std::erase_if(paths, [](const std::string& p) {
    struct stat st {};
    return !stat_follow(p, st) || !S_ISREG(st.st_mode);
  });
}

std::string display_folder(const std::string& folder, const std::string& home) {
  if (!home.empty() && folder.starts_with(home)) return std::string("~").append(folder, home.size());
  return folder;
}

void report_hidden_folders(WatcherState& state) {
  std::map<std::string, std::size_t> counted;
  for (const auto& [path, s] : state.tracked) {
    if (!s.cwd.empty() && s.prompts > 0 && s.folder_missing) ++counted[s.cwd];
  }
  std::vector<std::string> hidden, shown;
  for (const auto& [folder, n] : counted) {
    if (!state.hidden_folders.contains(folder)) {
      hidden.push_back(display_folder(folder, state.home) + " (" + std::to_string(n) + ")");
    }
  }
  for (const std::string& folder : state.hidden_folders) {
    if (!counted.contains(folder)) shown.push_back(display_folder(folder, state.home));
  }
  auto joined = [](std::vector<std::string> list) {
    std::sort(list.begin(), list.end());
    std::string out;
    for (const std::string& s : list) out += (out.empty() ? "" : ", ") + s;
    return out;
  };
  if (!hidden.empty()) log_line("sessions: hiding sessions whose folder no longer exists: " + joined(hidden));
  if (!shown.empty()) log_line("sessions: folder exists again, showing its sessions: " + joined(shown));
  state.hidden_folders.clear();
  for (const auto& [folder, n] : counted) state.hidden_folders.insert(folder);
}


// One followed transcript in a pass: what the pass found before reading it and, when it
// changed, what reading it left behind.
struct FileWork {
  const std::string* path = nullptr;  // the key it is tracked under
  SessionState* state = nullptr;
  std::uint64_t size = 0;
  FileTime time;
  bool changed = false;
  bool was_invisible = false;
  bool outputs_changed = false;
  bool settled = false;  // the folder and outputs below were looked at
  std::optional<std::string> error;
  ParseLog log;
  std::optional<CodexLimits> limits;
  std::shared_ptr<const std::string> json;  // the ready Session text, when it is visible
};

bool folder_exists(const std::string& folder) {
  struct stat st {};
  return stat_follow(folder, st) && S_ISDIR(st.st_mode);
}

// What a pass checks of a session besides its transcript: whether its folder still exists and
// which of its outputs do. The answer of one folder is kept for the pass when a cache is given.
void settle(FileWork& work, std::unordered_map<std::string, bool>* folder_missing) {
  SessionState& s = *work.state;
  if (!s.cwd.empty()) {
    if (!folder_missing) {
      s.folder_missing = !folder_exists(s.cwd);
    } else {
      auto [it, inserted] = folder_missing->try_emplace(s.cwd, false);
      if (inserted) it->second = !folder_exists(s.cwd);
      s.folder_missing = it->second;
    }
  }
  const std::size_t outputs_before = count_outputs(s);
  retain_existing_paths(s.outputs);
  for (Round& r : s.rounds) retain_existing_paths(r.outputs);
  work.outputs_changed = count_outputs(s) != outputs_before;
  work.settled = true;
}

// Reads one transcript with a log and limits of its own, settles it and writes its ready
// Session text; touches nothing but its work item and the calling thread's folder answers of
// this pass, so any thread may run it, and the thread that parsed a session is the one that
// writes it out.
void read_work(FileWork& work, const std::string& home, std::unordered_map<std::string, bool>& folder_missing) {
  std::set<std::string> seen;
  ParseContext context{home, seen, work.limits, &work.log};
  auto read = read_transcript(*work.state, *work.path, work.size, context);
  if (!read) {
    work.error = read.error();
    return;
  }
  settle(work, &folder_missing);
  if (is_visible(*work.state)) work.json = session_text(*work.state);
}

std::uint64_t new_bytes(const FileWork& w) { return w.size >= w.state->offset ? w.size - w.state->offset : w.size; }

// Reads the changed transcripts, on a few pool threads when there is much to read; the calling
// thread reads too. Biggest first, so one long file does not finish alone at the end. Answers
// how many threads were given the reads.
unsigned read_transcripts(std::vector<FileWork*>& reads, const WatcherState& state) {
  if (reads.empty()) return 0;
  std::uint64_t bytes = 0;
  for (const FileWork* w : reads) bytes += new_bytes(*w);
  const std::size_t wanted = std::min<std::size_t>(std::clamp(state.read_threads, 1u, kMaxReadThreads), reads.size());
  if (wanted <= 1 || bytes < state.pool_bytes) {
    HoldReadBuffer hold;
    std::unordered_map<std::string, bool> folder_missing;
    for (FileWork* w : reads) read_work(*w, state.home, folder_missing);
    return 1;
  }
  std::vector<FileWork*> queue = reads;
  std::stable_sort(queue.begin(), queue.end(),
                   [](const FileWork* a, const FileWork* b) { return new_bytes(*a) > new_bytes(*b); });
  std::atomic<std::size_t> next{0};
  auto read_queue = [&] {
    HoldReadBuffer hold;
    std::unordered_map<std::string, bool> folder_missing;  // this thread's, for this pass
    for (std::size_t i = next.fetch_add(1); i < queue.size(); i = next.fetch_add(1)) {
      read_work(*queue[i], state.home, folder_missing);
    }
  };
  // The pass's readers are the pieces of one fork-join: at most `wanted` threads read, and the
  // calling thread reads whatever no pool thread has taken.
  run_all(std::vector<std::function<void()>>(wanted, read_queue));
  return static_cast<unsigned>(wanted);
}
}  // namespace

unsigned default_read_threads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxReadThreads);
}

bool same_path(const std::string& a, const std::string& b) { return a == b || path_key(a) == path_key(b); }

bool is_visible(const SessionState& s) { return !s.cwd.empty() && s.prompts > 0 && !s.folder_missing; }

void request_session_rescan() { g_rescan_requested.store(true); }

WatcherState new_watcher_state(const std::string& home) {
  WatcherState state;
  state.home = home;
  state.claude_root = home + "/.claude/projects";
  state.codex_root = home + "/.codex/sessions";
  return state;
}

SessionRoots session_roots(const WatcherState& state) {
  SessionRoots roots;
  struct stat st {};
  if (stat_follow(state.claude_root, st) && S_ISDIR(st.st_mode)) roots.claude = utf8_lossy(state.claude_root);
  if (stat_follow(state.codex_root, st) && S_ISDIR(st.st_mode)) roots.codex = utf8_lossy(state.codex_root);
  return roots;
}

const SessionState* find_session_by_path(const WatcherState& state, const std::string& path) {
  auto it = state.tracked.find(path_key(path));
  return it == state.tracked.end() ? nullptr : &it->second;
}

SessionsChange scan_sessions(WatcherState& state) {
  SessionsChange change;
  const std::int64_t cutoff = now_ms() / 1000 - kLookBackSeconds;
  bool full = state.pass_count % kFullPassEvery == 0;
  if (!full) full = g_rescan_requested.exchange(false);
  if (full) {
    std::vector<std::pair<std::string, AgentKind>> candidates;
    collect_candidates(state, cutoff, candidates);
    for (auto& [path, agent] : candidates) {
      std::string key = path_key(path);
      if (!state.tracked.contains(key)) state.tracked.emplace(key, new_session_state(agent, path));
    }
  }
  ++state.pass_count;
  const std::optional<CodexLimits> limits_before = state.codex_limits;

  // What each followed transcript is now, in path order; a gone one is dropped below.
  std::vector<FileWork> work;
  std::vector<std::string> gone;
  for (auto& [path, s] : state.tracked) {
    struct stat st {};
    if (!stat_follow(path, st) || st.st_mtim.tv_sec < cutoff) {
      gone.push_back(path);
      continue;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const FileTime time{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    const bool changed = size != s.file_size || !(time == s.file_time);
    if (!changed && !full) continue;
    FileWork& w = work.emplace_back();
    w.path = &path;
    w.state = &s;
    w.size = size;
    w.time = time;
    w.changed = changed;
    w.was_invisible = !is_visible(s);
  }
  std::vector<FileWork*> reads;
  for (FileWork& w : work) {
    if (w.changed) reads.push_back(&w);
  }
  change.readers = read_transcripts(reads, state);

  // Results are taken in path order, so nothing below depends on which thread read what.
  std::unordered_map<std::string, bool> folder_missing;
  for (FileWork& w : work) {
    SessionState& s = *w.state;
    if (w.changed) {
      for (ParseLog::Line& line : w.log.lines) {
        if (!line.unknown_kind.empty() && !state.seen_unknown.insert(line.unknown_kind).second) continue;
        log_line(std::move(line.text));
      }
      // The newest reading wins, and of two at the same time the one read later.
      if (w.limits && (!state.codex_limits || state.codex_limits->at <= w.limits->at)) state.codex_limits = w.limits;
      if (w.error) {
        log_throttled("sessions", "could not read " + s.file_name + ": " + *w.error);
        continue;
      }
      s.file_size = w.size;
      s.file_time = w.time;
    }
    if (!w.settled) settle(w, &folder_missing);
    if (is_visible(s)) {
      if (w.changed || w.was_invisible || w.outputs_changed) {
        change.upsert.push_back(s.path);
        change.upsert_json.push_back(w.json ? std::move(w.json) : session_text(s));
      }
    } else if (!w.was_invisible) {
      change.remove.push_back(s.id);
    }
  }
  for (const std::string& path : gone) {
    auto it = state.tracked.find(path);
    if (is_visible(it->second)) change.remove.push_back(it->second.id);
    state.tracked.erase(it);
  }
  if (full) report_hidden_folders(state);
  change.limits_changed = !(state.codex_limits == limits_before);
  return change;
}

bool watcher_pass(WatcherState& state, bool first) {
  SessionsChange change = scan_sessions(state);
  if (!first && change.upsert.empty() && change.remove.empty() && !change.limits_changed) return false;
  publish_sessions(state, change, first);
  return true;
}

namespace {

// Never destroyed: the loop may still be joined at exit.
ServiceSlot& watcher_slot() {
  static auto* slot = new ServiceSlot("hk-sessions");
  return *slot;
}

void watch_sessions(ServiceLoop& self, const std::string& home) {
  WatcherState state = new_watcher_state(home);
  SessionRoots roots = session_roots(state);
  auto found = [](const std::optional<std::string>& root, const std::string& path) {
    return path + (root ? " found" : " not found");
  };
  log_line("sessions: " + found(roots.claude, state.claude_root) + ", " + found(roots.codex, state.codex_root));
  const auto start = std::chrono::steady_clock::now();
  SessionsChange change = scan_sessions(state);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::size_t claude = 0, codex = 0, bad = 0;
  std::set<std::string> folders;
  for (const auto& [path, s] : state.tracked) {
    bad += s.bad_lines;
    if (!is_visible(s)) continue;
    (s.agent == AgentKind::Claude ? claude : codex) += 1;
    folders.insert(s.cwd);
  }
  log_line("sessions: " + std::to_string(claude) + " Claude Code and " + std::to_string(codex) +
           " Codex sessions from the last 7 days in " + std::to_string(folders.size()) + " folders (" +
           std::to_string(state.tracked.size()) + " files read in " + std::to_string(ms.count()) + " ms, " +
           std::to_string(bad) + " lines skipped)");
  publish_sessions(state, change, true);
  every(std::chrono::seconds(2), [&state] { (void)watcher_pass(state, false); })(self);
}

}  // namespace

void start_sessions_watcher(const std::string& home) {
  if (auto started = watcher_slot().start([home](ServiceLoop& self) { watch_sessions(self, home); }); !started)
    log_line("sessions: " + started.error());
}

void stop_sessions_watcher() { watcher_slot().stop(); }

}  // namespace hk::sessions
