#include "gitops/run_result.h"

#include <functional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "gitops/workspace_git.h"

namespace hk::gitops {
namespace {

// A field reader bound to one member of the record being read.
using FieldRead = std::function<std::optional<std::string>(const Json&)>;

template <class T>
FieldRead into(T& out) {
  return [&out](const Json& v) { return read_json(v, out); };
}

// Reads an object's members in the order they come, as the interface's serde-style readers
// do: a known key seen twice or a value of the wrong type stops the reading at that member;
// unknown keys are skipped. Answers the keys that were read.
std::expected<std::set<std::string>, std::string> read_members(const Json& value, std::string_view record,
                                                              const std::vector<std::pair<std::string_view, FieldRead>>& fields) {
  if (!value.is_object()) return std::unexpected(fmt::format("invalid type: {}, expected struct {}", describe_json(value), record));
  std::set<std::string> seen;
  for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
    for (const auto& [name, read] : fields) {
      if (name != key) continue;
      if (!seen.insert(key).second) return std::unexpected(fmt::format("duplicate field `{}`", key));
      if (auto err = read(member)) return std::unexpected(*err);
    }
  }
  return seen;
}

}  // namespace

RunResult done_result(std::string text, std::optional<std::string> hash, std::optional<Undo> undo,
                      std::optional<std::string> warning) {
  return RunResult{"done", std::move(text), std::move(hash), std::move(undo), std::move(warning), {}};
}

RunResult stopped_result(const std::string& dir, const std::string& what) {
  auto conflicts = conflicted_files(dir);
  std::string where = conflicts.empty() ? std::string("a conflict") : conflicts.front();
  return RunResult{"stopped", what + " stopped at " + where + ". Resolve it, then continue", std::nullopt,
                   std::nullopt, std::nullopt, std::move(conflicts)};
}

std::optional<Undo> undo_token(const HeadState& before, const std::string& kind, const std::string& after) {
  if (after.empty() || after == before.head) return std::nullopt;
  return Undo{kind, before.branch, before.head, after};
}

Json undo_json(const Undo& undo) {
  Json out = Json::object();
  out["kind"] = undo.kind;
  out["branch"] = undo.branch;
  out["before"] = undo.before;
  out["after"] = undo.after;
  return out;
}

Json run_result_json(const RunResult& result) {
  Json out = Json::object();
  out["state"] = result.state;
  out["text"] = result.text;
  out["hash"] = result.hash ? Json(*result.hash) : Json(nullptr);
  out["undo"] = result.undo ? undo_json(*result.undo) : Json(nullptr);
  out["warning"] = result.warning ? Json(*result.warning) : Json(nullptr);
  out["conflicts"] = result.conflicts;
  return out;
}

std::expected<Op, std::string> read_op(const Json& value) {
  Op op;
  auto read = read_members(value, "Op",
                           {{"kind", into(op.kind)},
                            {"from", into(op.from)},
                            {"into", into(op.into)},
                            {"mode", into(op.mode)},
                            {"hash", into(op.hash)},
                            {"files", into(op.files)},
                            {"message", into(op.message)},
                            {"stash", into(op.stash)},
                            {"to", into(op.to)},
                            {"expect", into(op.expect)}});
  if (!read) return std::unexpected(read.error());
  return op;
}

std::expected<Undo, std::string> read_undo(const Json& value) {
  Undo undo;
  auto read = read_members(value, "Undo",
                           {{"kind", into(undo.kind)},
                            {"branch", into(undo.branch)},
                            {"before", into(undo.before)},
                            {"after", into(undo.after)}});
  if (!read) return std::unexpected(read.error());
  for (std::string_view key : {"kind", "branch", "before", "after"}) {
    if (!read->contains(std::string(key))) return std::unexpected(fmt::format("missing field `{}`", key));
  }
  return undo;
}

}  // namespace hk::gitops
