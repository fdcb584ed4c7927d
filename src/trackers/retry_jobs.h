// retry_jobs.h: the tracker work kept after a failure so that the user can try it again.
//
// Moving a ticket when a run starts, posting an approved plan and syncing a commit each keep
// what they need when they fail. The jobs live in the trackers store's memory only (the
// newest 50), under ids that are never reused while the process runs.
#pragma once

#include <string>
#include <variant>

namespace hk::trackers {

struct MoveOnStartJob {
  std::string owner;
};

struct PostPlanJob {
  std::string owner, plan;
};

struct CommitJob {
  std::string owner, hash, message;
  bool mv = false, comment = false;
};

using RetryJob = std::variant<MoveOnStartJob, PostPlanJob, CommitJob>;

/// The most jobs kept; the oldest goes when another arrives.
inline constexpr std::size_t kMaxRetryJobs = 50;

}  // namespace hk::trackers
