// overview_prompts.h: the fixed texts sent to the agents that analyse and check a project.
//
// The folder reaches the agent only as its working folder; the checklist prompt joins in the
// items' ids, titles and check commands and nothing else (never their fix commands).
#pragma once

#include <string>
#include <vector>

#include "kit/overview_store.h"

namespace hk::kit {

/// The analysis prompt, one fixed text.
const std::string& overview_prompt();
/// The checklist prompt for these items.
std::string checklist_prompt(const std::vector<Check>& items);
/// The answer the fake mode "1" gives instead of asking an agent.
const std::string& fake_overview_answer();
/// The claude --allowedTools of the checklist run: reading files and read-only probes only.
const std::string& checklist_allowed_tools();

}  // namespace hk::kit
