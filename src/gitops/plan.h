// plan.h: the preview of a history operation, and the run that carries out the same preview.
//
// The git view never changes history blindly: plan_git_op answers a GitPlan (what will
// happen step by step, the commits that move, the files that change, the same operation as a
// Terminal command, the run button's label), and git_run makes that preview again from the
// repository as it is now, refuses when HEAD moved since the preview the user saw (Op.expect)
// or when the preview is blocked, and only then hands the fresh plan to the operation's
// runner. So a run always does what a preview of the current state says, never what an
// outdated one said. Two previews come before any operation's own: a git operation already
// waiting, and a branch without commits. A preview never changes the repository; git_run
// holds the repository's lock from its first check to its last step.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/json_record.h"
#include "gitops/repo_state.h"
#include "gitops/run_result.h"

namespace hk::gitops {

/// One line of a preview: "ok", "info", "warn" or "stop", and its text.
struct PlanStep {
  std::string kind;
  std::string text;
  bool operator==(const PlanStep&) const = default;
};

constexpr auto json_record(std::type_identity<PlanStep>) {
  return record("PlanStep", field("kind", &PlanStep::kind), field("text", &PlanStep::text));
}

/// Two names and the word that joins them ("feature", "into", "main").
struct PlanRoute {
  std::string a;
  std::string b;
  std::string verb;
  bool operator==(const PlanRoute&) const = default;
};

constexpr auto json_record(std::type_identity<PlanRoute>) {
  return record("PlanRoute", field("a", &PlanRoute::a), field("b", &PlanRoute::b), field("verb", &PlanRoute::verb));
}

/// A commit that the operation moves.
struct PlanCommit {
  std::string hash;
  std::string short_hash;
  std::string author;
  std::string subject;
  bool operator==(const PlanCommit&) const = default;
};

constexpr auto json_record(std::type_identity<PlanCommit>) {
  return record("PlanCommit", field("hash", &PlanCommit::hash), field("short", &PlanCommit::short_hash),
                field("author", &PlanCommit::author), field("subject", &PlanCommit::subject));
}

/// A file that the operation changes.
struct PlanFile {
  std::string path;
  std::string status;  // git's letter: "M", "A", "D", "T" …
  std::uint32_t added = 0;
  std::uint32_t removed = 0;
  bool binary = false;
  bool conflict = false;
  bool checked = true;
  bool operator==(const PlanFile&) const = default;
};

constexpr auto json_record(std::type_identity<PlanFile>) {
  return record("PlanFile", field("path", &PlanFile::path), field("status", &PlanFile::status),
                field("added", &PlanFile::added), field("removed", &PlanFile::removed),
                field("binary", &PlanFile::binary), field("conflict", &PlanFile::conflict),
                field("checked", &PlanFile::checked));
}

/// The preview of one Op.
struct GitPlan {
  std::string kind;
  std::string title;
  std::string sub;
  std::optional<PlanRoute> route;
  std::vector<std::string> modes;
  std::string mode;
  std::vector<PlanStep> steps;
  std::vector<PlanCommit> commits;
  std::string commits_label;
  std::vector<PlanFile> files;
  std::string files_label;
  bool checkable = false;
  std::optional<std::string> message;
  std::string command;
  std::string go;
  bool blocked = false;
  std::vector<std::string> conflicts;
  std::vector<std::string> highlight;
  std::string head;
  bool operator==(const GitPlan&) const = default;
};

constexpr auto json_record(std::type_identity<GitPlan>) {
  return record("GitPlan", field("kind", &GitPlan::kind), field("title", &GitPlan::title),
                field("sub", &GitPlan::sub), field("route", &GitPlan::route), field("modes", &GitPlan::modes),
                field("mode", &GitPlan::mode), field("steps", &GitPlan::steps), field("commits", &GitPlan::commits),
                field("commitsLabel", &GitPlan::commits_label), field("files", &GitPlan::files),
                field("filesLabel", &GitPlan::files_label), field("checkable", &GitPlan::checkable),
                field("message", &GitPlan::message), field("command", &GitPlan::command), field("go", &GitPlan::go),
                field("blocked", &GitPlan::blocked), field("conflicts", &GitPlan::conflicts),
                field("highlight", &GitPlan::highlight), field("head", &GitPlan::head));
}

/// The preview of an Op; fails with head_state's texts, "{kind} is not something this window
/// does", or the texts of the operation's own preview (a branch or commit that does not exist).
[[nodiscard]] std::expected<GitPlan, std::string> plan_git_op(const std::string& cwd, const Op& op);
/// Makes the preview again and runs it under the repository's lock; fails with "{title}.
/// Finish or stop it first", "Something changed since the preview. Look at it again", the
/// last step of a blocked preview, or the runner's failure sentence.
[[nodiscard]] std::expected<RunResult, std::string> git_run(const std::string& cwd, const Op& op);

}  // namespace hk::gitops
