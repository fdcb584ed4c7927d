/*
 * Carries card events over to the linked ticket. The event functions look up the link by owner,
 * get a client, call the tracker, and only then write the tracker's answer to the store and emit a
 * notice. When the client or a request fails, the call's arguments are stored as a job whose id
 * travels in the notice; tracker_retry takes that job and runs the same function again, which may
 * store a new one. tracker_comment stands apart: it answers its caller directly and keeps no job.
 */
#include "trackers/ticket_sync.h"

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "trackers/comments.h"
#include "trackers/notices.h"
#include "trackers/store_changes.h"
#include "trackers/ticket_status.h"
#include "trackers/tracker_provider.h"

namespace hk::trackers {
namespace {

// Comments the application writes stay within what both trackers accept.
constexpr std::size_t kMaxCommentChars = 30000;

// The first line of a commit message, trimmed.
std::string commit_subject(std::string_view message) {
  // Without a newline, find returns npos and substr keeps the whole message. "Fix
  // login\r\n\r\nDetails" gives "Fix login".
  std::string_view line = message.substr(0, message.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(trim(line));
}

}  // namespace

void move_on_run_start(const std::string& owner) {
  auto link = find_link(owner);
  // The link is looked up again when the job runs, so an owner without a link by then ends
  // quietly, with no notice and no job.
  if (!link) return;
  const std::string& key = link->first.key;
  auto client = tracker_client(link->first.account);
  if (!client) {
    emit_tracker_notice(fmt::format("Could not move **{}**: {}", key, client.error()), false,
                        store_retry_job(MoveOnStartJob{owner}));
    return;
  }
  const std::string& account = client->account.id;
  // The "open" limit keeps a run from pulling a ticket back: one that already stands in "review"
  // stays there and comes back as Unchanged.
  MoveOutcome outcome = move_ticket(*client, key, MoveTarget{MoveTarget::By::Category, "active"}, std::string("open"));
  switch (outcome.kind) {
    case MoveOutcome::Kind::Moved:
      clear_account_error(account);
      set_link_status(account, key, outcome.name, outcome.category);
      record_link_event(account, key, "run", fmt::format("Moved to {} when the run started", outcome.name));
      save_trackers();
      log_line(fmt::format("trackers: {} moved to {} on run start", key, outcome.name));
      emit_tracker_notice(
          fmt::format("**{}** moved to {} in {}", key, outcome.name, tracker_display_name(client->account.kind)), true,
          std::nullopt);
      return;
    case MoveOutcome::Kind::Unchanged:
      // Unchanged still carries the ticket's current status, so the stored link catches up.
      // Nothing moved, so there is no history line and no notice.
      set_link_status(account, key, outcome.name, outcome.category);
      save_trackers();
      return;
    case MoveOutcome::Kind::Failed: {
      std::string text = request_error_text(client->account, outcome.error);
      log_line(fmt::format("trackers: could not move {} on run start: {}", key, text));
      emit_tracker_notice(fmt::format("Could not move **{}** in {}: {}. The run goes on", key,
                                      tracker_display_name(client->account.kind), text),
                          false, store_retry_job(MoveOnStartJob{owner}));
      return;
    }
  }
}

void post_plan_comment(const std::string& owner, const std::string& plan) {
  auto link = find_link(owner);
  if (!link) return;
  const std::string& key = link->first.key;
  // The job keeps the whole plan, not the shortened comment, so a retry builds its body from the
  // same input.
  auto fail = [&](const std::string& text) {
    emit_tracker_notice(fmt::format("Could not post the plan to **{}**: {}", key, text), false,
                        store_retry_job(PostPlanJob{owner, plan}));
  };
  auto client = tracker_client(link->first.account);
  if (!client) return fail(client.error());
  // The cut comes after the heading is added, so the heading counts too: its 29 characters push a
  // plan of 29,980 over the limit of 30,000.
  std::string body = truncate_chars(fmt::format("Plan approved in Harborkit:\n\n{}", plan), kMaxCommentChars);
  if (auto posted = post_comment(*client, key, body); !posted) {
    return fail(request_error_text(client->account, posted.error()));
  }
  // Reached only once the tracker has accepted the comment, so a failed post leaves no record of
  // one.
  record_comment_posted(owner, client->account.id, key, "Posted the approved plan as a comment");
  save_trackers();
  emit_tracker_notice(
      fmt::format("Posted the approved plan to **{}** in {}", key, tracker_display_name(client->account.kind)), true,
      std::nullopt);
}

// The comment goes first and the move second, with sync.error deciding whether the second step
// runs and which notice is sent. The result is filled on failure too, so the caller can see which
// step got through.
CommitSync sync_commit(const std::string& owner, const std::string& hash, const std::string& message, bool mv,
                       bool comment) {
  auto link = find_link(owner);
  if (!link) return CommitSync{"", "", false, false, "This card has no ticket"};
  const std::string key = link->first.key;
  // The status starts as the link's stored one and is replaced only when the move step answers, so
  // after a failure it may be older than the tracker's.
  CommitSync sync{key, link->first.status, false, false, std::nullopt};
  auto client = tracker_client(link->first.account);
  if (!client) {
    sync.error = client.error();
    emit_tracker_notice(fmt::format("Committed, but **{}** did not change: {}", key, client.error()), false,
                        store_retry_job(CommitJob{owner, hash, message, mv, comment}));
    return sync;
  }
  const std::string& account = client->account.id;
  const std::string name = tracker_display_name(client->account.kind);
  // Recorded before either request, so the commit stays in the ticket's history even when both the
  // comment and the move fail.
  record_link_event(account, key, "done", fmt::format("Commit {} linked", hash));
  if (comment) {
    std::string text = truncate_chars(fmt::format("Committed {} in Harborkit: {}", hash, trim(message)), kMaxCommentChars);
    if (auto posted = post_comment(*client, key, text); posted) {
      sync.commented = true;
      record_link_event(account, key, "info",
                     fmt::format("Harborkit commented: Committed {} \u00b7 {}", hash, commit_subject(message)));
    } else {
      sync.error = request_error_text(client->account, posted.error());
    }
  }
  // A failed comment also skips the move, so the job stored below still asks for both. If the
  // comment went through and only the move failed, that job has mv true and comment false, and the
  // ticket doesn't get the comment twice.
  if (mv && !sync.error) {
    MoveOutcome outcome = move_ticket(*client, key, MoveTarget{MoveTarget::By::Category, "review"}, std::nullopt);
    if (outcome.kind == MoveOutcome::Kind::Failed) {
      sync.error = request_error_text(client->account, outcome.error);
    } else {
      set_link_status(account, key, outcome.name, outcome.category);
      sync.status = outcome.name;
      // An Unchanged outcome is a success without a move: the status is refreshed, but moved stays
      // false and no history line is added.
      if (outcome.kind == MoveOutcome::Kind::Moved) {
        record_link_event(account, key, "run", fmt::format("Moved to {} after the commit", outcome.name));
        sync.moved = true;
      }
    }
  }
  // Saved ahead of the error check, so whatever was recorded before a failure is kept.
  save_trackers();
  if (!sync.error) {
    clear_account_error(account);
    std::string what;
    // The wording follows what happened, not what was asked: a move that came back Unchanged plus
    // a posted comment reads "has the commit in its comments".
    if (sync.moved && sync.commented) {
      what = fmt::format("moved to {} in {} \u00b7 comment added", sync.status, name);
    } else if (sync.moved) {
      what = fmt::format("moved to {} in {}", sync.status, name);
    } else if (sync.commented) {
      what = fmt::format("has the commit in its comments in {}", name);
    } else {
      what = fmt::format("is {} in {}", sync.status, name);
    }
    log_line(fmt::format("trackers: {} {} after commit {}", key, what, hash));
    emit_tracker_notice(fmt::format("**{}** {}", key, what), true, std::nullopt);
    return sync;
  }
  log_line(fmt::format("trackers: commit sync for {} failed: {}", key, *sync.error));
  // Only what did not happen is tried again.
  auto id = store_retry_job(CommitJob{owner, hash, message, mv && !sync.moved, comment && !sync.commented});
  emit_tracker_notice(fmt::format("Committed, but **{}** did not change in {}: {}", key, name, *sync.error), false, id);
  return sync;
}

std::expected<void, std::string> tracker_retry(std::uint64_t id) {
  // Taking the job removes it, so a second call with the same id gets the error. Success here
  // means only that the job ran; if it fails again, its own notice carries a new id.
  auto job = take_retry_job(id);
  if (!job) return std::unexpected("This was already retried");
  std::visit(
      [](const auto& j) {
        using J = std::decay_t<decltype(j)>;
        // The last branch takes each remaining job type, so a type added to the variant needs its
        // own branch unless it has the commit job's members.
        if constexpr (std::is_same_v<J, MoveOnStartJob>) {
          move_on_run_start(j.owner);
        } else if constexpr (std::is_same_v<J, PostPlanJob>) {
          post_plan_comment(j.owner, j.plan);
        } else {
          (void)sync_commit(j.owner, j.hash, j.message, j.mv, j.comment);
        }
      },
      *job);
  return {};
}

std::expected<TrackersView, std::string> tracker_comment(const std::string& account_id, const std::string& key,
                                                         const std::string& text,
                                                         const std::optional<std::string>& owner,
                                                         const std::optional<std::string>& what) {
  std::string_view trimmed = trim(text);
  // Text of nothing but whitespace is refused before a client is requested.
  if (trimmed.empty()) return std::unexpected("Write the comment first");
  auto client = tracker_client(account_id);
  if (!client) return std::unexpected(client.error());
  if (auto posted = post_comment(*client, key, truncate_chars(trimmed, kMaxCommentChars)); !posted) {
    return std::unexpected(request_error_text(client->account, posted.error()));
  }
  record_comment_posted(owner, account_id, key, what ? *what : std::string("You commented from Harborkit"));
  return save_trackers();
}

}  // namespace hk::trackers
