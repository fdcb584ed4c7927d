/*
 * Tests the calls that move a ticket or comment on it: the move when a run starts, the approved
 * plan, the commit sync and a direct comment. SyncWorld supplies a connected account, a linked
 * ticket and working answers; a test swaps in a failing answer where it needs one. Results are
 * read from the requests the emulator recorded, the emitted notices, the link and the ticket's
 * events. A failed move, plan or commit sync leaves a job in the shared state, and its id travels
 * in the notice to tracker_retry, which runs the job once.
 */
#include "trackers/ticket_sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "core/text.h"
#include "trackers/accounts.h"
#include "trackers/comments.h"
#include "trackers/notices.h"
#include "trackers/store_changes.h"
#include "trackers/ticket_hooks.h"
#include "trackers/tracker_world.h"

namespace hk::trackers {
namespace {

using hk::testing::TrackerWorld;

const std::string kJira = "jira:acme.atlassian.net";
const std::string kStatus = "/rest/api/3/issue/ALP-7?fields=status";
const std::string kTransitions = "/rest/api/3/issue/ALP-7/transitions";
const std::string kComments = "/rest/api/3/issue/ALP-7/comment";
const std::string kItem = "/acme/_apis/wit/workitems/42?api-version=7.1";

// In the format string {{ and }} stand for single braces, so just the two {} are filled in. The
// category is Jira's own key, such as "new" or "indeterminate", not the "open" or "active" that a
// link stores.
std::string status_body(const char* name, const char* category) {
  return fmt::format(R"({{"fields": {{"status": {{"name": "{}", "statusCategory": {{"key": "{}"}}}}}}}})", name,
                     category);
}

// A world with the Jira account connected and the owner "task-1" linked to ALP-7 in To Do.
struct SyncWorld : TrackerWorld {
  // EXPECT is used because gtest's ASSERT macros return from the function and do not compile in a
  // constructor. The two clears come last, so events and requests caused by connecting do not show
  // up in a test's counts.
  SyncWorld() {
    EXPECT_TRUE(tracker_connect("jira", "acme.atlassian.net", "dev@acme.test", "jira-token-1"));
    link("task-1", kJira, "ALP-7");
    emu.on("GET", kStatus, {200, status_body("To Do", "new")});
    emu.on("POST", kTransitions, {204, ""});
    emu.on("POST", kComments, {201, R"({"id": "9"})"});
    fake.clear();
    emu.clear_requests();
  }
  // Stores a fresh Link, replacing whatever the owner had, without asking the tracker. The status
  // pair matches the To Do answer scripted in the constructor.
  void link(const std::string& owner, const std::string& account, const std::string& key) {
    auto state = lock_trackers();
    Link l;
    l.account = account;
    l.key = key;
    l.status = "To Do";
    l.cat = "open";
    state->links.links[owner] = l;
  }
  // Gives the notices since the last fake.clear(). Reading does not consume them, so a test clears
  // before the step it checks next.
  std::vector<TrackerNotice> notices() {
    std::vector<TrackerNotice> out;
    for (const auto& e : fake.emitted()) {
      if (e.event != "trackers://notice") continue;
      EXPECT_EQ(e.label, "main");
      out.push_back(read_record<TrackerNotice>(e.payload).value());
    }
    return out;
  }
  Link link_of(const std::string& owner) { return lock_trackers()->links.links.at(owner); }
  // Events are kept per ticket, under account|key, not per owner. New ones go to the front, so
  // events()[0] is the latest. The [] lookup adds an empty list for an unknown ticket instead of
  // failing.
  std::vector<Event> events(const std::string& key = "ALP-7", const std::string& account = kJira) {
    return lock_trackers()->links.events[account + "|" + key];
  }
  std::size_t retries() { return lock_trackers()->retries.size(); }
};

TEST(TrackerNotices, KeepTheNewestFiftyJobsUnderIdsNeverReused) {
  SyncWorld w;
  EXPECT_EQ(write_tracker_notice({"**A-1** moved", true, std::nullopt}), R"({"text":"**A-1** moved","ok":true,"retry":null})");
  EXPECT_EQ(write_tracker_notice({"x", false, 7}), R"({"text":"x","ok":false,"retry":7})");
  // Ids count up from 1. The 51st job pushes out the oldest, job 1, leaving 2 to 51.
  for (int i = 1; i <= 51; ++i) EXPECT_EQ(store_retry_job(MoveOnStartJob{"gone"}), static_cast<std::uint64_t>(i));
  {
    auto state = lock_trackers();
    ASSERT_EQ(state->retries.size(), 50u);
    EXPECT_EQ(state->retries.begin()->first, 2u);
    EXPECT_EQ(state->retries.rbegin()->first, 51u);
  }
  // A dropped job and a used one get the same answer, since in both cases the id is no longer
  // stored.
  EXPECT_EQ(tracker_retry(1).error(), "This was already retried");
  EXPECT_TRUE(tracker_retry(2));  // the owner has no link: nothing is reported
  EXPECT_EQ(tracker_retry(2).error(), "This was already retried");
  EXPECT_TRUE(w.notices().empty());
}

TEST(MoveOnRunStart, MovesAnOpenTicketAndReportsIt) {
  SyncWorld w;
  move_on_run_start("task-1");
  auto notices = w.notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].text, "**ALP-7** moved to In progress in Jira");
  EXPECT_TRUE(notices[0].ok);
  EXPECT_EQ(notices[0].retry, std::nullopt);
  EXPECT_EQ(w.link_of("task-1").status, "In progress");
  EXPECT_EQ(w.link_of("task-1").cat, "active");
  ASSERT_FALSE(w.events().empty());
  EXPECT_EQ(w.events()[0].k, "run");
  EXPECT_EQ(w.events()[0].h, "Moved to In progress when the run started");
  EXPECT_NE(w.links_json().find("In progress"), std::string::npos);

  // A ticket already under way is left alone; its status is only copied.
  w.fake.clear();
  w.emu.on("GET", kStatus, {200, status_body("Code Review", "indeterminate")});
  move_on_run_start("task-1");
  EXPECT_TRUE(w.notices().empty());
  EXPECT_EQ(w.link_of("task-1").status, "Code Review");
  EXPECT_EQ(w.events().size(), 1u);
  EXPECT_EQ(w.emu.requests_to(kTransitions).size(), 2u);  // only the first move's list and post
}

TEST(MoveOnRunStart, AFailureKeepsAJobThatARetryRunsOnceTheTrackerAnswers) {
  SyncWorld w;
  w.emu.on("POST", kTransitions, {500, R"({"errorMessages": ["Jira is down"]})"});
  move_on_run_start("task-1");
  auto failed = w.notices();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_FALSE(failed[0].ok);
  ASSERT_TRUE(failed[0].retry);
  EXPECT_TRUE(failed[0].text.starts_with("Could not move **ALP-7** in Jira: ")) << failed[0].text;
  EXPECT_TRUE(failed[0].text.ends_with(". The run goes on")) << failed[0].text;
  EXPECT_EQ(w.link_of("task-1").status, "To Do");

  w.emu.on("POST", kTransitions, {204, ""});
  w.fake.clear();
  ASSERT_TRUE(tracker_retry(*failed[0].retry));
  auto retried = w.notices();
  ASSERT_EQ(retried.size(), 1u);
  EXPECT_EQ(retried[0].text, "**ALP-7** moved to In progress in Jira");
  EXPECT_EQ(tracker_retry(*failed[0].retry).error(), "This was already retried");

  // The account went away between the run's start and the job.
  ASSERT_TRUE(tracker_disconnect(kJira));
  w.fake.clear();
  // The link outlives its account. The notice leaves out "in Jira", and a job is still kept so
  // that the move can be tried again later.
  move_on_run_start("task-1");
  auto gone = w.notices();
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].text, "Could not move **ALP-7**: This tracker is not connected. Connect it in Settings \u203a Trackers");
  EXPECT_TRUE(gone[0].retry);
}

TEST(MoveOnRunStart, TheRunStartHookFindsTheSessionKeyAndHonoursTheStartRule) {
  SyncWorld w;
  w.link("session:claude:abc-def", kJira, "ALP-7");
  {
    auto state = lock_trackers();
    state->links.links.erase("task-1");
  }
  // task-2 has no link of its own, so the lookup falls back to the session key, with the id in
  // lower case: ABC-DEF finds session:claude:abc-def.
  EXPECT_EQ(find_link_owner("task-2", "claude", std::string("ABC-DEF")), "session:claude:abc-def");
  {
    auto state = lock_trackers();
    state->file.rules.start = false;
  }
  move_ticket_on_run_start("task-2", "claude", std::string("ABC-DEF"));
  {
    auto state = lock_trackers();
    state->file.rules.start = true;
  }
  move_ticket_on_run_start("task-2", "claude", std::string("ABC-DEF"));
  // The hook hands the move to background work, hence the polling. Twenty seconds is only a
  // ceiling for a slow machine; the loop ends at the first notice.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (w.notices().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Give a job of the switched-off rule, had one been started, the time to report too.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto notices = w.notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].text, "**ALP-7** moved to In progress in Jira");
  EXPECT_EQ(w.emu.requests_to(kTransitions).size(), 2u);  // one list, one post
}

TEST(PostPlan, PostsOnceMarksTheLinkAndCutsALongPlan) {
  SyncWorld w;
  post_plan_comment("task-1", "- step one\n- step two");
  auto sent = w.emu.requests_to(kComments);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body,
            to_compact(Json{{"body", markdown_to_adf("Plan approved in Harborkit:\n\n- step one\n- step two")}}));
  auto notices = w.notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].text, "Posted the approved plan to **ALP-7** in Jira");
  EXPECT_TRUE(notices[0].ok);
  EXPECT_TRUE(w.link_of("task-1").posted);
  EXPECT_EQ(w.events()[0].k, "info");
  EXPECT_EQ(w.events()[0].h, "Posted the approved plan as a comment");

  // A job that holds an empty plan (the approval never starts one) posts the heading line alone.
  w.emu.clear_requests();
  // The link is already marked as posted, and the call still posts: the mark does not block a
  // further comment.
  post_plan_comment("task-1", "");
  EXPECT_EQ(w.emu.requests_to(kComments).at(0).body,
            R"({"body":{"type":"doc","version":1,"content":[{"type":"paragraph","content":[)"
            R"({"type":"text","text":"Plan approved in Harborkit:"}]}]}})");

  std::string long_plan(40000, 'p');
  w.emu.clear_requests();
  post_plan_comment("task-1", long_plan);
  Json body = parse_json(w.emu.requests_to(kComments).at(0).body).value();
  // The heading line, then the plan as one paragraph cut to 30,000 characters in all.
  std::string posted = body["body"]["content"][1]["content"][0]["text"];
  // The heading's 27 characters and two line breaks take 29 of the 30,000, leaving 29,971 for the
  // plan: 29,970 letters and the ellipsis. Characters are counted, not bytes, because the ellipsis
  // is one character but three bytes in UTF-8.
  EXPECT_EQ(count_chars(posted), 30000u - 29u);
  EXPECT_TRUE(posted.ends_with("\u2026"));

  w.fake.clear();
  w.emu.on("POST", kComments, {401, ""});
  post_plan_comment("task-1", "plan");
  auto failed = w.notices();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].text, "Could not post the plan to **ALP-7**: Token expired or revoked, reconnect in Settings");
  ASSERT_TRUE(failed[0].retry);
  w.emu.on("POST", kComments, {201, "{}"});
  w.fake.clear();
  // The kept job holds the plan text too, as tracker_retry gets nothing but an id.
  ASSERT_TRUE(tracker_retry(*failed[0].retry));
  EXPECT_EQ(w.notices().at(0).text, "Posted the approved plan to **ALP-7** in Jira");
}

TEST(CommitSync, EachOutcomeGivesItsAnswerNoticeAndRetryJob) {
  struct Case {
    const char* name;
    bool mv, comment;
    int comment_status, transition_status;
    // In order: key, status, moved, commented, error. The status is the one the ticket ends up
    // with, so a failed move leaves To Do.
    CommitSync answer;
    std::string notice;
    std::optional<std::pair<bool, bool>> retried;  // the kept job's mv and comment
  };
  // The comment goes out before the move. If it is refused, the move is not tried and the job
  // keeps both parts, {true, true}. If only the move is refused, the comment already stands, so
  // the job is {true, false} and a retry does not comment twice.
  const Case cases[] = {
      {"nothing asked", false, false, 201, 204, {"ALP-7", "To Do", false, false, std::nullopt},
       "**ALP-7** is To Do in Jira", std::nullopt},
      {"both", true, true, 201, 204, {"ALP-7", "Code Review", true, true, std::nullopt},
       "**ALP-7** moved to Code Review in Jira \u00b7 comment added", std::nullopt},
      {"move only", true, false, 201, 204, {"ALP-7", "Code Review", true, false, std::nullopt},
       "**ALP-7** moved to Code Review in Jira", std::nullopt},
      {"comment only", false, true, 201, 204, {"ALP-7", "To Do", false, true, std::nullopt},
       "**ALP-7** has the commit in its comments in Jira", std::nullopt},
      {"comment refused", true, true, 403, 204,
       {"ALP-7", "To Do", false, false, std::string("Jira refused this: nope")},
       "Committed, but **ALP-7** did not change in Jira: Jira refused this: nope", std::pair{true, true}},
      {"move refused", true, true, 201, 403,
       {"ALP-7", "To Do", false, true, std::string("Jira refused this: nope")},
       "Committed, but **ALP-7** did not change in Jira: Jira refused this: nope", std::pair{true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyncWorld w;
    w.emu.on("POST", kComments, {c.comment_status, R"({"errorMessages": ["nope"]})"});
    w.emu.on("POST", kTransitions, {c.transition_status, R"({"errorMessages": ["nope"]})"});
    // The outer blanks and the final newline are trimmed from the message, while the inner \r\n
    // stays in the comment. The event checked further down shows just the first line, without the
    // \r.
    CommitSync got = sync_commit("task-1", "abc123", "  Fix the thing\r\nmore detail\n", c.mv, c.comment);
    EXPECT_EQ(to_compact(write_record(got)), to_compact(write_record(c.answer)));
    auto notices = w.notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, c.notice);
    EXPECT_EQ(notices[0].ok, !c.retried);
    auto events = w.events();
    ASSERT_FALSE(events.empty());
    // The oldest event sits at the back: the commit is linked before the comment and the move are
    // tried, so it is recorded even when they fail.
    EXPECT_EQ(events.back().h, "Commit abc123 linked");
    if (c.answer.commented) {
      EXPECT_EQ(w.emu.requests_to(kComments).at(0).body,
                to_compact(Json{{"body", markdown_to_adf("Committed abc123 in Harborkit: Fix the thing\r\nmore detail")}}));
      bool found = false;
      for (const auto& e : events) found = found || e.h == "Harborkit commented: Committed abc123 \u00b7 Fix the thing";
      EXPECT_TRUE(found);
    }
    if (c.answer.moved) {
      EXPECT_EQ(events.front().h, "Moved to Code Review after the commit");
    }
    if (c.name == std::string("comment refused")) {
      EXPECT_TRUE(w.emu.requests_to(kTransitions).empty());
    }
    if (!c.retried) {
      EXPECT_EQ(notices[0].retry, std::nullopt);
      continue;
    }
    ASSERT_TRUE(notices[0].retry);
    // job refers into the retries map, so the guard must stay alive until the checks are done. It
    // is declared after w and is therefore destroyed first.
    auto state = lock_trackers();
    const auto& job = std::get<CommitJob>(state->retries.at(*notices[0].retry));
    EXPECT_EQ(job.mv, c.retried->first);
    EXPECT_EQ(job.comment, c.retried->second);
  }
}

TEST(CommitSync, WithoutALinkOrAClientAndARetryThatSucceeds) {
  SyncWorld w;
  // An owner without a link is not a failure to repeat: the error is in the answer alone, with no
  // notice and no job.
  CommitSync none = sync_commit("nobody", "h", "m", true, true);
  EXPECT_EQ(to_compact(write_record(none)),
            R"({"key":"","status":"","moved":false,"commented":false,"error":"This card has no ticket"})");
  EXPECT_TRUE(w.notices().empty());
  EXPECT_EQ(w.retries(), 0u);

  w.emu.on("POST", kTransitions, {500, ""});
  CommitSync failed = sync_commit("task-1", "abc", "msg", true, false);
  ASSERT_TRUE(failed.error);
  auto notice = w.notices().at(0);
  w.emu.on("POST", kTransitions, {204, ""});
  w.fake.clear();
  ASSERT_TRUE(tracker_retry(*notice.retry));
  EXPECT_EQ(w.notices().at(0).text, "**ALP-7** moved to Code Review in Jira");
  EXPECT_EQ(w.link_of("task-1").status, "Code Review");

  ASSERT_TRUE(tracker_disconnect(kJira));
  w.fake.clear();
  CommitSync gone = sync_commit("task-1", "abc", "msg", true, true);
  EXPECT_EQ(gone.error, "This tracker is not connected. Connect it in Settings \u203a Trackers");
  EXPECT_EQ(w.notices().at(0).text,
            "Committed, but **ALP-7** did not change: This tracker is not connected. Connect it in Settings \u203a Trackers");
}

TEST(TrackerComment, PostsTheTrimmedCutTextAndRecordsIt) {
  SyncWorld w;
  // Text of blanks alone is refused before any request goes out.
  EXPECT_EQ(tracker_comment(kJira, "ALP-7", " \n\t ", std::nullopt, std::nullopt).error(), "Write the comment first");
  EXPECT_TRUE(w.emu.requests().empty());

  // card-9 is linked to another ticket, ALP-99, which shows that the posted mark follows the owner
  // passed in. task-1 is linked to ALP-7 itself and stays unmarked.
  w.link("card-9", kJira, "ALP-99");
  ASSERT_TRUE(tracker_comment(kJira, "ALP-7", "  hello  ", std::string("card-9"), std::nullopt));
  EXPECT_EQ(w.emu.requests_to(kComments).at(0).body, to_compact(Json{{"body", markdown_to_adf("hello")}}));
  EXPECT_TRUE(w.link_of("card-9").posted);
  EXPECT_FALSE(w.link_of("task-1").posted);
  EXPECT_EQ(w.events()[0].h, "You commented from Harborkit");
  EXPECT_EQ(w.events()[0].k, "info");
  ASSERT_TRUE(tracker_comment(kJira, "ALP-7", "x", std::nullopt, std::string("Asked for review")));
  EXPECT_EQ(w.events()[0].h, "Asked for review");

  // The limit from both sides: 30,000 characters pass whole, while 30,001 become 29,999 plus the
  // ellipsis, 30,000 again.
  for (std::size_t n : {30000u, 30001u}) {
    SCOPED_TRACE(n);
    w.emu.clear_requests();
    ASSERT_TRUE(tracker_comment(kJira, "ALP-7", std::string(n, 'c'), std::nullopt, std::nullopt));
    Json body = parse_json(w.emu.requests_to(kComments).at(0).body).value();
    std::string posted = body["body"]["content"][0]["content"][0]["text"];
    EXPECT_EQ(posted, n == 30000 ? std::string(n, 'c') : std::string(29999, 'c') + "\u2026");
  }

  // A refused token is reported twice: to the caller and under the account in account_errors,
  // where it outlives the call.
  w.emu.on("POST", kComments, {401, ""});
  EXPECT_EQ(tracker_comment(kJira, "ALP-7", "x", std::nullopt, std::nullopt).error(),
            "Token expired or revoked, reconnect in Settings");
  EXPECT_NE(w.trackers_json().find("\"id\""), std::string::npos);
  EXPECT_EQ(lock_trackers()->account_errors[kJira], "Token expired or revoked, reconnect in Settings");
}

}  // namespace
}  // namespace hk::trackers
