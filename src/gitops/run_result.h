// run_result.h: what the steps that change a repository answer, and the records the git view
// sends to ask for them.
//
// RunResult carries one sentence for the user, the commit to select, an optional warning and
// an Undo token; the interface keeps the token unchanged and sends it back to undo the step,
// which works only while the branch is still where the step left it. Op is one history
// operation as the view sends it for a preview and then for the run. All three are declared
// records: read_record is strict (a key given twice, a value of the wrong JSON type, or for
// Undo a missing key is refused with the reader's sentence before any git runs) and
// write_record keeps the declared key order.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/json_record.h"
#include "gitops/repo_state.h"

namespace hk::gitops {

/// The undo token: how to go back, and where the branch was before and after the step.
struct Undo {
  std::string kind;    // "keep", "mixed", "ref", "switch" or "stash"
  std::string branch;  // the branch the step worked on; empty for a detached HEAD
  std::string before;
  std::string after;
  bool operator==(const Undo&) const = default;
};

constexpr auto json_record(std::type_identity<Undo>) {
  return record("Undo", field("kind", &Undo::kind).required(), field("branch", &Undo::branch).required(),
                field("before", &Undo::before).required(), field("after", &Undo::after).required());
}

/// The outcome of a step that changes a repository.
struct RunResult {
  std::string state;  // "done" or "stopped"
  std::string text;
  std::optional<std::string> hash;  // short hash of the commit made or moved to
  std::optional<Undo> undo;
  std::optional<std::string> warning;
  std::vector<std::string> conflicts;  // only when stopped
  bool operator==(const RunResult&) const = default;
};

constexpr auto json_record(std::type_identity<RunResult>) {
  return record("RunResult", field("state", &RunResult::state), field("text", &RunResult::text),
                field("hash", &RunResult::hash), field("undo", &RunResult::undo), field("warning", &RunResult::warning),
                field("conflicts", &RunResult::conflicts));
}

/// One history operation of the git view; every text is empty and files and message are
/// none when the view left them out.
struct Op {
  std::string kind;
  std::string from;
  std::string into;
  std::string mode;
  std::string hash;
  std::optional<std::vector<std::string>> files;
  std::optional<std::string> message;
  std::string stash;
  std::string to;
  std::string expect;
  bool operator==(const Op&) const = default;
};

constexpr auto json_record(std::type_identity<Op>) {
  return record("Op", field("kind", &Op::kind), field("from", &Op::from), field("into", &Op::into),
                field("mode", &Op::mode), field("hash", &Op::hash), field("files", &Op::files),
                field("message", &Op::message), field("stash", &Op::stash), field("to", &Op::to),
                field("expect", &Op::expect));
}

/// A finished step.
[[nodiscard]] RunResult done_result(std::string text, std::optional<std::string> hash, std::optional<Undo> undo,
                                    std::optional<std::string> warning);
/// A step that git stopped at a conflict: "{what} stopped at {first path}. Resolve it, then
/// continue", with the conflicted paths.
[[nodiscard]] RunResult stopped_result(const std::string& dir, const std::string& what);
/// The token that takes a step back, or none when the step left HEAD where it was.
[[nodiscard]] std::optional<Undo> undo_token(const HeadState& before, const std::string& kind,
                                             const std::string& after);

}  // namespace hk::gitops
