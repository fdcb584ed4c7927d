// Every history operation but the merge over generated repositories: random commits on a
// branch and a side branch, uncommitted, staged and untracked changes, a set-aside entry. For
// each, what the preview shows is what the run does, a refused preview changes nothing, the
// undo token brings back everything, and a copy that moved on since refuses the undo.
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

const std::vector<std::string> kPool = {"a.txt", "b.txt", "d/e.txt", "sp ace.txt"};

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }
std::string rev(const fs::path& dir, const std::string& name) { return first_line(sh(dir, "git rev-parse " + name)); }
std::set<std::string> changed_paths(const fs::path& dir, const std::string& a, const std::string& b) {
  auto lines = lines_of(sh(dir, "git diff --name-only --no-renames " + a + " " + b));
  return {lines.begin(), lines.end()};
}

struct Generator {
  std::mt19937 rng;
  explicit Generator(unsigned seed) : rng(seed) {}
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); }

  void commits(const GitRepo& repo, const std::string& tag, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      for (unsigned k = 0, files = 1 + pick(2); k < files; ++k) {
        // Mostly a file of the commit's own, so that most operations go through; now and
        // then a shared one, so that some conflict.
        std::string path = pick(3) == 0 ? kPool[pick(kPool.size())] : tag + std::to_string(i) + "-" + std::to_string(k) + ".txt";
        repo.write(path, tag + " " + std::to_string(i) + " " + std::to_string(pick(1000)) + "\n");
      }
      // Authors differ per commit, so that a copy that took the wrong one shows.
      repo.run("git add -A && GIT_AUTHOR_NAME='Au " + tag + std::to_string(i) + "' GIT_AUTHOR_EMAIL=au" +
               std::to_string(i) + "@example.com GIT_AUTHOR_DATE='170000" + std::to_string(1000 + pick(9000)) +
               " +0200' git commit -q -m '" + tag + " " + std::to_string(i) + "'");
    }
  }

  void build(const GitRepo& repo) {
    for (const auto& path : kPool) repo.write(path, "base " + path + "\n");
    repo.commit_all("base");
    commits(repo, "early", 1);
    repo.run("git switch -q -c side");
    commits(repo, "side", 2);
    repo.run("git switch -q main");
    commits(repo, "main", 3 + pick(3));
    // One set-aside entry from before, for bringing back.
    repo.write(kPool[pick(kPool.size())], "set aside earlier\n");
    repo.run("git stash push -q -m earlier");
    if (pick(2)) repo.write(kPool[pick(kPool.size())], "uncommitted\n");
    if (pick(3) == 0) {
      const std::string& path = kPool[pick(kPool.size())];
      repo.write(path, "staged\n");
      repo.run("git add -- '" + path + "'");
    }
    if (pick(2)) repo.write("new/untracked.txt", "untracked\n");
  }
};

struct Tally {
  std::set<std::string> done, blocked;
  int undone = 0, refused_after_change = 0, stopped = 0;
};

// Moves the copy on so that the token no longer names where it is.
void move_on(const fs::path& dir, const Undo& undo) {
  if (undo.kind == "keep" || undo.kind == "mixed") sh(dir, "git commit -q --allow-empty -m later");
  else if (undo.kind == "ref") sh(dir, "git update-ref refs/heads/" + undo.branch + " $(git commit-tree " + undo.after + "^{tree} -p " + undo.after + " -m later)");
  else if (undo.kind == "switch") sh(dir, "git switch -q -c later");
  else sh(dir, "echo later > later.txt && git stash push -q -u -m later");
}

// What the run did agrees with what the preview showed, kind by kind.
void check_agrees(const fs::path& dir, const Op& op, const GitPlan& plan, const RunResult& run,
                  const RepoSnapshot& before, const std::string& head_before) {
  const std::string head = rev(dir, "HEAD");
  if (op.kind == "pick") {
    const bool elsewhere = !op.into.empty();
    const std::string made = elsewhere ? rev(dir, "refs/heads/" + op.into) : head;
    std::set<std::string> ticked;
    for (const auto& f : plan.files) {
      if (f.checked) ticked.insert(f.path);
    }
    EXPECT_EQ(changed_paths(dir, made + "~1", made), ticked);
    // The copy keeps the author name, e-mail and date of the original.
    EXPECT_EQ(sh(dir, "git log -1 --format='%an %ae %ad' " + made), sh(dir, "git log -1 --format='%an %ae %ad' " + op.hash));
    EXPECT_EQ(first_line(sh(dir, "git log -1 --format=%B " + made)), first_line(*plan.message));
    if (elsewhere) {
      auto after = snapshot(dir);
      EXPECT_EQ(after.files, before.files);
      EXPECT_EQ(after.index, before.index);
    }
  } else if (op.kind == "squash" || op.kind == "move") {
    EXPECT_EQ(rev(dir, "HEAD^{tree}"), rev(dir, head_before + "^{tree}"));
    auto after = snapshot(dir);
    EXPECT_EQ(after.files, before.files);
    EXPECT_EQ(after.index, before.index);
    if (op.kind == "move") {
      // The new history is the order the preview listed, each commit with its author kept.
      auto subjects = lines_of(sh(dir, "git log --format='%an|%s' -n " + std::to_string(plan.commits.size()) + " HEAD"));
      std::vector<std::string> shown;
      for (const auto& c : plan.commits) {
        shown.push_back(first_line(sh(dir, "git log -1 --format='%an|%s' " + c.hash)));
      }
      EXPECT_EQ(subjects, shown);
    } else {
      EXPECT_EQ(std::stoi(first_line(sh(dir, "git rev-list --count HEAD"))) + 1,
                std::stoi(first_line(sh(dir, "git rev-list --count " + head_before))));
    }
  } else if (op.kind == "undo") {
    EXPECT_EQ(head, rev(dir, head_before + "^"));
  } else if (op.kind == "amend") {
    EXPECT_EQ(rev(dir, "HEAD^"), rev(dir, head_before + "^"));
    EXPECT_EQ(sh(dir, "git log -1 --format=%B HEAD"), *plan.message + "\n\n");
    for (const auto& f : plan.files) {
      if (f.checked) {
        EXPECT_TRUE(changed_paths(dir, head_before, "HEAD").contains(f.path)) << f.path;
      }
    }
  } else if (op.kind == "revert") {
    std::set<std::string> shown;
    for (const auto& f : plan.files) shown.insert(f.path);
    EXPECT_EQ(changed_paths(dir, head_before, "HEAD"), shown);
  } else if (op.kind == "stash") {
    EXPECT_TRUE(sh(dir, "git status --porcelain").empty());
  } else if (op.kind == "unstash") {
    auto status = sh(dir, "git status --porcelain --untracked-files=all");
    for (const auto& f : plan.files) EXPECT_NE(status.find(f.path), std::string::npos) << f.path;
  } else if (op.kind == "switch") {
    EXPECT_EQ(first_line(sh(dir, "git symbolic-ref --short HEAD")), op.to);
  }
  (void)run;
}

void check_case(const fs::path& dir, const Op& op, Tally& tally) {
  RepoSnapshot before = snapshot(dir);
  const std::string head_before = rev(dir, "HEAD");
  const bool staged = !sh(dir, "git diff --cached --name-only").empty();
  auto plan = plan_git_op(dir.string(), op);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  Op run_op = op;
  run_op.expect = plan->head;
  if (plan->blocked) {
    EXPECT_EQ(git_run(dir.string(), run_op), std::unexpected(plan->steps.back().text));
    EXPECT_EQ(snapshot(dir), before);
    tally.blocked.insert(op.kind);
    return;
  }
  auto run = git_run(dir.string(), run_op);
  // Two refusals only the run can make: an uncommitted file that the other branch changes too
  // (git refuses the switch), and an amend of a clean folder with its message unchanged.
  if (!run && (run.error().starts_with("Git switch failed") ||
               run.error() == "Nothing changes: tick a file or edit the message")) {
    EXPECT_EQ(snapshot(dir), before);
    tally.blocked.insert(op.kind);
    return;
  }
  ASSERT_TRUE(run.has_value()) << run.error();
  if (run->state == "stopped") {
    // Only where the preview said it would.
    EXPECT_FALSE(plan->conflicts.empty());
    EXPECT_FALSE(run->conflicts.empty());
    ++tally.stopped;
    if (op.kind == "unstash") return;
    auto stopped = git_resolve(dir.string(), "abort");
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    EXPECT_EQ(stopped->warning, std::nullopt);
    EXPECT_EQ(snapshot(dir), before);
    return;
  }
  EXPECT_TRUE(plan->conflicts.empty() || op.kind == "unstash");
  check_agrees(dir, op, *plan, *run, before, head_before);
  tally.done.insert(op.kind);
  if (!run->undo) {
    // Only bringing back gives no token.
    EXPECT_EQ(op.kind, "unstash");
    return;
  }
  if (run->warning) return;

  fs::path moved = dir.string() + "-moved";
  sh(dir.parent_path(), "cp -a '" + dir.string() + "' '" + moved.string() + "'");
  move_on(moved, *run->undo);
  auto moved_before = snapshot(moved);
  EXPECT_EQ(git_undo(moved.string(), *run->undo), std::unexpected(std::string("It changed since, so nothing was undone")));
  EXPECT_EQ(snapshot(moved), moved_before);
  ++tally.refused_after_change;

  EXPECT_EQ(git_undo(dir.string(), *run->undo), std::string(kUndone));
  auto after = snapshot(dir);
  if (staged && (op.kind == "undo" || op.kind == "stash")) {
    // Taking a commit off and setting changes aside leave staged changes unstaged: git's own
    // reset and stash do so, and the way back keeps every file and commit but not the staging.
    EXPECT_EQ(after.refs, before.refs);
    EXPECT_EQ(after.head, before.head);
    EXPECT_EQ(after.files, before.files);
  } else {
    EXPECT_EQ(after, before);
  }
  ++tally.undone;
}

// The operations to try on one generated repository, by kind.
std::vector<Op> ops_of(const fs::path& dir, const std::string& kind, Generator& g) {
  auto main_commits = lines_of(sh(dir, "git rev-list --first-parent main"));  // newest first
  auto side_commits = lines_of(sh(dir, "git rev-list main..side"));
  std::vector<Op> ops;
  auto add = [&](auto fill) {
    Op op;
    op.kind = kind;
    fill(op);
    ops.push_back(std::move(op));
  };
  if (kind == "pick") {
    add([&](Op& op) { op.hash = side_commits[g.pick(side_commits.size())]; });
    add([&](Op& op) {
      op.hash = side_commits.front();
      auto files = lines_of(sh(dir, "git diff --name-only " + side_commits.front() + "~1 " + side_commits.front()));
      op.files = std::vector<std::string>{files.front()};
    });
    add([&](Op& op) { op.hash = main_commits[g.pick(3)], op.into = "side", op.message = "copied over"; });
  } else if (kind == "squash") {
    const unsigned k = g.pick(3);
    add([&](Op& op) { op.hash = main_commits[k], op.to = main_commits[k + 1]; });
    add([&](Op& op) { op.hash = main_commits[k + 1], op.to = main_commits[k], op.message = "folded\n\nboth"; });
    add([&](Op& op) { op.hash = main_commits[0], op.to = main_commits[2]; });
  } else if (kind == "move") {
    for (int i = 0; i < 3; ++i) {
      add([&](Op& op) {
        op.hash = main_commits[g.pick(4)];
        op.to = main_commits[g.pick(4)];
        op.mode = g.pick(2) ? "above" : "below";
      });
    }
  } else if (kind == "undo") {
    add([](Op&) {});
  } else if (kind == "amend") {
    add([&](Op& op) { op.message = "reworded"; });
    add([&](Op& op) {
      op.files = lines_of(sh(dir, "git ls-files -m -o --exclude-standard"));
    });
  } else if (kind == "revert") {
    add([&](Op& op) { op.hash = main_commits[g.pick(4)]; });
    add([&](Op& op) { op.hash = main_commits[0], op.message = "Take it back"; });
  } else if (kind == "stash") {
    add([](Op&) {});
  } else if (kind == "unstash") {
    add([&](Op& op) { op.stash = rev(dir, "refs/stash").substr(0, 8); });
  } else if (kind == "switch") {
    add([&](Op& op) { op.to = "side"; });
  }
  return ops;
}

class HistoryProperty : public ::testing::TestWithParam<std::string> {};

TEST_P(HistoryProperty, PreviewRunAndUndoAgree) {
  const std::string kind = GetParam();
  Tally tally;
  for (unsigned seed = 1; seed <= 2; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    GitRepo base("base");
    Generator g(seed);
    g.build(base);
    int n = 0;
    for (const auto& op : ops_of(base.dir, kind, g)) {
      SCOPED_TRACE(kind + " " + op.hash + " " + op.to + " " + op.mode + " into " + op.into);
      fs::path dir = base.home.root() / ("case" + std::to_string(n++));
      sh(base.home.root(), "cp -a base '" + dir.filename().string() + "'");
      check_case(dir, op, tally);
    }
  }
  // The generated repositories reach a run of the kind, so the checks above ran on it.
  EXPECT_TRUE(tally.done.contains(kind)) << kind;
  if (kind != "unstash") {
    EXPECT_GT(tally.undone, 0);
    EXPECT_EQ(tally.refused_after_change, tally.undone);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, HistoryProperty,
                         ::testing::Values("pick", "squash", "move", "undo", "amend", "revert", "stash", "unstash",
                                           "switch"),
                         [](const ::testing::TestParamInfo<std::string>& row) { return row.param; });

}  // namespace
}  // namespace hk::gitops
