// fetch.h: bringing every remote of a repository up to date (git_fetch).
//
// All remotes are fetched with pruning and without ever asking for a password, a passphrase
// or a host key (ssh in batch mode unless the user set GIT_SSH_COMMAND). The remote-tracking
// branches before and after are compared to say in one sentence how many changed. Branches
// and files of the work tree are not touched.
#pragma once

#include <expected>
#include <string>

namespace hk::gitops {

/// "Fetched {remotes}. Nothing new" or "... {n} branch(es) ha(s|ve) new commits"; fails with
/// head_state's texts, "No remote to fetch from", "Could not run git: {}" or "Fetch failed: {}".
[[nodiscard]] std::expected<std::string, std::string> git_fetch(const std::string& cwd);

}  // namespace hk::gitops
