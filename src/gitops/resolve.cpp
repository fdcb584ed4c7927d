#include "gitops/resolve.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/files.h"
#include "core/log.h"
#include "gitops/repo_lock.h"
#include "gitops/repo_state.h"
#include "gitops/workspace_git.h"

namespace hk::gitops {
namespace {

struct ResolveSteps {
  std::string_view kind;
  std::vector<std::string> abort;
  std::vector<std::string> go_on;  // empty: marking the files resolved is all
};

const std::array<ResolveSteps, 5>& resolve_steps() {
  static const std::array<ResolveSteps, 5> steps = {{
      {"merge", {"merge", "--abort"}, {"commit", "--no-edit"}},
      {"rebase", {"rebase", "--abort"}, {"-c", "core.editor=true", "rebase", "--continue"}},
      {"pick", {"cherry-pick", "--abort"}, {"-c", "core.editor=true", "cherry-pick", "--continue"}},
      {"revert", {"revert", "--abort"}, {"-c", "core.editor=true", "revert", "--continue"}},
      {"conflict", {}, {}},
  }};
  return steps;
}

const ResolveSteps& steps_of(std::string_view kind) {
  for (const auto& s : resolve_steps()) {
    if (s.kind == kind) return s;
  }
  return resolve_steps().back();
}

// Whether the file holds a conflict marker. The file is read in pieces and only the start of
// each line is kept, so a huge file costs no memory; what is not a regular file (or a link to
// one) is passed over and never opened for reading, so a FIFO cannot hang the check.
bool has_conflict_markers(const std::filesystem::path& path) {
  auto fd = open_regular_file(path);
  if (!fd) return false;
  std::string start;  // the first bytes of the current line
  std::size_t length = 0;
  auto line_ends = [&]() {
    bool marker = false;
    if (length <= 9) {
      std::string_view line = start;
      if (line.ends_with('\r')) line.remove_suffix(1);
      marker = is_conflict_marker(line);
    } else {
      marker = start.starts_with("<<<<<<< ") || start.starts_with(">>>>>>> ");
    }
    start.clear();
    length = 0;
    return marker;
  };
  std::array<char, 65536> buffer{};
  for (;;) {
    ssize_t n = ::read(fd->get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      char c = buffer[static_cast<std::size_t>(i)];
      if (c == '\n') {
        if (line_ends()) return true;
        continue;
      }
      if (start.size() < 9) start.push_back(c);
      ++length;
    }
  }
  return length > 0 && line_ends();
}

std::optional<std::string> finish_warning(const std::string& root, const OperationState& waiting) {
  // After set-aside changes clashed on their way back, the clash is what was just resolved:
  // the entry's changes are in the files now, and putting it back again would clash again.
  if (waiting.kind == "conflict" && has_set_aside(root)) {
    auto dropped = run_git_env(root, {"stash", "drop", "-q"});
    if (!dropped) return dropped.error();
    if (dropped->code != 0) return git_failure(*dropped, "Git stash drop");
    return std::nullopt;
  }
  return restore_set_aside(root);
}

RunResult stopped_again(const std::string& root) {
  auto stopped = stopped_result(root, "It");
  if (has_set_aside(root)) stopped.warning = std::string(kUnderSetAside);
  return stopped;
}

}  // namespace

bool is_conflict_marker(std::string_view line) {
  if (line == "=======") return true;
  return line.size() >= 8 && (line.starts_with("<<<<<<< ") || line.starts_with(">>>>>>> "));
}

std::expected<RunResult, std::string> git_resolve(const std::string& cwd, const std::string& action) {
  auto top = repo_root(cwd);
  if (!top) return std::unexpected(top.error());
  auto lock = lock_repository(*top);
  const std::string& root = *top;
  auto waiting = operation_in_progress(root);
  if (!waiting) return std::unexpected("Nothing is waiting");
  log_line("gitops: " + action + " the " + waiting->kind + " in " + root);
  const ResolveSteps& steps = steps_of(waiting->kind);

  if (action == "abort") {
    if (steps.abort.empty()) return std::unexpected("This one can't be stopped here. Resolve the files, then continue");
    auto stopped = run_git_env(root, steps.abort);
    if (!stopped) return std::unexpected(stopped.error());
    if (stopped->code != 0) return std::unexpected(git_failure(*stopped, "Stopping"));
    return done_result("Stopped. Everything is as it was", std::nullopt, std::nullopt, restore_set_aside(root));
  }
  if (action != "continue") return std::unexpected(action + " is not an action");

  for (const auto& path : waiting->conflicts) {
    if (has_conflict_markers(std::filesystem::path(root) / path)) {
      return std::unexpected(path + " still has conflict markers. Resolve them first");
    }
  }
  // Marks the files resolved; a long list goes in runs under the system's argument limit.
  for (const auto& chunk : chunk_paths(waiting->conflicts)) {
    std::vector<std::string> args = {"add", "--"};
    args.insert(args.end(), chunk.begin(), chunk.end());
    auto added = run_git_env(root, args);
    if (!added) return std::unexpected(added.error());
    if (added->code != 0) return std::unexpected(git_failure(*added, "Git add"));
  }
  if (!steps.go_on.empty()) {
    auto went = run_git_env(root, steps.go_on, {{"GIT_EDITOR", "true"}, {"GIT_SEQUENCE_EDITOR", "true"}});
    if (!went) return std::unexpected(went.error());
    if (went->code != 0) {
      auto again = operation_in_progress(root);
      if (again && !again->conflicts.empty()) return stopped_again(root);
      return std::unexpected(git_failure(*went, "Continuing"));
    }
  }
  if (operation_in_progress(root)) return stopped_again(root);
  auto warning = finish_warning(root, *waiting);
  std::optional<std::string> hash;
  if (auto head = rev_parse_verify(root, "HEAD")) hash = short_hash(root, *head);
  return done_result("Done. The conflicts are resolved", std::move(hash), std::nullopt, std::move(warning));
}

}  // namespace hk::gitops
