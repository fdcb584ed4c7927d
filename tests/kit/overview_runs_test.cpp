/*
 * Runs the writing of project overviews, and the setup checklists that follow them, against fake
 * agent programs in a private home. RunHome puts the fakes on the login PATH and hands them their
 * answers through the environment; the fakes leave their arguments and input as files, which the
 * tests read back to see who was started and with what. The first tests call the blocking
 * functions directly, while the scheduling tests go through tasks and the queue, whose work goes
 * on after the call returns, so they poll until the saved record and the run registry have
 * settled. The tests share process-wide state (host, environment, installed deps, run registry),
 * so a test that changes it by hand has to put it back.
 */
#include "kit/overview_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "core/process.h"
#include "core/runtime.h"
#include "core/text.h"
#include "kit/overview_agents.h"
#include "kit/overview_answer.h"
#include "kit/overview_prompts.h"
#include "platform/testing/fake_host.h"
#include "support/fake_programs.h"

namespace hk::kit {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_argv;
using testing::read_text;
using testing::TempHome;
using testing::write_text;

// One answer that exercises several parsing rules. The line before the first heading is dropped,
// "## Run" stays inside the setup text because a single # is what starts a section, and the second
// skill has no front matter.
const std::string kAnswer =
    "Here you go.\n# Overview\nA shop.\n# Setup\n## Run\nnpm start\n# Checklist\n"
    "CHECK node ;; Node 20 ;; node --version ;; nvm install 20 ;; required\n"
    "CHECK deps ;; Dependencies ;; test -d node_modules ;; npm ci ;; optional\n# Skills\n"
    "<<<SKILL run-dev\n---\nname: run-dev\ndescription: Start it\n---\nrun\n>>>\n<<<SKILL deploy\nShip it\n>>>\n";

// The recording host that also notes, at each event, the most generations of the watched
// folders active at once.
struct CountingHost : testing::FakeHost {
  // Read without a lock from whichever thread emits, so it has to be filled before a run is
  // started.
  std::vector<std::string> watched;
  // Atomic because events can come from several threads at once; it holds the highest count seen
  // so far.
  std::atomic<int> most_active{0};
  // Counts before forwarding to FakeHost, which still records the event, so emitted() works as
  // with the plain fake.
  void emit_all(const std::string& event, const Json& payload) override {
    int active = 0;
    for (const auto& f : watched) active += overview_run_active(f) ? 1 : 0;
    int seen = most_active.load();
    // A failed exchange reloads seen with the stored value, so the loop ends as soon as another
    // thread has stored a count at least as high. With 0 stored and one active run, the first
    // successful exchange stores 1.
    while (active > seen && !most_active.compare_exchange_weak(seen, active)) {
    }
    FakeHost::emit_all(event, payload);
  }
};

// A home with the fake agents on the login PATH (each can be left out), a project folder
// with a skill named deploy, and the recording host.
struct RunHome {
  // Declared first because rec and project are built from its root, and so destroyed last, after
  // the members that use the home.
  TempHome t;
  fs::path rec = t.root() / "rec";
  fs::path project = t.root() / "proj";
  CountingHost fake;

  using Agents = std::vector<std::pair<std::string, std::string>>;
  // The default links both agents. A test passes a shorter list to make one of them missing, or
  // Agents{} to have none at all.
  explicit RunHome(Agents agents = {{"claude", "claude"}, {"codex", "codex"}}) {
    // Prompts are written to a child's stdin; if the child exits without reading, the write would
    // raise SIGPIPE and end the whole test process.
    ignore_sigpipe();
    fs::path bin = testing::link_fakes(t, "bin", agents);
    fs::create_directories(rec);
    write_text(project / ".claude/skills/deploy/SKILL.md", "---\nname: deploy\n---\n");
    t.set_env("HK_FAKE_DIR", rec.string());
    t.set_env("HK_FAKE_ANSWER", kAnswer);
    // The deps are process-wide, so a fake mode left by an earlier test is cleared here.
    install_overview_deps({});
    // The folder with the fakes comes first, so they are found before programs of the same name in
    // the system folders.
    testing::set_login_path(bin.string() + ":/usr/bin:/bin");
    // The host is a plain pointer to a member of this object, which is why the destructor has to
    // unset it.
    set_host(&fake);
  }
  // A run's last steps (its follow-up checklist, its events) may still be on a pool thread when
  // the test ends; let them finish before the host and the home go away.
  ~RunHome() {
    drain_blocking_pool(std::chrono::seconds(30));
    set_host(nullptr);
  }
  // A started fake leaves one .argv file, so the size of this list is the number of runs, and an
  // empty list shows that the agent was not started.
  std::vector<fs::path> recorded(const std::string& agent) { return testing::files_like(rec, agent + "-", ".argv"); }
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& e : fake.emitted()) out.push_back(e.event + " " + e.payload.get<std::string>());
    return out;
  }
};

TEST(OverviewGeneration, ClaudeAnswerBecomesTheRecord) {
  RunHome h;
  auto saved = write_overview_blocking("claude", h.project.string(), h.t.home(), {});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->agent, "claude");
  EXPECT_EQ(saved->overview, "A shop.");
  EXPECT_EQ(saved->setup, "## Run\nnpm start");
  EXPECT_EQ(saved->head, "");
  ASSERT_EQ(saved->ideas->size(), 1u);  // deploy is already a skill of the project
  EXPECT_EQ(saved->ideas->at(0).name, "run-dev");
  // Both CHECK lines of kAnswer are kept. They are not judged yet: that is the checklist run's
  // work, so checked is still unset.
  ASSERT_EQ(saved->checks->size(), 2u);
  EXPECT_FALSE(saved->checked);
  auto argv = read_argv(h.recorded("claude").at(0));
  // The whole argument list is pinned, because it limits the agent to reading tools. The prompt is
  // not among the arguments; it goes through stdin, as the next lines confirm.
  EXPECT_EQ(argv, (std::vector<std::string>{"-p", "--model", "sonnet", "--output-format", "text", "--tools",
                                            "Read,Glob,Grep", "--no-session-persistence", "--allowedTools",
                                            "Read,Glob,Grep"}));
  auto stdin_files = testing::files_like(h.rec, "claude-", ".stdin");
  ASSERT_EQ(stdin_files.size(), 1u);
  EXPECT_EQ(read_text(stdin_files[0]), overview_prompt());
  EXPECT_TRUE(h.recorded("codex").empty());
}

TEST(OverviewGeneration, FallbackOnlyWhenTheProgramIsNotFound) {
  {
    SCOPED_TRACE("claude missing: codex answers");
    RunHome h(RunHome::Agents{{"codex", "codex"}});
    // The caller asks for claude, but the record names the agent that really answered.
    auto saved = write_overview_blocking("claude", h.project.string(), h.t.home(), {});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->agent, "codex");
  }
  {
    SCOPED_TRACE("codex asked first");
    RunHome h;
    auto saved = write_overview_blocking("codex", h.project.string(), h.t.home(), {});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->agent, "codex");
    EXPECT_TRUE(h.recorded("claude").empty());
  }
  {
    SCOPED_TRACE("neither installed: the first one's error");
    RunHome h(RunHome::Agents{});
    // Both agents are missing and one error comes back. For "Codex" with a capital C it names
    // claude.
    EXPECT_EQ(write_overview_blocking("Codex", h.project.string(), h.t.home(), {}).error(), "claude was not found");
  }
  {
    SCOPED_TRACE("claude fails: codex is not asked");
    RunHome h;
    // The program is found but exits with an error. Falling back here would spend a second agent
    // on the same request, so the error is returned as it is.
    h.t.set_env("HK_FAKE_MODE", "fail");
    // An empty agent name starts with claude.
    EXPECT_EQ(write_overview_blocking("", h.project.string(), h.t.home(), {}).error(), "claude failed: Error: quota");
    EXPECT_TRUE(h.recorded("codex").empty());
  }
  {
    SCOPED_TRACE("empty overview");
    RunHome h;
    // Both headings are there and the setup has text, yet a blank overview section is enough to
    // refuse the answer.
    h.t.set_env("HK_FAKE_ANSWER", "# Overview\n\n# Setup\nrun");
    EXPECT_EQ(write_overview_blocking("claude", h.project.string(), h.t.home(), {}).error(), "claude gave an empty answer");
  }
}

TEST(OverviewGeneration, ClaudeOverItsLimitIsStopped) {
  RunHome h;
  h.t.set_env("HK_FAKE_MODE", "sleep");
  // A copy of the real request with a shorter limit, so the timeout shows in half a second instead
  // of 300 s. ask_agent is called directly because write_overview_blocking has no parameter for a
  // limit.
  AgentAsk quick = overview_ask();
  quick.limit = 500ms;
  auto answer = ask_agent("claude", h.project, overview_prompt(), h.t.home(), quick);
  EXPECT_EQ(answer.error(), "claude took too long");
  // The shortened copy says nothing about the limits in real use, so those are pinned separately.
  EXPECT_EQ(overview_ask().limit, 300s);
  EXPECT_EQ(checklist_ask().limit, 240s);
}

TEST(OverviewGeneration, FakeModes) {
  RunHome h;
  const OverviewDeps faked{"1"};
  // Ideas named like a skill the project already has are dropped. With check present before the
  // run, run-dev is the one idea expected to remain.
  write_text(h.project / ".claude/skills/check/SKILL.md", "x");
  auto saved = write_overview_blocking("codex", h.project.string(), h.t.home(), faked);
  ASSERT_TRUE(saved) << saved.error();
  // The record carries the name that was asked for, even though no agent ran and the text speaks
  // of Claude.
  EXPECT_EQ(saved->agent, "codex");
  EXPECT_EQ(saved->overview, "A fake guide, shown because HARBORKIT_FAKE_OVERVIEW is set. Claude did not read this folder.");
  EXPECT_EQ(saved->setup, "## Run\n```sh\nnpm run dev\n```");
  ASSERT_EQ(saved->checks->size(), 3u);
  EXPECT_TRUE(saved->checks->at(2).optional);
  ASSERT_EQ(saved->ideas->size(), 1u);
  EXPECT_EQ(saved->ideas->at(0).name, "run-dev");
  EXPECT_TRUE(saved->ideas->at(0).text.ends_with("how to stop it\n"));
  auto judged = run_checklist_blocking("claude", h.project.string(), h.t.home(), *saved->checks, faked);
  ASSERT_TRUE(judged) << judged.error();
  // Joining the three states checks them in one comparison: "ok", "missing", "ok".
  EXPECT_EQ(judged->at(0).state + judged->at(1).state + judged->at(2).state, "okmissingok");
  EXPECT_EQ(judged->at(1).note, "not found, faked");
  EXPECT_TRUE(h.recorded("claude").empty());
  EXPECT_TRUE(h.recorded("codex").empty());

  // The faked failure names claude even when codex was asked.
  EXPECT_EQ(write_overview_blocking("codex", h.project.string(), h.t.home(), OverviewDeps{"broken"}).error(),
            "claude failed: faked by HARBORKIT_FAKE_OVERVIEW=broken");
  // "true" is not one of the fake modes, so the fake claude program is really started. The count
  // of 1 below holds because the faked calls before it started nothing.
  EXPECT_TRUE(write_overview_blocking("claude", h.project.string(), h.t.home(), OverviewDeps{"true"}));
  EXPECT_EQ(h.recorded("claude").size(), 1u);
}

TEST(OverviewGeneration, TheInstalledFakeModeReachesTheRuns) {
  RunHome h;
  // make_overview_task takes no deps, so the mode can reach it only through the installed ones.
  install_overview_deps(OverviewDeps{"broken"});
  auto view = make_overview_task(h.project.string(), "claude");
  // Reset before the assertions: a failing ASSERT returns from the test at once and would leave
  // "broken" installed for later ones.
  install_overview_deps({});
  // A run that fails still gives a view; the failure is in its error field, not in the returned
  // result.
  ASSERT_TRUE(view);
  EXPECT_EQ(view->error, "claude failed: faked by HARBORKIT_FAKE_OVERVIEW=broken");
  EXPECT_TRUE(h.recorded("claude").empty());
}

TEST(OverviewGeneration, PromptsSpeakOfLinux) {
  const std::string& prompt = overview_prompt();
  EXPECT_TRUE(prompt.starts_with("You are writing onboarding docs for the project in the current directory, for a "
                                 "developer on Linux who has never seen it.\n"));
  EXPECT_NE(prompt.find("the Linux install command (apt, nvm, rustup...)."), std::string::npos);
  // The example lines in the prompt have the form that read_overview_answer reads, so changing one
  // means changing the other.
  EXPECT_NE(prompt.find("\nCHECK node ;; Node 20 or newer ;; node --version ;; nvm install 20 ;; required\n"),
            std::string::npos);
  EXPECT_NE(prompt.find("\n<<<SKILL run-dev\n---\nname: run-dev\n"), std::string::npos);
  EXPECT_EQ(prompt.find("macOS"), std::string::npos);
  EXPECT_EQ(prompt.find("Homebrew"), std::string::npos);
  EXPECT_FALSE(prompt.ends_with("\n"));
  // The canned guide goes through the same parser as a real answer and has to give the three
  // checks that the FakeModes test counts on.
  EXPECT_EQ(read_overview_answer(fake_overview_answer()).checks.size(), 3u);
}

TEST(SetupChecklist, ResultLinesAndPrompt) {
  // node starts with a state and note from an earlier check, to show that new results replace
  // them; deps has no test command, which the prompt has to put into words.
  std::vector<Check> items{{"node", "Node 20", "node --version", "nvm install 20", "ok", "old", false},
                           {"deps", "Deps", "", "npm ci", "", "", true},
                           {"db", "Database", "psql --version", "", "", "", false}};
  bool any = false;
  // Ids and states are matched without regard to case, and a list dash or backquotes around a line
  // do no harm. "fine" is not a known state, so db stays blank, and ghost is ignored because no
  // item has that id.
  auto judged = read_check_results("RESULT NODE ;; OK ;; v20\n- `RESULT deps ;; Warn ;; " + std::string(200, 'n') +
                                       "`\nRESULT db ;; fine ;; ?\nRESULT ghost ;; ok\nRESULT node ;; missing\n",
                                   items, any);
  EXPECT_TRUE(any);
  // node is answered twice and the later line wins. That line has no note, so "v20" from the first
  // one is gone too.
  EXPECT_EQ(judged[0].state, "missing");
  EXPECT_EQ(judged[0].note, "");
  EXPECT_EQ(judged[1].state, "warn");
  // The note was 200 characters long and is cut to 160.
  EXPECT_EQ(judged[1].note.size(), 160u);
  EXPECT_EQ(judged[2].state, "");
  // A RESULT line without a state does not count. any was true from the call before, so this also
  // shows that it is overwritten, not merely set on success.
  read_check_results("nothing useful\nRESULT node", items, any);
  EXPECT_FALSE(any);

  std::string prompt = checklist_prompt(items);
  EXPECT_TRUE(prompt.starts_with("Check whether this Linux computer has everything"));
  EXPECT_NE(prompt.find("\nnode ;; Node 20 ;; node --version ;; required\ndeps ;; Deps ;; none given ;; optional\n"),
            std::string::npos);
  // Fix commands stay out of the prompt, since the agent is asked to check and not to install.
  EXPECT_EQ(prompt.find("nvm install"), std::string::npos);
  EXPECT_FALSE(prompt.ends_with("\n"));
}

TEST(SetupChecklist, ReadOnlyProbesAndCodexFirst) {
  RunHome h;
  h.t.set_env("HK_FAKE_CHECK_ANSWER", "RESULT node ;; ok ;; v20");
  std::vector<Check> items{{"node", "Node 20", "node --version", "", "", "", false}};
  auto judged = run_checklist_blocking("claude", h.project.string(), h.t.home(), items, {});
  ASSERT_TRUE(judged) << judged.error();
  auto argv = read_argv(h.recorded("claude").at(0));
  // Asserted before the indexing below, which would otherwise read past the end of a shorter list.
  ASSERT_EQ(argv.size(), 10u);
  EXPECT_EQ(argv[2], "haiku");
  EXPECT_EQ(argv[6], "Bash,Read,Glob,Grep");
  // Bash may run only the read-only probes, never any command.
  const std::string& allowed = argv[9];
  EXPECT_TRUE(allowed.starts_with("Read,Glob,Grep,Bash(which:*),Bash(command -v:*),Bash(test:*),Bash(ls:*),"));
  // The item's own test command is allowed in its exact form, without the ":*" that would admit
  // further arguments.
  EXPECT_NE(allowed.find("Bash(node --version)"), std::string::npos);
  // A bare "Bash" entry would permit any command, so the list is split and compared entry by
  // entry; a search for the word would also hit the allowed Bash(...) forms.
  for (std::string_view part : split(allowed, ',')) EXPECT_NE(part, "Bash");

  // An answer without one usable RESULT line is an error. As with overviews, it does not lead to
  // the other agent: the claude count stays at 1 from the first run.
  h.t.set_env("HK_FAKE_CHECK_ANSWER", "no results here");
  EXPECT_EQ(run_checklist_blocking("codex", h.project.string(), h.t.home(), items, {}).error(), "codex gave no check results");
  EXPECT_EQ(h.recorded("claude").size(), 1u);
}

TEST(OverviewScheduling, MakeOverviewRecordsAndChecks) {
  RunHome h;
  // The whole environment is set before the first run starts a thread that reads it; the
  // fake's mode changes through its file.
  fs::path mode = h.rec / "mode";
  h.t.set_env("HK_FAKE_CHECK_ANSWER", "RESULT node ;; ok ;; v20\nRESULT deps ;; missing ;; none");
  h.t.set_env("HK_FAKE_MODE_FILE", mode.string());
  std::string p = h.project.string();
  // A missing folder is refused before a run begins, so here the result itself is an error and no
  // event is sent.
  EXPECT_EQ(make_overview_task(p + "/gone", "claude").error(), "This folder no longer exists");
  EXPECT_TRUE(h.events().empty());

  // Two failures without an analysis count. A tries file that cannot be read is set aside
  // before the first count is written over it.
  write_text(overview_tries_path(), "{\"" + p + "\": {\"error\": 1}}");
  write_text(mode, "fail");
  ASSERT_TRUE(make_overview_task(p, "claude"));
  auto aside = testing::files_like(overview_tries_path().parent_path(), "overview-tries.json.broken-", "");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_text(aside[0]), "{\"" + p + "\": {\"error\": 1}}");
  auto view = make_overview_task(p, "claude");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->error, "claude failed: Error: quota");
  // The unreadable file counts as no tries, so two failures give 2.
  EXPECT_EQ(view->tries, 2u);
  // Two runs, each telling the host at its start and at its end, make four events.
  EXPECT_EQ(h.events(), std::vector<std::string>(4, "overview://changed " + p));

  write_text(mode, "answer");
  view = make_overview_task(p, "claude");
  ASSERT_TRUE(view);
  ASSERT_TRUE(view->saved);
  // Success clears the error and takes the folder's entry out of the tries file.
  EXPECT_EQ(view->tries, 0u);
  EXPECT_FALSE(view->error);
  EXPECT_FALSE(read_overview_tries(overview_tries_path()).contains(p));
  // The checklist run follows on its own and saves its states.
  ASSERT_TRUE(testing::eventually([&] {
    // The states are saved before the run gives up its key, so waiting for checked alone could let
    // the next step start while the checklist run is still active.
    auto saved = saved_overview_of(p);
    return saved && saved->checked && !overview_run_active(check_key(p));
  }));
  auto saved = *saved_overview_of(p);
  EXPECT_EQ(saved.checks->at(0).state, "ok");
  EXPECT_EQ(saved.checks->at(1).state, "missing");
  EXPECT_EQ(saved.checks->at(1).note, "none");

  // A later failure keeps the analysis and records no try.
  write_text(mode, "fail");
  view = make_overview_task(p, "claude");
  EXPECT_TRUE(view->saved);
  EXPECT_EQ(view->error, "claude failed: Error: quota");
  EXPECT_EQ(view->tries, 0u);
  EXPECT_FALSE(read_overview_tries(overview_tries_path()).contains(p));
}

TEST(OverviewScheduling, QueuedFolderWithoutAnyAgentRecordsNoTry) {
  RunHome h(RunHome::Agents{});
  std::string p = h.project.string();
  // Returns the folders it accepted, not their results; the work itself happens in the background.
  ASSERT_EQ(ensure_overviews({p}), std::vector<std::string>{p});
  // Waits for the error as well as for an idle queue, so the views below are read after the
  // failure was noted.
  ASSERT_TRUE(testing::eventually([&] { return overview_queue_idle() && overview_error(p).has_value(); }));
  EXPECT_EQ(load_overview_view(p).error, "claude was not found");
  EXPECT_EQ(load_overview_view(p).tries, 0u);
  EXPECT_FALSE(fs::exists(overview_tries_path()));
  // So the folder is queued again, and analysed once an agent is there.
  testing::link_fakes(h.t, "home/.local/bin", {{"claude", "claude"}});
  h.t.set_env("HK_FAKE_CHECK_ANSWER", "RESULT node ;; ok ;; v20");
  // Accepted again because no try was recorded; a counted failure would have kept the folder out
  // of the queue.
  ASSERT_EQ(ensure_overviews({p}), std::vector<std::string>{p});
  // The analysis is followed by its checklist run; wait for both.
  ASSERT_TRUE(testing::eventually([&] {
    auto saved = saved_overview_of(p);
    return overview_queue_idle() && saved && saved->checked && !overview_run_active(check_key(p));
  }));
  // The user's own request counts its failures.
  fs::remove(h.t.home() / ".local/bin/claude");
  fs::create_directories(h.t.root() / "other");
  auto view = make_overview_task((h.t.root() / "other").string(), "claude");
  EXPECT_EQ(view->error, "claude was not found");
  EXPECT_EQ(view->tries, 1u);
}

TEST(OverviewScheduling, CheckSetupRules) {
  RunHome h;
  std::string p = h.project.string();
  EXPECT_EQ(run_setup_checks(p).error(), "Analyse the project first");
  // A record whose checklist is present but empty, which differs from having none. There is
  // nothing to ask an agent, so the call succeeds without events and leaves checked unset.
  Saved s{"o", "", "", 7, "codex", std::nullopt, std::vector<Check>{}, std::nullopt};
  write_overviews(overviews_path(), {{p, s}});
  ASSERT_TRUE(run_setup_checks(p));
  EXPECT_TRUE(h.events().empty());
  EXPECT_FALSE(saved_overview_of(p)->checked);

  s.checks = std::vector<Check>{{"node", "Node", "node --version", "", "", "", false}};
  write_overviews(overviews_path(), {{p, s}});
  // The test claims the checklist key itself to pose as a run in progress. A second request then
  // gets a view marked as checking, without an error and without a second run.
  ASSERT_TRUE(begin_overview_run(check_key(p)));
  auto busy = run_setup_checks(p);
  ASSERT_TRUE(busy);
  EXPECT_TRUE(busy->checking);
  // Without this release the next request would find the key still taken and would not start.
  end_overview_run(check_key(p));

  h.t.set_env("HK_FAKE_CHECK_ANSWER", "nothing");
  auto failed = run_setup_checks(p);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->check_error, "codex gave no check results");
  EXPECT_FALSE(failed->checking);
  // The record was made by codex, so codex is asked for the checks too.
  EXPECT_TRUE(h.recorded("claude").empty());
}

TEST(OverviewScheduling, QueueTakesEachFolderOnceAndOneAtATime) {
  RunHome h;
  h.t.set_env("HK_FAKE_CHECK_ANSWER", "RESULT node ;; ok ;; v20");
  std::vector<std::string> folders;
  for (const char* name : {"a", "b", "c"}) {
    fs::create_directories(h.t.root() / name);
    folders.push_back((h.t.root() / name).string());
  }
  // Set before anything is queued, as the host reads the list from the threads that emit.
  h.fake.watched = folders;
  fs::create_directories(h.t.root() / "vanish");
  fs::create_directories(h.t.root() / "failed");
  // A single recorded failure is enough to keep a folder out of the queue.
  write_overview_tries(overview_tries_path(), {{(h.t.root() / "failed").string(), Failed{"x", 1, 1}}});
  write_text(h.t.root() / "file", "x");
  // Thirteen requests of which four are good. Refused are the repeated folder, the relative, root
  // and empty paths, the home with and without its slash, the folder with a failed try, a plain
  // file and a missing folder.
  std::vector<std::string> asked = {folders[0], folders[0], (h.t.root() / "vanish").string(), folders[1],
                                    "relative", "/", "", h.t.home().string(), h.t.home().string() + "/",
                                    (h.t.root() / "failed").string(), (h.t.root() / "file").string(),
                                    (h.t.root() / "missing").string(), folders[2]};
  auto queued = ensure_overviews(asked);
  // The accepted folders keep the order in which they were asked for.
  EXPECT_EQ(queued, (std::vector<std::string>{folders[0], (h.t.root() / "vanish").string(), folders[1], folders[2]}));
  // Removed after it was accepted, so the queue has to cope with a folder that is gone; no record
  // may come of it.
  fs::remove(h.t.root() / "vanish");
  // Asking again while they wait or run queues nothing twice.
  EXPECT_TRUE(ensure_overviews(folders).empty());
  // Each analysis is followed by its checklist run; wait for those too.
  ASSERT_TRUE(testing::eventually([&] {
    if (!overview_queue_idle()) return false;
    for (const auto& f : folders) {
      auto saved = saved_overview_of(f);
      if (!saved || !saved->checked || overview_run_active(check_key(f))) return false;
    }
    return true;
  }));
  // Exactly 1: a lower value would mean the host never saw a run in progress, a higher one that
  // two overlapped.
  EXPECT_EQ(h.fake.most_active.load(), 1);
  EXPECT_FALSE(has_overview_record((h.t.root() / "vanish").string()));
  // Each folder was analysed once, and never two at the same time: the start and end events
  // of the generations come in pairs, folder by folder.
  std::vector<std::string> runs;
  for (const auto& e : h.fake.emitted()) runs.push_back(e.payload.get<std::string>());
  for (const auto& f : folders) {
    // Two is the least a generation sends, one event at its start and one at its end.
    EXPECT_GE(std::count(runs.begin(), runs.end(), f), 2) << f;
  }
  // claude is started for the checklists as well, so counting its runs would give too many.
  // Comparing the recorded input with the overview prompt singles out the three generations.
  int overview_prompts = 0;
  for (const auto& f : testing::files_like(h.rec, "claude-", ".stdin")) {
    if (read_text(f) == overview_prompt()) ++overview_prompts;
  }
  EXPECT_EQ(overview_prompts, 3);
  // Already analysed folders are not queued again.
  EXPECT_TRUE(ensure_overviews(folders).empty());
}

}  // namespace
}  // namespace hk::kit
