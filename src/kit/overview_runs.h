// overview_runs.h: the overview of a folder as the interface sees it, and the runs behind it.
//
// make_overview_task wraps one analysis with the run registry, the store, the log and the
// event "overview://changed" (sent to every window with the folder path when a run starts
// and ends), and after a success starts the setup checklist run in the background.
// ensure_overviews puts folders that were never analysed and never failed into a queue that
// one background service works through, one folder at a time and each at most once.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/json_record.h"
#include "kit/overview_store.h"

namespace hk::kit {

/// The view of one folder: its saved analysis and what is going on now.
struct OverviewView {
  std::optional<Saved> saved;
  std::string head;
  bool running = false;
  std::optional<std::string> error;
  std::uint32_t tries = 0;
  bool checking = false;
  std::optional<std::string> check_error;
};

constexpr auto json_record(std::type_identity<OverviewView>) {
  return record("OverviewView", field("saved", &OverviewView::saved), field("head", &OverviewView::head),
                field("running", &OverviewView::running), field("error", &OverviewView::error),
                field("tries", &OverviewView::tries), field("checking", &OverviewView::checking),
                field("checkError", &OverviewView::check_error));
}

inline constexpr const char* kOverviewChanged = "overview://changed";

/// Builds the view from both store files, the registry and git; never fails.
OverviewView load_overview_view(const std::string& folder);
/// Sends "overview://changed" with the folder to every window; false when it could not.
bool emit_overview_changed(const std::string& folder);
/// Removes every idea of that name from the folder's analysis; answers the view.
OverviewView drop_idea(const std::string& folder, const std::string& name);
/// Who asked for an analysis: the user (make_overview) or the background queue.
enum class OverviewAsker { user, queue };
/// One analysis of the folder; fails only when the folder is not a directory. A queued
/// analysis that finds no agent program records no failed try, so the folder is analysed
/// once an agent is installed.
[[nodiscard]] std::expected<OverviewView, std::string> make_overview_task(
    const std::string& folder, const std::string& agent, OverviewAsker asker = OverviewAsker::user);
/// Checks the folder's setup checklist on this computer; a failed run shows as checkError.
[[nodiscard]] std::expected<OverviewView, std::string> run_setup_checks(const std::string& folder);
/// The folder's saved analysis, read without the store lock.
std::optional<Saved> saved_overview_of(const std::string& folder);
/// True when the folder has an analysis or a failed try.
bool has_overview_record(const std::string& folder);
/// Queues the folders that need a first analysis; answers those it queued.
[[nodiscard]] std::vector<std::string> ensure_overviews(const std::vector<std::string>& paths);
/// True when the queue is empty and its worker analyses nothing (for tests and the log).
bool overview_queue_idle();

}  // namespace hk::kit
