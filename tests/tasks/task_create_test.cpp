/*
 * Creates tasks in temporary homes and repositories and checks the returned record together with
 * what was stored beside it: notes, ticket links, log lines, worktrees and branches. The first
 * tests cover the helpers for names and the reading of arguments, the later ones the whole path
 * through create_task_blocking. Most tasks are created with a hold, so that no agent runs while
 * the record is examined.
 */
#include "tasks/task_create.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "repo_fixture.h"
#include "tasks/notes.h"
#include "trackers/trackers_store.h"

namespace hk {
namespace {
namespace fs = std::filesystem;
using testing::read_text;
using testing::RepoHome;
using testing::RunHome;

NewTask new_task(const std::string& project, const std::string& prompt = "Fix the build") {
  NewTask nt;
  nt.project = project;
  nt.agent = "claude";
  nt.prompt = prompt;
  return nt;
}

// With hold set the new task stays queued, so its notes and state can be checked without a run
// changing them.
Extra held() {
  Extra extra;
  extra.hold = true;
  return extra;
}

TEST(TaskCreateNames, SlugsAndSuffixes) {
  struct Row {
    std::string title, slug;
  };
  // A run of characters that are not ASCII letters or digits becomes a single hyphen: in "Größe
  // ändern" the "öß" gives one, and the blank with "ä" another. When nothing usable is left, the
  // slug is "task". The result is cut to 32 characters, and a hyphen left at the end is removed
  // after the cut.
  const std::vector<Row> rows = {
      {"Fix: the login (again)!", "fix-the-login-again"},
      {"", "task"},
      {"!!! ???", "task"},
      {"Привет мир", "task"},
      {"Größe ändern", "gr-e-ndern"},
      {"\u212Aelvin", "kelvin"},  // the Kelvin sign lower-cases to an ASCII k
      {std::string(40, 'A'), std::string(32, 'a')},
      {std::string(31, 'a') + " b", std::string(31, 'a')},  // a "-" as the 32nd character goes again
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.title);
    EXPECT_EQ(worktree_slug(row.title), row.slug);
  }
  // The suffix is the last five characters of the id with its hyphens left out: mabc1234 and 7
  // give 12347. A shorter id is used whole.
  EXPECT_EQ(worktree_suffix("hk-mabc1234-7"), "12347");
  EXPECT_EQ(worktree_suffix("hk-mabc1234-12345"), "12345");
  EXPECT_EQ(worktree_suffix("ab"), "ab");
  std::vector<std::string> list{"a", "b", "a", "c"};
  remove_string(list, "a");
  EXPECT_EQ(list, (std::vector<std::string>{"b", "c"}));
}

TEST(TaskCreateRecords, ReaderRulesOfTheArguments) {
  struct Row {
    std::string json, error;
  };
  // A missing field, a repeated known field and a wrong type are each an error with fixed wording,
  // so a change of the reader's messages shows up here.
  const std::vector<Row> rows = {
      {R"({"agent":"claude","prompt":"x"})", "missing field `project`"},
      {R"({"project":"/p","prompt":"x"})", "missing field `agent`"},
      {R"({"project":"/p","agent":"claude","prompt":"x","prompt":"y"})", "duplicate field `prompt`"},
      {R"({"project":"/p","agent":"claude","prompt":"x","deps":"a"})", "invalid type: string \"a\", expected a sequence"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    auto read = read_record<NewTask>(parse_json(row.json).value());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), row.error);
  }
  // The unknown key "other" appears twice and still passes, as only known fields are checked for
  // duplicates.
  auto task = read_record<NewTask>(parse_json(R"({"project":"/p","agent":"codex","prompt":"x","other":1,"other":2})").value());
  ASSERT_TRUE(task) << "unknown keys are passed over";
  EXPECT_FALSE(task->worktree || task->copy || task->plan_first);
  // A null ticket counts as absent and a seed without a kind gets an empty one. The branch keeps
  // its blanks here, since trimming happens later, when the worktree is made.
  auto extra = read_record<Extra>(parse_json(R"({"ticket":null,"seed":[{"md":"a"}],"branch":" b "})").value());
  ASSERT_TRUE(extra);
  EXPECT_FALSE(extra->ticket);
  EXPECT_EQ(extra->seed.size(), 1u);
  EXPECT_EQ(extra->seed[0].kind, "");
  EXPECT_EQ(extra->branch, " b ");
  EXPECT_EQ(read_record<Extra>(parse_json(R"({"ticket":{"key":"A-1","key":"A-2"}})").value()).error(),
            "duplicate field `key`");
}

TEST(TaskCreate, ChecksComeInOrderAndRecordNothing) {
  RunHome h;
  const std::string plain = (h.store.home.root() / "plain").string();
  fs::create_directories(plain);
  struct Row {
    std::string prompt, agent, project;
    bool worktree;
    std::string error;
  };
  // The first row is wrong in prompt, agent and folder and must report the prompt, and the second
  // is wrong in the last two and must report the agent. Trailing slashes are cut before the folder
  // is checked, which turns "/" into an empty name and leaves the sentence with nothing in front
  // of it.
  const std::vector<Row> rows = {
      {" \n ", "Claude", "/nope", false, "Describe the task first"},
      {"Go", "Claude", "/nope", false, "Unknown agent Claude"},
      {"Go", "claude", "/", false, " is not a folder"},
      {"Go", "codex", "/nope/x///", false, "/nope/x is not a folder"},
      {"Go", "codex", "relative/dir", false, "relative/dir is not a folder"},
      {"Go", "claude", plain + "//", true, plain + " is not in a git repository, so it cannot get its own worktree"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.error);
    NewTask nt = new_task(row.project, row.prompt);
    nt.agent = row.agent;
    nt.worktree = row.worktree;
    auto made = create_task_blocking(nt, held());
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), row.error);
  }
  EXPECT_TRUE(lock_tasks()->tasks.empty());
  // The store is saved to this file, so its absence shows that a refused call did not even write
  // an unchanged store.
  EXPECT_FALSE(fs::exists(h.store.file()));
}

TEST(TaskCreate, KeepsKnownLinksCarriesNotesAndSeedsTicketNotes) {
  RunHome h;
  h.add("hk-a-1", "claude", "done");
  fs::create_directories(h.store.notes_dir());
  const std::string image = testing::write_text(h.store.notes_dir() / "img-1-1.png", "x").string();
  // This image exists but lies outside the notes folder, while img-gone.png below lies inside the
  // folder but does not exist. Both must be left out of the task.
  const std::string outside = testing::write_text(h.store.home.root() / "img-2-2.png", "x").string();
  {
    // The order values are 5, 2 and 2, and the request below names n-b first. The result must
    // follow these values, with the id deciding between equal ones, and not the sequence of the
    // request.
    auto s = lock_tasks();
    s->notes = {Note{"n-b", "session:claude:abc", "text", "B", true, true, 1, 5},
                Note{"n-a", "session:claude:abc", "text", "A", true, false, 1, 2},
                Note{"n-c", "folder:/x", "link", "C", true, false, 1, 2},
                Note{"n-keep", "folder:/x", "text", "K", true, false, 1, 1}};
  }
  trackers::lock_trackers()->links.unlinked = {"x", "hk-later"};
  NewTask nt = new_task(h.work.string() + "/", "\n\n  Fix the login\nmore words");
  // The unknown id is dropped from the dependencies, while the known one stays as often as it was
  // given. The parent below names a folder and no existing task, so it ends up empty.
  nt.deps = {"hk-a-1", "nope", "hk-a-1"};
  nt.parent = "folder:/Users/me/app";
  nt.images = {image, outside, (h.store.notes_dir() / "img-gone.png").string()};
  nt.notes = {"n-b", "n-a", "n-c", "n-none"};
  nt.copy = true;
  Extra extra = held();
  extra.seed = {Seed{"text", "   "}, Seed{"todo", "Do it"}, Seed{"text", "Real text"}};
  extra.ticket = TicketRef{"acc", "PRJ-1", "https://x/PRJ-1", "T", "Open", "new", "Bug", "Bug"};
  auto made = create_task_blocking(nt, extra);
  ASSERT_TRUE(made) << made.error();
  const Task& t = *made;
  EXPECT_TRUE(t.id.starts_with("hk-"));
  EXPECT_EQ(t.project, h.work.string());
  EXPECT_EQ(t.cwd, h.work.string());
  EXPECT_EQ(t.title, "Fix the login");
  EXPECT_EQ(t.prompt, "Fix the login\nmore words");
  EXPECT_EQ(t.deps, (std::vector<std::string>{"hk-a-1", "hk-a-1"}));
  EXPECT_EQ(t.parent, std::nullopt);
  EXPECT_EQ(t.images, std::vector<std::string>{image});
  EXPECT_EQ(t.state, "queued") << "held";
  EXPECT_EQ(t.phase, "work");
  EXPECT_FALSE(t.worktree);

  {
    auto s = lock_tasks();
    std::vector<std::pair<std::string, std::int64_t>> carried;
    for (const auto& n : s->notes) {
      if (n.owner != t.id) continue;
      carried.emplace_back(n.md, n.order);
      EXPECT_TRUE(n.checked && !n.sent) << n.md;
    }
    // n-a and n-c (order 2, by id), then n-b (order 5), then the one seed that passed.
    EXPECT_EQ(carried,
              (std::vector<std::pair<std::string, std::int64_t>>{{"A", 1}, {"C", 2}, {"B", 3}, {"Real text", 4}}));
    for (const auto& n : s->notes) {
      if (n.id == "n-a" || n.id == "n-b" || n.id == "n-c") {
        EXPECT_FALSE(n.checked) << "the source is unticked";
      }
    }
    // The four notes from the start are still there, joined by three copies and one seed: 4 + 3 +
    // 1 = 8. A move would have left 5.
    EXPECT_EQ(s->notes.size(), 8u);
  }
  auto state = trackers::lock_trackers();
  ASSERT_TRUE(state->links.links.contains(t.id));
  const trackers::Link& link = state->links.links.at(t.id);
  EXPECT_EQ(link.key, "PRJ-1");
  EXPECT_EQ(link.type_label, "Bug");
  EXPECT_GT(link.at, 0);
  EXPECT_FALSE(link.auto_linked || link.posted);
  // Events are filed under account and key joined by a bar. The size is asserted first, because
  // the lines below read element 0.
  ASSERT_EQ(state->links.events["acc|PRJ-1"].size(), 1u);
  EXPECT_EQ(state->links.events["acc|PRJ-1"][0].h, "Picked as a card in Harborkit");
  EXPECT_EQ(state->links.events["acc|PRJ-1"][0].k, "info");
  EXPECT_NE(h.log().find(fmt::format("tasks: {} got 1 ticked notes from its ticket", t.id)), std::string::npos);
  EXPECT_NE(h.log().find(fmt::format("tasks: created {} for claude in {} (work, after hk-a-1, hk-a-1, 1 images, 3 notes copied)",
                                     t.id, h.work.string())),
            std::string::npos)
      << h.log();
}

TEST(TaskCreate, MovedNotesAndAReadyTaskThatStartsAtOnce) {
  RunHome h;
  h.script("read\nemit {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"s-1\"}\nemit "
           "{\"type\":\"result\",\"is_error\":false,\"result\":\"ok\"}\nreadall\n");
  {
    // The note begins unticked and with order 7. Without the copy flag it changes owner and is not
    // duplicated, so the store still holds one note at the end, with its order counted anew from
    // 1.
    auto s = lock_tasks();
    s->notes = {Note{"n-1", "folder:/x", "text", "Use the cache", false, true, 1, 7}};
  }
  NewTask nt = new_task(h.work.string());
  nt.notes = {"n-1"};
  auto made = create_task_blocking(nt, Extra{});
  ASSERT_TRUE(made) << made.error();
  // The run starts inside the call and goes on in the background, so it may already be over when
  // the record is returned. Both states are right.
  EXPECT_TRUE(made->state == "running" || made->state == "done") << made->state;
  ASSERT_TRUE(h.ends(made->id, {"done"}));
  // The moved note went along as context: ticked, then sent with the first run.
  auto s = lock_tasks();
  ASSERT_EQ(s->notes.size(), 1u);
  EXPECT_EQ(s->notes[0].owner, made->id);
  EXPECT_EQ(s->notes[0].order, 1);
  EXPECT_TRUE(s->notes[0].sent);
}

// Two separate reasons keep a task queued: a dependency that is not finished, and a hold. The
// first task has no hold, so only hk-dep-1 stands in its way.
TEST(TaskCreate, AHeldTaskAndOneWaitingForADependencyDoNotStart) {
  RunHome h;
  h.add("hk-dep-1", "claude", "queued");
  NewTask nt = new_task(h.work.string());
  nt.deps = {"hk-dep-1"};
  auto waiting = create_task_blocking(nt, Extra{});
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->state, "queued");
  auto kept = create_task_blocking(new_task(h.work.string()), held());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->state, "queued");
  EXPECT_TRUE(kept->hold);
  EXPECT_TRUE(h.runs_of("claude").empty());
  EXPECT_NE(read_text(h.store.file()).find(kept->id), std::string::npos) << "saved";
}

TEST(TaskCreateWorktree, BranchNamesAndFolders) {
  RepoHome h;
  // This branch has to exist before the rows run, because the row that asks for feature/x tests
  // what happens when the name is taken.
  h.git(h.repo, "branch feature/x");
  struct Row {
    std::string prompt;
    std::optional<std::string> asked;
    std::string slug, branch;  // "{s}" stands for the suffix
  };
  // A name that git does not accept, or a blank one, gives way to the default harborkit/ name. A
  // name that is taken gets the suffix added, and a free one is used as asked, with outer blanks
  // trimmed. The folder is always named after the title's slug and never after the branch.
  const std::vector<Row> rows = {
      {"Fix: the login (again)!", std::nullopt, "fix-the-login-again", "harborkit/fix-the-login-again-{s}"},
      {"Fix it", "bad..name", "fix-it", "harborkit/fix-it-{s}"},
      {"Fix it", "-x", "fix-it", "harborkit/fix-it-{s}"},
      {"Fix it", "feature/x", "fix-it", "feature/x-{s}"},
      {"Fix it", "  feature/y  ", "fix-it", "feature/y"},
      {"Fix it", "   ", "fix-it", "harborkit/fix-it-{s}"},
      {"Größe ändern", "größe/ändern", "gr-e-ndern", "größe/ändern"},
      {"!!!", std::nullopt, "task", "harborkit/task-{s}"},
      {std::string(40, 'Q'), std::nullopt, std::string(32, 'q'), "harborkit/" + std::string(32, 'q') + "-{s}"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.prompt + " / " + row.asked.value_or("(none)"));
    Task t = h.held(row.prompt, h.repo.string(), row.asked);
    const std::string suffix = worktree_suffix(t.id);
    std::string branch = row.branch;
    // The suffix comes from the task's id and is known only after creation, so the placeholder is
    // filled in here. The 3 is the length of "{s}".
    if (auto at = branch.find("{s}"); at != std::string::npos) branch.replace(at, 3, suffix);
    EXPECT_EQ(t.branch, branch);
    EXPECT_EQ(t.worktree, (h.worktrees() / (row.slug + "-" + suffix)).string());
    EXPECT_EQ(t.cwd, *t.worktree) << "the repository's top folder gives the worktree itself";
    EXPECT_EQ(t.base, "main");
    EXPECT_TRUE(h.has_branch(*t.branch));
    EXPECT_EQ(h.git(*t.worktree, "rev-parse --abbrev-ref HEAD"), *t.branch + "\n");
  }
}

TEST(TaskCreateWorktree, ASubfolderMapsIntoTheWorktreeAndADetachedCheckoutHasNoBase) {
  RepoHome h;
  fs::create_directories(h.store.home.root() / "links");
  // The project is reached through a symbolic link from outside the repository. Its real place has
  // to be found first, or the path to packages/web inside the worktree could not be worked out.
  fs::create_directory_symlink(h.repo / "packages", h.store.home.root() / "links" / "pk");
  // A detached HEAD is on no branch, so there is no name to record as the base.
  h.git(h.repo, "checkout -q --detach");
  Task t = h.held("Web work", (h.store.home.root() / "links" / "pk" / "web").string() + "/");
  ASSERT_TRUE(t.worktree);
  EXPECT_EQ(t.cwd, (fs::path(*t.worktree) / "packages" / "web").string());
  EXPECT_TRUE(fs::is_directory(t.cwd));
  EXPECT_EQ(t.base, std::nullopt);
  EXPECT_NE(h.log().find("tasks: worktree " + *t.worktree + " on branch " + *t.branch + "\n"), std::string::npos)
      << "no \", from\" part without a base";
}

TEST(TaskCreateWorktree, FailuresRecordNothing) {
  RepoHome h;
  // A repository without a commit has no HEAD to branch from.
  const fs::path empty = h.store.home.root() / "empty";
  fs::create_directories(empty);
  h.git(empty, "init -q");
  NewTask nt = new_task(empty.string());
  nt.worktree = true;
  auto made = create_task_blocking(nt, held());
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().starts_with("git worktree add failed: ")) << made.error();
  // A file where the repository's folder of worktrees would go.
  testing::write_text(h.worktrees(), "in the way");
  // The same request is used again with its worktree flag still set. This time the repository is
  // sound, and the plain file where the folder should go is what makes the call fail.
  nt.project = h.repo.string();
  made = create_task_blocking(nt, held());
  ASSERT_FALSE(made);
  EXPECT_FALSE(made.error().empty());
  EXPECT_TRUE(lock_tasks()->tasks.empty());
}

TEST(TaskCreate, SeededAndCopiedNotesStopAtTheStoresLimit) {
  // With room for exactly one more note, two seeds (or two copies) make one note.
  struct Case {
    std::string name;
    bool copy;
  };
  // The fixture is built anew inside the loop, so the second case does not begin with the full
  // store of the first.
  for (const auto& c : {Case{"seeded", false}, Case{"copied", true}}) {
    SCOPED_TRACE(c.name);
    RunHome h;
    {
      auto s = lock_tasks();
      // Adds one note fewer than the limit: with a limit of 3 it would add notes 0 and 1. The
      // notes belong to a folder, so none of them counts as the new task's.
      for (std::size_t i = 0; i + 1 < kMaxNotes; ++i) {
        s->notes.push_back(Note{"n-" + std::to_string(i), "folder:/x", "text", "x", false, false, 1,
                                static_cast<std::int64_t>(i)});
      }
    }
    NewTask nt = new_task(h.work.string());
    Extra extra = held();
    if (c.copy) {
      nt.notes = {"n-0", "n-1"};
      nt.copy = true;
    } else {
      extra.seed = {Seed{"text", "first"}, Seed{"text", "second"}};
    }
    auto made = create_task_blocking(nt, extra);
    ASSERT_TRUE(made) << made.error();
    // The lock is declared after the fixture and so is released before it, which matters because
    // the fixture takes the same lock to empty the store.
    auto s = lock_tasks();
    EXPECT_EQ(s->notes.size(), kMaxNotes);
    // Reaching the limit does not fail the creation. The first note gets in, the second is left
    // out, and the task is made all the same.
    EXPECT_EQ(std::count_if(s->notes.begin(), s->notes.end(), [&](const Note& n) { return n.owner == made->id; }), 1);
  }
}

}  // namespace
}  // namespace hk
