/*
 * Runs a fetch over the repository's remotes and tells the outcome in one sentence. The
 * remote-tracking tips are recorded before and after the fetch, and comparing the two sets gives
 * the number of branches to report.
 */
#include "gitops/fetch.h"

#include <cstdlib>
#include <set>
#include <vector>

#include "core/log.h"
#include "core/text.h"
#include "gitops/repo_state.h"
#include "gitops/workspace_git.h"

namespace hk::gitops {
namespace {

// Each remote-tracking branch as "ref hash"; a remote's HEAD alias is left out.
std::set<std::string> remote_tips(const std::string& root) {
  std::set<std::string> tips;
  auto out = git_output(root, {"for-each-ref", "--format=%(refname) %(objectname)", "refs/remotes"});
  if (!out) return tips;
  for (auto line : text_lines(*out)) {
    std::string_view ref = line.substr(0, line.find(' '));
    // The alias resolves to the same commit as the branch it points at, so keeping it would count
    // one move twice.
    if (ref.ends_with("/HEAD")) continue;
    tips.emplace(line);
  }
  return tips;
}

std::string ssh_command() {
  const char* own = std::getenv("GIT_SSH_COMMAND");
  if (own && is_valid_utf8(own)) return own;
  // Batch mode makes ssh fail instead of waiting for a password or passphrase; a command set in
  // the environment takes precedence.
  return "ssh -o BatchMode=yes";
}

}  // namespace

std::expected<std::string, std::string> git_fetch(const std::string& cwd) {
  auto state = head_state(cwd, DirtyPaths::skip);
  if (!state) return std::unexpected(state.error());
  const std::string& root = state->root;
  std::vector<std::string> remotes;
  if (auto out = git_output(root, {"remote"})) {
    for (auto line : text_lines(*out)) {
      if (!line.empty()) remotes.emplace_back(line);
    }
  }
  // A failed "git remote" also ends here, since it leaves the list empty.
  if (remotes.empty()) return std::unexpected("No remote to fetch from");
  auto before = remote_tips(root);
  auto fetched = run_git_env(root, {"fetch", "--all", "--prune", "--quiet"}, {{"GIT_SSH_COMMAND", ssh_command()}});
  if (!fetched) return std::unexpected(fetched.error());
  log_line("gitops: fetch in " + root + " ended with " + std::to_string(fetched->code));
  if (fetched->code != 0) {
    std::string detail;
    // Counts non-blank lines only, so the message holds at most two, joined by a space.
    int kept = 0;
    for (auto line : text_lines(fetched->err)) {
      line = trim(line);
      if (line.empty()) continue;
      if (!detail.empty()) detail += ' ';
      detail += line;
      if (++kept == 2) break;
    }
    return std::unexpected("Fetch failed: " + (detail.empty() ? std::string("git fetch failed") : detail));
  }
  // Ref and hash are compared together, so a new branch and a moved one both count. Pruned
  // branches do not, being absent from the second set: two moved and one pruned give 2.
  std::size_t changed = 0;
  for (const auto& tip : remote_tips(root)) changed += !before.contains(tip);
  std::string names;
  for (const auto& remote : remotes) names += (names.empty() ? "" : ", ") + remote;
  if (changed == 0) return "Fetched " + names + ". Nothing new";
  if (changed == 1) return "Fetched " + names + ". 1 branch has new commits";
  return "Fetched " + names + ". " + std::to_string(changed) + " branches have new commits";
}

}  // namespace hk::gitops
