// ticket_sync.h: tracker work that follows what happens to a linked card.
//
// When a run starts its linked ticket is moved to an in-progress status; an approved plan is
// posted as a comment; a commit is recorded in the ticket's history, posted and the ticket
// moved to review. Each reports its outcome as a notice, and a failure keeps a job that
// tracker_retry runs once more. All of it blocks on the network; the store's lock is held
// only for short updates, never across a request.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/json_record.h"
#include "trackers/retry_jobs.h"
#include "trackers/trackers_store.h"

namespace hk::trackers {

/// The answer of tracker_committed.
struct CommitSync {
  std::string key, status;
  bool moved = false, commented = false;
  std::optional<std::string> error;
};

constexpr auto json_record(std::type_identity<CommitSync>) {
  return record("CommitSync", field("key", &CommitSync::key), field("status", &CommitSync::status),
                field("moved", &CommitSync::moved), field("commented", &CommitSync::commented),
                field("error", &CommitSync::error));
}

/// Moves the ticket linked under the owner key to in progress while it is still open.
void move_on_run_start(const std::string& owner);
/// Posts the approved plan to the ticket linked under the owner key.
void post_plan_comment(const std::string& owner, const std::string& plan);
/// Records the commit on the owner's ticket, and as asked comments on it and moves it to review.
CommitSync sync_commit(const std::string& owner, const std::string& hash, const std::string& message, bool mv,
                       bool comment);
/// Runs the kept job once more; "This was already retried" when it is gone.
[[nodiscard]] std::expected<void, std::string> tracker_retry(std::uint64_t id);
/// Posts the user's comment to the ticket and records it; the saved view or the user's sentence.
[[nodiscard]] std::expected<TrackersView, std::string> tracker_comment(const std::string& account_id,
                                                                       const std::string& key,
                                                                       const std::string& text,
                                                                       const std::optional<std::string>& owner,
                                                                       const std::optional<std::string>& what);

}  // namespace hk::trackers
