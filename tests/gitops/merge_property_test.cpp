// Merges over generated repositories: random commits on three branches, uncommitted, staged
// and untracked changes, every way into the current branch and into another one. For each,
// what the preview shows is what the run does, and the undo token brings back everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "gitops/plan.h"
#include "gitops/plan_parts.h"
#include "gitops/resolve.h"
#include "gitops/undo.h"
#include "gitops_fixtures.h"
#include "repo_snapshot.h"

namespace hk::gitops {
namespace {

namespace fs = std::filesystem;
using hk::testing::GitRepo;
using hk::testing::RepoSnapshot;
using hk::testing::sh;
using hk::testing::lines_of;
using hk::testing::snapshot;

const std::vector<std::string> kPool = {"a.txt", "b.txt", "c.txt", "d/e.txt", "sp ace.txt"};

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }
std::string rev(const fs::path& dir, const std::string& name) { return first_line(sh(dir, "git rev-parse " + name)); }
// The content of a path at a commit, or none when the path is not there.
std::optional<std::string> blob_at(const fs::path& dir, const std::string& commit, const std::string& path) {
  auto listed = sh(dir, "git ls-tree --name-only " + commit + " -- '" + path + "'");
  if (listed.empty()) return std::nullopt;
  return sh(dir, "git show '" + commit + ":" + path + "'");
}

struct Generator {
  std::mt19937 rng;
  explicit Generator(unsigned seed) : rng(seed) {}
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); }

  void commits(const GitRepo& repo, const std::string& tag, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      for (unsigned k = 0, files = 1 + pick(2); k < files; ++k) {
        // Mostly files of the branch's own, so that most merges go through; now and then a
        // shared one, so that some conflict.
        std::string path = pick(3) == 0 ? kPool[pick(kPool.size())] : tag + "-" + std::to_string(pick(3)) + ".txt";
        if (fs::exists(repo.dir / path) && pick(4) == 0) fs::remove(repo.dir / path);
        else repo.write(path, tag + " " + std::to_string(i) + " " + std::to_string(pick(1000)) + "\n");
      }
      repo.run("git add -A && git commit -q --allow-empty -m '" + tag + " " + std::to_string(i) + "'");
    }
  }

  // main, b1 forked from main, b2 forked from b1 or main; main checked out, with changes.
  void build(const GitRepo& repo) {
    for (const auto& path : kPool) repo.write(path, "base " + path + "\n");
    repo.commit_all("base");
    commits(repo, "main-early", pick(2));
    repo.run("git switch -q -c b1");
    commits(repo, "b1", 1 + pick(3));
    repo.run("git switch -q main");
    commits(repo, "main", pick(3));
    repo.run(std::string("git switch -q -c b2 ") + (pick(2) ? "b1" : "main"));
    commits(repo, "b2", 1 + pick(2));
    const bool clash = pick(2);
    if (clash) repo.write("c.txt", "b2 side\n"), repo.commit_all("b2-clash");
    repo.run("git switch -q main");
    if (clash) repo.write("c.txt", "main side\n"), repo.commit_all("main-clash");
    if (pick(2)) repo.write(kPool[pick(kPool.size())], "uncommitted\n");
    if (pick(2)) {
      const std::string& path = kPool[pick(kPool.size())];
      repo.write(path, "staged\n");
      repo.run("git add -- '" + path + "'");
    }
    if (pick(2)) repo.write("new/untracked.txt", "untracked\n");
  }
};

struct Tally {
  std::set<std::string> done;  // "{way} into {current|other}"
  int undone = 0;
  int refused_after_change = 0;
  int stopped = 0;
};

void check_case(const fs::path& dir, const Op& op, bool current, Tally& tally) {
  RepoSnapshot before = snapshot(dir);
  auto plan = plan_git_op(dir.string(), op);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  Op run_op = op;
  run_op.expect = plan->head;
  if (plan->blocked) {
    EXPECT_EQ(git_run(dir.string(), run_op), std::unexpected(plan->steps.back().text));
    EXPECT_EQ(snapshot(dir), before);
    return;
  }
  const std::string way = plan->modes.empty() ? "fast-forward" : plan->mode;
  SCOPED_TRACE(way);
  const std::string tip = rev(dir, "refs/heads/" + op.into), source = rev(dir, "refs/heads/" + op.from);
  const bool dirty = !sh(dir, "git status --porcelain").empty();
  const bool noted = std::ranges::any_of(plan->steps, [](const PlanStep& s) { return s.text.ends_with("put back after"); });
  EXPECT_EQ(noted, current && dirty);

  auto run = git_run(dir.string(), run_op);
  ASSERT_TRUE(run.has_value()) << run.error();
  if (run->state == "stopped") {
    // Only a merge or rebase into the current branch stops, and only where the preview said.
    EXPECT_TRUE(current);
    EXPECT_FALSE(plan->conflicts.empty());
    EXPECT_FALSE(run->conflicts.empty());
    ++tally.stopped;
    auto stopped = git_resolve(dir.string(), "abort");
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    EXPECT_EQ(stopped->warning, std::nullopt);
    EXPECT_EQ(snapshot(dir), before);
    return;
  }
  EXPECT_TRUE(plan->conflicts.empty());
  const std::string made = rev(dir, "refs/heads/" + op.into);

  // The commits the preview listed are the ones the run brought in (or replayed).
  auto listed = commit_hashes(plan->commits);
  auto parents = lines_of(sh(dir, "git log -1 --format=%P " + made + " | tr ' ' '\\n'"));
  if (way == "fast-forward") {
    EXPECT_EQ(made, source);
    EXPECT_EQ(lines_of(sh(dir, "git rev-list " + tip + ".." + made)), listed);
  } else if (way == "merge") {
    EXPECT_EQ(parents, (std::vector<std::string>{tip, source}));
    EXPECT_EQ(lines_of(sh(dir, "git rev-list " + tip + ".." + source)), listed);
  } else if (way == "squash") {
    EXPECT_EQ(parents, (std::vector<std::string>{tip}));
  } else {
    EXPECT_EQ(sh(dir, "git log --format=%s " + source + ".." + made), sh(dir, "git log --format=%s " + source + ".." + tip));
    EXPECT_EQ(lines_of(sh(dir, "git rev-list " + source + ".." + tip)), listed);
  }
  // The files: every path the run changed is in the preview, and each one the preview
  // lists ends as the source has it.
  std::set<std::string> shown;
  for (const auto& f : plan->files) shown.insert(f.path);
  if (way != "rebase") {
    for (const auto& path : lines_of(sh(dir, "git diff --name-only --no-renames " + tip + " " + made))) {
      EXPECT_TRUE(shown.contains(path)) << path << " changed without being shown";
    }
    for (const auto& path : shown) EXPECT_EQ(blob_at(dir, made, path), blob_at(dir, source, path)) << path;
  }
  if (!current) {
    RepoSnapshot after = snapshot(dir);
    EXPECT_EQ(after.files, before.files);
    EXPECT_EQ(after.index, before.index);
    EXPECT_EQ(after.head, before.head);
  }
  ASSERT_TRUE(run->undo.has_value());
  EXPECT_EQ(run->undo->kind, current ? "keep" : "ref");
  if (run->warning) {
    // The set-aside changes clashed with what came in: the undo waits for that to be resolved.
    auto after = snapshot(dir);
    EXPECT_EQ(git_undo(dir.string(), *run->undo), std::unexpected(std::string("Finish or stop the one that is waiting first")));
    EXPECT_EQ(snapshot(dir), after);
    return;
  }
  tally.done.insert(way + (current ? " into current" : " into other"));

  // A copy that moved on since refuses the undo and stays as it is.
  fs::path moved = dir.string() + "-moved";
  sh(dir.parent_path(), "cp -a '" + dir.string() + "' '" + moved.string() + "'");
  if (current) {
    sh(moved, "git commit -q --allow-empty -m later");
  } else {
    sh(moved, "git update-ref refs/heads/" + op.into + " $(git commit-tree " + made + "^{tree} -p " + made + " -m later)");
  }
  auto moved_before = snapshot(moved);
  EXPECT_EQ(git_undo(moved.string(), *run->undo), std::unexpected(std::string("It changed since, so nothing was undone")));
  EXPECT_EQ(snapshot(moved), moved_before);
  ++tally.refused_after_change;

  // The token brings back every ref, the index, the work tree and the untracked files.
  EXPECT_EQ(git_undo(dir.string(), *run->undo), std::string(kUndone));
  EXPECT_EQ(snapshot(dir), before);
  ++tally.undone;
}

// One way and one kind of target per test, over the same generated repositories, so that
// each test stays small enough to run beside the others.
struct Way {
  std::string mode;
  bool current;
  std::string reaches;  // what at least one generated repository must finish as
};

// Names the parameter in one word, as the test's name shows it.
void PrintTo(const Way& way, std::ostream* os) { *os << way.mode << (way.current ? "IntoCurrent" : "IntoOther"); }

class MergeProperty : public ::testing::TestWithParam<Way> {};

TEST_P(MergeProperty, PreviewRunAndUndoAgree) {
  const Way& way = GetParam();
  Tally tally;
  for (unsigned seed = 1; seed <= 2; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    GitRepo base("base");
    Generator(seed).build(base);
    struct Case {
      std::string from, into;
    };
    std::vector<Case> cases = way.current ? std::vector<Case>{{"b1", "main"}, {"b2", "main"}}
                                          : std::vector<Case>{{"b2", "b1"}, {"main", "b1"}};
    int n = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.from + " into " + c.into + " as " + way.mode);
      fs::path dir = base.home.root() / ("case" + std::to_string(n++));
      sh(base.home.root(), "cp -a base '" + dir.filename().string() + "'");
      Op op;
      op.kind = "merge";
      op.from = c.from;
      op.into = c.into;
      op.mode = way.mode;
      check_case(dir, op, way.current, tally);
    }
  }
  // The generated repositories reach the way asked for, so the checks above ran on it.
  EXPECT_TRUE(tally.done.contains(way.reaches)) << way.reaches;
  EXPECT_GT(tally.undone, 0);
  EXPECT_EQ(tally.refused_after_change, tally.undone);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, MergeProperty,
    ::testing::Values(Way{"merge", true, "merge into current"}, Way{"squash", true, "squash into current"},
                      Way{"rebase", true, "rebase into current"}, Way{"merge", false, "merge into other"},
                      Way{"squash", false, "squash into other"}, Way{"rebase", false, "merge into other"}),
    [](const ::testing::TestParamInfo<Way>& info) {
      return info.param.mode + (info.param.current ? "IntoCurrent" : "IntoOther");
    });

}  // namespace
}  // namespace hk::gitops
