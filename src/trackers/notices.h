// notices.h: the short messages tracker work running in the background sends to the window,
// and the jobs kept after a failure.
//
// A notice is the event "trackers://notice" to the window "main": its text (ticket keys in
// double asterisks), whether it reports a success, and for a failure the id of the job the
// user can retry. Notices raised before set-up stored the application's host are dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json_record.h"
#include "trackers/retry_jobs.h"

namespace hk::trackers {

struct TrackerNotice {
  std::string text;
  bool ok = false;
  std::optional<std::uint64_t> retry;
};

constexpr auto json_record(std::type_identity<TrackerNotice>) {
  return record("TrackerNotice", field("text", &TrackerNotice::text), field("ok", &TrackerNotice::ok),
                field("retry", &TrackerNotice::retry));
}

/// The notice as compact JSON, keys text, ok, retry.
std::string write_tracker_notice(const TrackerNotice& notice);
/// Sends one notice to the window "main"; nothing happens before set-up stored the host.
void emit_tracker_notice(std::string text, bool ok, std::optional<std::uint64_t> retry);
/// Keeps the job under a new id (the first is 1) and drops the oldest beyond 50; the id.
std::uint64_t store_retry_job(RetryJob job);
/// Takes the job kept under the id out of the store; none when it is gone.
std::optional<RetryJob> take_retry_job(std::uint64_t id);

}  // namespace hk::trackers
