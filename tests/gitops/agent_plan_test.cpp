/*
 * Checks how a request in plain words becomes a list of git steps. The ReadAskSteps tests feed
 * answers straight to read_ask_steps with a made-up branch list and tasks, so they need neither
 * git nor an agent. The GitAsk tests take the whole path: repository state, tasks and request go
 * into a prompt, a fake agent answers, and the answer is read into a plan. The last one enters
 * through the registered command, where the arguments are checked first. Plans are compared as
 * compact JSON, so field names, their order and null values are part of what is checked.
 */
#include "gitops/agent_plan.h"

#include <gtest/gtest.h>

#include "agent_fixtures.h"
#include "core/commands.h"
#include "core/text.h"
#include "gitops/agent_commands.h"
#include "shell/dispatcher.h"

namespace hk::gitops {
namespace {

using namespace std::chrono_literals;
using hk::testing::AgentRepo;

// Repeated word for word so that any change to the prompt shows up in a test. Several of its rules
// are also applied when the answer is read, since an agent may ignore them: only listed names,
// rebase of the current branch only, and at most 12 steps.
constexpr std::string_view kInstructions =
    "You plan git work for a desktop app. You do not run anything. Answer with one JSON object and nothing else.\n\n"
    "Shape: {\"say\": \"one or two plain sentences for the user\", \"steps\": [ ... ]}\n"
    "A step is one of:\n"
    "{\"do\":\"commit\",\"task\":\"<id from the list below>\",\"why\":\"...\"}\n"
    "{\"do\":\"merge\",\"from\":\"<branch>\",\"into\":\"<local branch>\",\"mode\":\"merge|squash|rebase\",\"why\":\"...\"}\n"
    "{\"do\":\"pick\",\"hash\":\"<commit>\",\"why\":\"...\"} copies one commit onto the current branch\n"
    "{\"do\":\"revert\",\"hash\":\"<commit>\",\"why\":\"...\"}\n"
    "{\"do\":\"switch\",\"to\":\"<local branch>\",\"why\":\"...\"}\n"
    "{\"do\":\"stash\"} {\"do\":\"unstash\"} {\"do\":\"undo\"} (takes the last commit off, keeps its changes) "
    "{\"do\":\"amend\"} {\"do\":\"fetch\"}\n\n"
    "Rules: use only branch names, commit hashes and task ids listed below. Never push, delete, force or create "
    "branches: the app cannot. "
    "If the request needs something outside these steps, or is a question, leave steps empty and answer in say (a "
    "Terminal command is fine there). "
    "Rebase only the current branch. Skip tasks marked running. Keep why under 12 words. At most 12 steps.\n\n";

// One branch for each case the steps must tell apart: main is local and current, topic is local,
// origin/main is remote. Of the two stashes the one with index 0 is the newest, and it is the one
// an unstash step has to pick.
BranchList sample_branches() {
  BranchList list;
  list.root = "/repo";
  list.branch = "main";
  BranchEntry main{"main", false};
  main.current = true;
  list.branches = {main, BranchEntry{"topic", false}, BranchEntry{"origin/main", true}};
  list.stashes = {StashInfo{"5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a", 0, "wip", "main", 1},
                  StashInfo{"6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b6b", 1, "older", "main", 1}};
  return list;
}

// One idle and one running task. The prompt asks the agent to skip running tasks, but the reader
// still accepts a commit step for one.
const std::vector<AskTask> kTasks = {{"hk-1-a", "Fix login", 2, false}, {"hk-2-b", "Write docs", 1, true}};

// Turns a plan or an error into one string, so a table can hold both kinds of outcome. The "error:
// " prefix keeps a failure from being taken for a plan.
std::string plan_json(std::string_view answer, const BranchList& list = sample_branches()) {
  auto plan = read_ask_steps(answer, list, kTasks);
  return plan ? to_compact(write_record(*plan)) : "error: " + plan.error();
}

// Joins n copies with commas and puts none at the end, so the result fits between the brackets of
// a JSON array.
std::string steps_of(int n, const std::string& step) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + step;
  return out;
}

// Missing parts are filled in: an empty or absent "into" means the current branch, and an absent
// mode means merge. Rebasing rewrites the branch it is applied to, so with main checked out a
// rebase into topic is turned into a merge. A title shows seven characters of a hash while the op
// keeps all of it: ABCDEF1234 is shown as ABCDEF1. An answer with no object in it becomes the
// "say" text, but an object that does not parse is an error.
TEST(ReadAskSteps, BuildsEachKindOfStep) {
  struct Case {
    const char* name;
    std::string answer;
    std::string want;
  } cases[] = {
      {"merge into the current branch, text around the object",
       R"(Sure! {"say":" Merging. ","steps":[{"do":"merge","from":"topic","into":"","why":" it is done "}]} Bye)",
       R"({"say":"Merging.","steps":[{"title":"Merge topic into main","why":"it is done","op":{"kind":"merge",)"
       R"("from":"topic","into":"main","mode":"merge"},"task":null,"fetch":false}]})"},
      {"squash and rebase of the current branch",
       R"({"say":"","steps":[{"do":"merge","from":"topic","into":"main","mode":"squash"},)"
       R"({"do":"merge","from":"origin/main","mode":"rebase"}]})",
       R"({"say":"","steps":[{"title":"Squash topic into main","why":"","op":{"kind":"merge","from":"topic",)"
       R"("into":"main","mode":"squash"},"task":null,"fetch":false},{"title":"Rebase main onto origin/main",)"
       R"("why":"","op":{"kind":"merge","from":"origin/main","into":"main","mode":"rebase"},"task":null,"fetch":false}]})"},
      {"a rebase of another branch becomes a merge",
       R"({"steps":[{"do":"merge","from":"main","into":"topic","mode":"rebase"}]})",
       R"({"say":"","steps":[{"title":"Merge main into topic","why":"","op":{"kind":"merge","from":"main",)"
       R"("into":"topic","mode":"merge"},"task":null,"fetch":false}]})"},
      {"pick, revert, switch",
       R"({"steps":[{"do":"pick","hash":"ABCDEF1234"},{"do":"revert","hash":" abcd "},{"do":"switch","to":"topic"}]})",
       R"({"say":"","steps":[{"title":"Copy ABCDEF1 onto main","why":"","op":{"kind":"pick","hash":"ABCDEF1234",)"
       R"("files":null},"task":null,"fetch":false},{"title":"Revert abcd","why":"","op":{"kind":"revert",)"
       R"("hash":"abcd"},"task":null,"fetch":false},{"title":"Switch to topic","why":"","op":{"kind":"switch",)"
       R"("to":"topic"},"task":null,"fetch":false}]})"},
      {"undo, stash, unstash, amend, fetch",
       R"({"steps":[{"do":"undo"},{"do":"stash"},{"do":"unstash"},{"do":"amend"},{"do":"fetch","why":"first"}]})",
       R"({"say":"","steps":[{"title":"Undo the last commit, keep its changes","why":"","op":{"kind":"undo"},)"
       R"("task":null,"fetch":false},{"title":"Set aside the uncommitted changes","why":"","op":{"kind":"stash"},)"
       R"("task":null,"fetch":false},{"title":"Bring back what was set aside","why":"","op":{"kind":"unstash",)"
       R"("stash":"5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a"},"task":null,"fetch":false},{"title":)"
       R"("Amend the last commit","why":"","op":{"kind":"amend","files":[]},"task":null,"fetch":false},)"
       R"({"title":"Fetch from the remote","why":"first","op":null,"task":null,"fetch":true}]})"},
      {"commit of a listed task, also a running one",
       R"({"steps":[{"do":"commit","task":"hk-1-a"},{"do":"commit","task":"hk-2-b"}]})",
       R"({"say":"","steps":[{"title":"Commit “Fix login”","why":"","op":null,"task":"hk-1-a","fetch":false},)"
       R"({"title":"Commit “Write docs”","why":"","op":null,"task":"hk-2-b","fetch":false}]})"},
      {"prose without braces", "  Run git push yourself.\n",
       R"({"say":"Run git push yourself.","steps":[]})"},
      {"a closing brace before the first opening one", "Use } then {", R"({"say":"Use } then {","steps":[]})"},
      {"malformed object", R"(Plan: {"say": "x", "steps": [}])", "error: The answer could not be read. Ask again"},
      {"neither steps nor say", R"({"plan":[]})",
       R"({"say":"No plan came back. Try saying it another way.","steps":[]})"},
      {"two unknown steps and no say", R"({"steps":[{"do":"push"},{"do":"delete","branch":"topic"}]})",
       R"({"say":"2 steps left out: they name something this view cannot do or that does not exist.","steps":[]})"},
      {"one unknown step after a say", R"({"say":"Done.","steps":["merge everything"]})",
       R"({"say":"Done. 1 step left out: it names something this view cannot do or that does not exist.","steps":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plan_json(c.answer), c.want);
  }
}

// A step that fails its check is dropped and counted, and the rest of the answer survives. This
// keeps a name the agent made up from reaching git.
TEST(ReadAskSteps, LeavesOutStepsThatNameWhatDoesNotExist) {
  const char* left_out[] = {
      R"({"do":"merge","from":"main","into":"origin/main"})",   // into a remote branch
      R"({"do":"merge","from":"main","into":"main"})",          // into itself
      R"({"do":"merge","from":"gone","into":"main"})",          // from a branch that is not listed
      R"({"do":"merge","from":5,"into":"main"})",               // a number is an empty text
      R"({"do":"switch","to":"main"})",                         // already there
      R"({"do":"switch","to":"origin/main"})",                  // not a local branch
      R"({"do":"revert","hash":"HEAD"})",                       // not a hash
      R"({"do":"pick","hash":"abc"})",                          // too short
      R"({"do":"commit","task":"hk-9-z"})",                     // no such task
      R"({"do":"Merge","from":"topic"})",                       // kinds are exact
      R"(["do","fetch"])",                                      // not an object
  };
  for (const char* step : left_out) {
    SCOPED_TRACE(step);
    // The step stands alone after a "say", so the note must follow "Ok." and speak of exactly one
    // step.
    EXPECT_EQ(plan_json(std::string(R"({"say":"Ok.","steps":[)") + step + "]}"),
              R"({"say":"Ok. 1 step left out: it names something this view cannot do or that does not exist.",)"
              R"("steps":[]})");
  }
  // The same step is accepted when a stash exists, so here only the empty list can be the reason
  // for leaving it out.
  BranchList nothing_aside = sample_branches();
  nothing_aside.stashes.clear();
  EXPECT_EQ(plan_json(R"({"steps":[{"do":"unstash"}]})", nothing_aside),
            R"({"say":"1 step left out: it names something this view cannot do or that does not exist.","steps":[]})");
}

TEST(ReadAskSteps, ReadsAtMostTwelveStepsAndAtMostTwelveHundredCharactersOfProse) {
  // The three steps beyond the twelfth vanish without a note: "say" stays empty.
  auto fifteen = plan_json(R"({"steps":[)" + steps_of(15, R"({"do":"fetch"})") + "]}");
  EXPECT_EQ(fifteen, R"({"say":"","steps":[)" +
                         steps_of(12, R"({"title":"Fetch from the remote","why":"","op":null,"task":null,"fetch":true})") +
                         "]}");
  // The limit counts steps read, not steps kept. Ten good and two bad ones make twelve, so the
  // last stash is never looked at, though the plan has only ten steps.
  auto mixed = read_ask_steps(R"({"say":"Here.","steps":[)" + steps_of(10, R"({"do":"stash"})") +
                                  R"(,{"do":"switch","to":"nope"},{"do":"merge","from":"nope"},{"do":"stash"}]})",
                              sample_branches(), kTasks);
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->steps.size(), 10u);
  EXPECT_EQ(mixed->say, "Here. 2 steps left out: they name something this view cannot do or that does not exist.");

  std::string prose;
  // Two bytes per character tell a limit in characters from one in bytes: 1200 characters are 2400
  // bytes.
  for (int i = 0; i < 1500; ++i) prose += "\xc3\xa9";
  // The outer spaces have to go before the characters are counted; otherwise the leading one would
  // use up a place and only 1199 would be left.
  auto plan = read_ask_steps(" " + prose + " ", sample_branches(), kTasks);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->say, prose.substr(0, 2400));
  EXPECT_EQ(count_chars(plan->say), 1200u);
}

// Missing fields take empty, zero or false values, and unknown keys are ignored even when they
// come twice. A known key given twice is an error, and so is an array in place of an object. The
// file count is an unsigned 32-bit number, so 4294967295 passes and 4294967296 does not.
TEST(AskTaskReader, ReadsObjectsStrictly) {
  struct Case {
    const char* json;
    std::string want;  // the task written back, or the error
  } cases[] = {
      {R"({"id":"hk-1-a","title":"T","files":3,"running":true})",
       R"({"id":"hk-1-a","title":"T","files":3,"running":true})"},
      {R"({"other":[1],"other":2,"files":0})", R"({"id":"","title":"","files":0,"running":false})"},
      {R"({"files":4294967295})", R"({"id":"","title":"","files":4294967295,"running":false})"},
      {R"({"files":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"files":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"files":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"files":["a.txt"]})", "invalid type: sequence, expected u32"},
      {R"({"id":"a","id":"b"})", "duplicate field `id`"},
      {R"({"running":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"(["hk-1-a","T",3,false])", "invalid type: sequence, expected struct AskTask"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto json = parse_json(c.json);
    // Every case is valid JSON, so the refusals must come from read_record. A repeated key
    // therefore has to survive parsing for the duplicate to be noticed.
    ASSERT_TRUE(json);
    auto task = read_record<AskTask>(*json);
    EXPECT_EQ(task ? to_compact(write_record(*task)) : task.error(), c.want);
  }
}

// A repository on main with a topic branch one commit ahead, one set-aside entry and one
// uncommitted file.
struct PlanRepo : AgentRepo {
  // git stash takes changes to tracked files only, so a.txt has to be committed before it is
  // changed and set aside. The stash leaves the working tree clean, which makes c.txt the one
  // uncommitted file.
  PlanRepo() {
    repo.write("a.txt", "one\n");
    repo.commit_all("first");
    repo.run("git checkout -q -b topic");
    repo.write("b.txt", "two\n");
    repo.commit_all("second");
    repo.run("git checkout -q main");
    repo.write("a.txt", "aside\n");
    repo.run("git stash -q");
    repo.write("c.txt", "new\n");
  }
};

TEST(GitAsk, PromptDescribesTheRepositoryTasksAndRequest) {
  PlanRepo a;
  a.answer(R"({"say":"Bring topic in.","steps":[{"do":"merge","from":"topic","into":"main","why":"done"}]})");
  std::string request;
  // 6000 bytes, of which the prompt is expected to carry the first 4000, that is 2000 whole
  // characters.
  for (int i = 0; i < 3000; ++i) request += "\xc3\xa9";
  // The line break in the first title must become a space, because the prompt gives each task one
  // line and a break would split the row.
  std::vector<AskTask> tasks = {{"hk-1-a", "Fix\nlogin", 2, false}, {"hk-2-b", "Docs", 1, true}};
  auto plan = git_ask(a.repo.path(), "claude", request, tasks, a.home());
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(to_compact(write_record(*plan)),
            R"({"say":"Bring topic in.","steps":[{"title":"Merge topic into main","why":"done","op":{"kind":"merge",)"
            R"("from":"topic","into":"main","mode":"merge"},"task":null,"fetch":false}]})");

  // Asked of git with the same format and count as the prompt uses, since the hashes differ from
  // run to run.
  std::string log = std::string(trim(a.repo.run("git log --no-color -n 25 '--format=%h %an: %s'")));
  std::string want = std::string(kInstructions) +
                     "Current branch: main\nTracks: nothing, not pushed\nUncommitted files: 1\n"
                     "\nUncommitted work, by task (id | title | files):\nhk-1-a | Fix login | 2\n"
                     "hk-2-b | Docs | 1 | running\n"
                     "\nBranches (name | behind = commits it has that the current branch lacks | ahead of its base):\n";
  ASSERT_TRUE(a.prompt().starts_with(want)) << a.prompt();
  // Branches made in the same second may come in either order.
  std::string rest = "\n" + a.prompt().substr(want.size());
  EXPECT_NE(rest.find("\nmain (current) | 0 | 0\n"), std::string::npos) << rest;
  // Topic holds one commit that main lacks, the one that added b.txt, hence the 1 in the "behind"
  // column.
  EXPECT_NE(rest.find("\ntopic | 1 | 0\n"), std::string::npos) << rest;
  EXPECT_TRUE(rest.ends_with("\nSet aside (stashes): 1\n\nLatest commits on the current branch:\n" + log +
                             "\n\nRequest: " + request.substr(0, 4000) + "\n"))
      << rest;
  EXPECT_EQ(a.argv(), (std::vector<std::string>{"-p", "--model", "sonnet", "--output-format", "text", "--tools", "",
                                                "--no-session-persistence"}));
}

// The steps share one repository, so their order matters: the fake's answer and mode stay set
// until changed, and the recorded runs add up.
TEST(GitAsk, FailuresComeBackAsTheirSentences) {
  PlanRepo a;
  EXPECT_EQ(git_ask(a.repo.path(), "claude", " \n ", {}, a.home()),
            std::unexpected(std::string("Say what you want done first")));
  EXPECT_EQ(a.runs("claude"), 0u);
  // The folder above the repository exists but belongs to none, so this fails for want of a
  // repository and not of a folder.
  EXPECT_EQ(git_ask(a.repo.home.root().string(), "claude", "merge", {}, a.home()),
            std::unexpected(std::string("This folder is not in a git repository")));

  a.answer("  ");
  EXPECT_EQ(git_ask(a.repo.path(), "codex", "merge", {}, a.home()),
            std::unexpected(std::string("codex gave an empty answer. Try again")));
  EXPECT_EQ(a.runs("codex"), 1u);
  // It has braces, so it is taken for an object and not for prose, and the broken array makes it
  // unreadable.
  a.answer(R"({"say": "x", "steps": [{]})");
  EXPECT_EQ(git_ask(a.repo.path(), "claude", "merge", {}, a.home()),
            std::unexpected(std::string("The answer could not be read. Ask again")));

  a.mode("sleep");
  AgentAsk quick = kAskGitPlan;
  quick.limit = 1s;
  EXPECT_EQ(git_ask(a.repo.path(), "claude", "merge", {}, a.home(), quick),
            std::unexpected(std::string("claude took too long")));
  // Codex is still installed here, so this also shows that a plan, unlike a commit message, is not
  // passed on to the other program.
  a.uninstall("claude");
  EXPECT_EQ(git_ask(a.repo.path(), "claude", "merge", {}, a.home()),
            std::unexpected(std::string("claude was not found")));
}

TEST(GitAsk, TheCommandReadsItsTasksBeforeAnyAgentRuns) {
  PlanRepo a;
  // The checks and the body are looked up by command name, so registering has to come first.
  register_agent_git_commands();
  // A single task without its array. The error has to name both the argument and the command.
  auto as_object = parse_json(R"({"cwd":"/x","agent":"claude","text":"t","tasks":{"id":"hk-1-a"}})");
  ASSERT_TRUE(as_object);
  EXPECT_EQ(check_args("git_ask", *as_object),
            std::unexpected(std::string("invalid args `tasks` for command `git_ask`: invalid type: map, expected a sequence")));
  // Here the list is right but an item is not: a negative file count has to make the whole call
  // fail.
  auto bad_task = parse_json(R"({"cwd":"/x","agent":"claude","text":"t","tasks":[{"files":-2}]})");
  ASSERT_TRUE(bad_task);
  EXPECT_FALSE(check_args("git_ask", *bad_task));

  a.answer(R"({"steps":[{"do":"commit","task":"hk-1-a"}]})");
  // "running" is left out on purpose of the default: it is read as false, so the task's row in the
  // prompt must end after the file count.
  Json args = {{"cwd", a.repo.path()}, {"agent", "claude"}, {"text", "commit it"},
               {"tasks", Json::array({Json{{"id", "hk-1-a"}, {"title", "Fix login"}, {"files", 2}}})}};
  ASSERT_TRUE(check_args("git_ask", args));
  // A pointer, and null would mean the command is not registered, so it is checked before it is
  // called.
  const CommandBody* body = command_body("git_ask");
  ASSERT_NE(body, nullptr);
  auto answer = (*body)(Args(args, "main"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(to_compact(*answer),
            R"({"say":"","steps":[{"title":"Commit “Fix login”","why":"","op":null,"task":"hk-1-a","fetch":false}]})");
  // Shows that the tasks in the JSON arguments reach the agent, not just the plan.
  EXPECT_NE(a.prompt().find("\nhk-1-a | Fix login | 2\n"), std::string::npos);
}

}  // namespace
}  // namespace hk::gitops
