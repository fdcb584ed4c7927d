/*
 * Runs analyses and setup checks of folders, stores their outcome and tells the windows about it.
 * A run claims its key in the run registry, works without the store lock, writes its result and
 * only then gives the key back and sends the event, so a window that reloads on the event finds
 * the finished state. Store files are changed by taking the lock, reading the file afresh and
 * writing it whole. Folders nobody has analysed pass through a queue whose single worker calls the
 * same make_overview_task as a user's request.
 */
#include "kit/overview_runs.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>

#include "core/log.h"
#include "core/paths.h"
#include "core/runtime.h"
#include "core/time.h"
#include "kit/kit_walk.h"
#include "kit/overview_agents.h"
#include "platform/host.h"

namespace hk::kit {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kNoHome = "Your home folder could not be found.";

// The clamp comes before the cast, as -1 would otherwise turn into a huge unsigned number.
std::uint64_t now_u64() { return static_cast<std::uint64_t>(std::max<std::int64_t>(now_ms(), 0)); }

// The folders waiting for a first analysis and the service that works through them. The
// queue's lock is taken before the run registry's, never the other way round.
struct OverviewQueue {
  std::mutex mutex;
  std::deque<std::string> paths;
  bool busy = false;     // the worker holds `current`, taken out of the queue
  std::string current;   // so a folder between the queue and its run is never queued again
};

OverviewQueue& overview_queue() {
  static OverviewQueue queue;
  return queue;
}

// The service that works through the queue; started by the first folder queued.
ServiceSlot& overview_service() {
  static ServiceSlot service("overview-queue");
  return service;
}

// The queue's lock is held just while a folder is taken out, not during the analysis, so
// ensure_overviews can add folders meanwhile.
void run_overview_queue(ServiceLoop& loop) {
  auto& queue = overview_queue();
  while (!loop.stopping()) {
    std::string path;
    {
      std::lock_guard lock(queue.mutex);
      queue.current.clear();
      if (queue.paths.empty()) {
        queue.busy = false;
      } else {
        // Taking the folder out and naming it as current happen under one lock, so
        // ensure_overviews finds it in one place or the other.
        path = std::move(queue.paths.front());
        queue.paths.pop_front();
        queue.busy = true;
        queue.current = path;
      }
    }
    // An empty path can only mean an empty queue, since ensure_overviews refuses empty paths.
    if (path.empty()) {
      loop.wait_for(60s);
      continue;
    }
    // The folder may have been analysed, or have failed, while it waited.
    if (has_overview_record(path)) continue;
    log_line("overview: " + log_value(path) + " was added, reading it");
    (void)make_overview_task(path, "claude", OverviewAsker::queue);
  }
  // On a stop, busy is cleared so that current no longer counts; folders still waiting stay in the
  // queue.
  std::lock_guard lock(overview_queue().mutex);
  overview_queue().busy = false;
}

void record_failure(const std::string& folder, const std::string& error, OverviewAsker asker) {
  log_line("overview: " + log_value(folder) + ": " + error);
  // Depends on the wording of the error: a changed ending would make a missing agent count as a
  // failed try, and the queue would then pass the folder over.
  bool no_agent = asker == OverviewAsker::queue && error.ends_with("was not found");
  auto saved = load_overviews(overviews_path());
  // A folder with a saved analysis gets no failed try; its error goes to the registry alone.
  if (!no_agent && !saved.contains(folder)) {
    auto lock = lock_overviews();
    auto tries = read_overview_tries_for_change(overview_tries_path());
    // The first failure counts 1, and a folder with 2 stored tries goes to 3.
    std::uint32_t count = 1;
    if (auto it = tries.find(folder); it != tries.end()) count = it->second.tries + 1;
    tries.insert_or_assign(folder, Failed{error, count, now_u64()});
    write_overview_tries(overview_tries_path(), tries);
  }
  set_overview_error(folder, error);
}

void record_success(const std::string& folder, Saved saved) {
  log_line("overview: wrote the guide for " + log_value(folder) + " with " + saved.agent + ", " +
           std::to_string(saved.ideas ? saved.ideas->size() : 0) + " skill ideas");
  {
    auto lock = lock_overviews();
    auto map = load_overviews_for_change(overviews_path());
    map.insert_or_assign(folder, std::move(saved));
    write_overviews(overviews_path(), map);
  }
  // This look without the lock avoids rewriting the file when there is nothing to erase. The
  // analysis is already saved, so the folder has a record throughout.
  if (read_overview_tries(overview_tries_path()).contains(folder)) {
    auto lock = lock_overviews();
    auto tries = read_overview_tries_for_change(overview_tries_path());
    tries.erase(folder);
    write_overview_tries(overview_tries_path(), tries);
  }
}

}  // namespace

OverviewView load_overview_view(const std::string& folder) {
  OverviewView view;
  auto tries = read_overview_tries(overview_tries_path());
  std::optional<Failed> failed;
  if (auto it = tries.find(folder); it != tries.end()) failed = it->second;
  auto saved = load_overviews(overviews_path());
  if (auto it = saved.find(folder); it != saved.end()) view.saved = std::move(it->second);
  view.head = current_head(folder);
  view.running = overview_run_active(folder);
  view.error = overview_error(folder);
  // The registry's error goes first; the stored one fills in when the registry has none.
  if (!view.error && failed) view.error = failed->error;
  view.tries = failed ? failed->tries : 0;
  // Checks run under their own key, so an analysis and a check of one folder are tracked apart.
  view.checking = overview_run_active(check_key(folder));
  view.check_error = overview_error(check_key(folder));
  return view;
}

bool emit_overview_changed(const std::string& folder) {
  if (!has_host()) return false;
  host().emit_all(kOverviewChanged, Json(folder));
  return true;
}

// An unknown folder or name changes nothing, yet the event is still sent. Removing the last idea
// leaves an empty list, not an absent one.
OverviewView drop_idea(const std::string& folder, const std::string& name) {
  {
    auto lock = lock_overviews();
    auto map = load_overviews_for_change(overviews_path());
    if (auto it = map.find(folder); it != map.end() && it->second.ideas) {
      std::erase_if(*it->second.ideas, [&](const Idea& idea) { return idea.name == name; });
    }
    write_overviews(overviews_path(), map);
  }
  auto view = load_overview_view(folder);
  emit_overview_changed(folder);
  return view;
}

std::optional<Saved> saved_overview_of(const std::string& folder) {
  auto map = load_overviews(overviews_path());
  auto it = map.find(folder);
  if (it == map.end()) return std::nullopt;
  return std::move(it->second);
}

bool has_overview_record(const std::string& folder) {
  return load_overviews(overviews_path()).contains(folder) ||
         read_overview_tries(overview_tries_path()).contains(folder);
}

// A failed analysis is not an error of this call: it shows in the view's error field.
std::expected<OverviewView, std::string> make_overview_task(const std::string& folder, const std::string& agent,
                                                            OverviewAsker asker) {
  if (!is_folder(folder)) return std::unexpected(std::string("This folder no longer exists"));
  // A refused claim starts no second run and answers the view as it stands.
  if (!begin_overview_run(folder)) return load_overview_view(folder);
  set_overview_error(folder, std::nullopt);
  emit_overview_changed(folder);

  auto home = home_dir();
  std::expected<Saved, std::string> result =
      home ? write_overview_blocking(agent, folder, *home, overview_deps()) : std::unexpected(std::string(kNoHome));
  bool ok = result.has_value();
  if (ok) record_success(folder, std::move(*result));
  else record_failure(folder, result.error(), asker);

  // Both outcomes have to reach this line, or the folder would stay marked as running.
  end_overview_run(folder);
  emit_overview_changed(folder);
  // The lambda copies the folder, because the caller's string may be gone when it runs.
  if (ok) spawn_blocking([folder] { (void)run_setup_checks(folder); });
  return load_overview_view(folder);
}

std::expected<OverviewView, std::string> run_setup_checks(const std::string& folder) {
  auto saved = saved_overview_of(folder);
  if (!saved) return std::unexpected(std::string("Analyse the project first"));
  std::vector<Check> items = saved->checks.value_or(std::vector<Check>{});
  std::string key = check_key(folder);
  // The claim is tested last on purpose: made earlier, it would stay held when one of the other
  // conditions returns.
  if (items.empty() || !is_folder(folder) || !begin_overview_run(key)) return load_overview_view(folder);
  set_overview_error(key, std::nullopt);
  emit_overview_changed(folder);

  auto home = home_dir();
  std::expected<std::vector<Check>, std::string> result =
      home ? run_checklist_blocking(saved->agent, folder, *home, items, overview_deps()) : std::unexpected(std::string(kNoHome));
  if (!result) {
    log_line("overview: check of " + log_value(folder) + ": " + result.error());
    set_overview_error(key, result.error());
  } else {
    auto ok = std::count_if(result->begin(), result->end(), [](const Check& c) { return c.state == "ok"; });
    log_line("overview: checked the setup of " + log_value(folder) + ": " + std::to_string(ok) + " of " +
             std::to_string(result->size()) + " in place");
    // The file is read again because it may have changed during the agent's run.
    auto lock = lock_overviews();
    auto map = load_overviews_for_change(overviews_path());
    // Results of a run that began before a new analysis was saved belong to the old one.
    if (auto it = map.find(folder); it != map.end() && it->second.made == saved->made) {
      it->second.checks = std::move(*result);
      it->second.checked = now_u64();
    }
    write_overviews(overviews_path(), map);
  }
  end_overview_run(key);
  emit_overview_changed(folder);
  return load_overview_view(folder);
}

// The slow part, reading files and testing folders, is done before the queue's lock is taken.
std::vector<std::string> ensure_overviews(const std::vector<std::string>& paths) {
  auto home = home_dir();
  std::string home_text = home ? strip_trailing_slashes(home->string()) : std::string();
  auto saved = load_overviews(overviews_path());
  auto tries = read_overview_tries(overview_tries_path());
  std::vector<std::string> kept;
  for (const auto& p : paths) {
    if (p.empty() || saved.contains(p) || tries.contains(p) || !p.starts_with('/')) continue;
    std::string bare = strip_trailing_slashes(p);
    // Nothing is left of a path made of slashes alone, so the root folder is refused.
    if (bare.empty()) continue;
    // The home folder is skipped with or without a slash at its end: "/home/dev/" is compared as
    // "/home/dev".
    if (home && (p == home->string() || bare == home_text)) continue;
    if (!is_folder(p)) continue;
    kept.push_back(p);
  }

  auto& queue = overview_queue();
  std::vector<std::string> added;
  {
    std::lock_guard lock(queue.mutex);
    for (const auto& p : kept) {
      // This also catches a folder given twice in one call, as the first one is already in the
      // queue.
      if (std::find(queue.paths.begin(), queue.paths.end(), p) != queue.paths.end()) continue;
      if (queue.busy && queue.current == p) continue;
      if (overview_run_active(p)) continue;
      queue.paths.push_back(p);
      added.push_back(p);
    }
  }
  if (added.empty()) return added;
  // A start while the service runs does nothing; the wake has it look at the queue at once.
  if (auto started = overview_service().start(run_overview_queue); !started) {
    // The folders stay queued and are still answered as added when the start fails.
    log_line("overview: could not start the queue: " + started.error());
  }
  overview_service().wake();
  return added;
}

bool overview_queue_idle() {
  auto& queue = overview_queue();
  std::lock_guard lock(queue.mutex);
  // Both tests are needed: during the last folder's analysis the queue is already empty.
  return queue.paths.empty() && !queue.busy;
}

}  // namespace hk::kit
