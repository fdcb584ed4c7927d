// run_result.h: what the steps that change a repository answer, and the records the git view
// sends to ask for them.
//
// RunResult carries one sentence for the user, the commit to select, an optional warning and
// an Undo token; the interface keeps the token unchanged and sends it back to undo the step,
// which works only while the branch is still where the step left it. Op is one history
// operation as the view sends it for a preview and then for the run. Both readers are strict:
// a key given twice, a value of the wrong JSON type, or (for Undo) a missing key is refused
// with the reader's sentence before any git runs.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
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

/// A finished step.
[[nodiscard]] RunResult done_result(std::string text, std::optional<std::string> hash, std::optional<Undo> undo,
                                    std::optional<std::string> warning);
/// A step that git stopped at a conflict: "{what} stopped at {first path}. Resolve it, then
/// continue", with the conflicted paths.
[[nodiscard]] RunResult stopped_result(const std::string& dir, const std::string& what);
/// The token that takes a step back, or none when the step left HEAD where it was.
[[nodiscard]] std::optional<Undo> undo_token(const HeadState& before, const std::string& kind,
                                             const std::string& after);

/// {"state","text","hash","undo","warning","conflicts"}; undo as {"kind","branch","before","after"}.
[[nodiscard]] Json run_result_json(const RunResult& result);
[[nodiscard]] Json undo_json(const Undo& undo);
/// Reads an Op; fails with "duplicate field `{}`" or an invalid-type sentence.
[[nodiscard]] std::expected<Op, std::string> read_op(const Json& value);
/// Reads an Undo; fails like read_op, or with "missing field `{}`".
[[nodiscard]] std::expected<Undo, std::string> read_undo(const Json& value);

}  // namespace hk::gitops
