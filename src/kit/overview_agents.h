// overview_agents.h: the two agent runs of the overview: writing the analysis and checking
// its setup checklist on this computer.
//
// Each asks the requested agent first ("codex" asks Codex, anything else Claude Code) and the
// other only when the first one's program is not found; when both fail, the first one's error
// is the answer. Both block the calling thread for up to their limit and hold no lock.
// The fake mode (OverviewDeps::fake) "1" answers with fixed texts after 3 seconds and "broken"
// fails after 3 seconds, without starting any program.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/overview_store.h"
#include "programs/ask_agent.h"

namespace hk::kit {

/// What the runs take from outside. The shell installs it at set-up (install_overview_deps).
struct OverviewDeps {
  /// The fake mode, HARBORKIT_FAKE_OVERVIEW's value: "1" and "broken" fake the runs, anything
  /// else asks the agents.
  std::string fake;
};
/// Makes these the deps of every later run.
void install_overview_deps(OverviewDeps deps);
/// The installed deps (none faked until set-up installs them).
OverviewDeps overview_deps();

/// The options of the analysis and of the checklist run.
const AgentAsk& overview_ask();
const AgentAsk& checklist_ask();

/// Asks for the analysis of the folder and makes its record (not yet stored).
[[nodiscard]] std::expected<Saved, std::string> write_overview_blocking(const std::string& agent,
                                                                       const std::string& folder,
                                                                       const std::filesystem::path& home,
                                                                       const OverviewDeps& deps);
/// Asks the agent to judge each item; the items with their new states and notes.
[[nodiscard]] std::expected<std::vector<Check>, std::string> run_checklist_blocking(
    const std::string& agent, const std::string& folder, const std::filesystem::path& home,
    const std::vector<Check>& items, const OverviewDeps& deps);
/// Reads RESULT lines into copies of the items; none set means nothing usable was said.
[[nodiscard]] std::vector<Check> read_check_results(std::string_view answer, const std::vector<Check>& items,
                                                    bool& any_set);
/// The folder's short commit name, or empty when git gives none.
std::string current_head(const std::string& folder);

}  // namespace hk::kit
