/*
 * Sends notices to the window and keeps failed jobs in the shared trackers state, where storing or
 * taking a job holds the lock for the whole call.
 */
#include "trackers/notices.h"

#include "platform/host.h"
#include "trackers/trackers_store.h"

namespace hk::trackers {

std::string write_tracker_notice(const TrackerNotice& notice) { return to_compact(write_record(notice)); }

void emit_tracker_notice(std::string text, bool ok, std::optional<std::uint64_t> retry) {
  if (!has_host()) return;
  host().emit_json_to("main", "trackers://notice", write_tracker_notice(TrackerNotice{std::move(text), ok, retry}));
}

std::uint64_t store_retry_job(RetryJob job) {
  auto state = lock_trackers();
  std::uint64_t id = ++state->last_retry_id;
  state->retries.emplace(id, std::move(job));
  // Ids only grow, so the job dropped when a 51st arrives is the oldest, not the new one.
  if (state->retries.size() > kMaxRetryJobs) state->retries.erase(state->retries.begin());
  return id;
}

std::optional<RetryJob> take_retry_job(std::uint64_t id) {
  auto state = lock_trackers();
  auto it = state->retries.find(id);
  if (it == state->retries.end()) return std::nullopt;
  RetryJob job = std::move(it->second);
  // The job leaves the store as it is handed out, so a second take of the same id finds none.
  state->retries.erase(it);
  return job;
}

}  // namespace hk::trackers
