/*
 * Runs an agent on a folder, to write its overview or to judge its checklist, and turns the text
 * answer into records. Both blocking functions follow the fake mode of the deps they are given,
 * get an Answer from a fixed text or from ask_with_fallback, and pass it through the same reader
 * either way. An empty overview, or a checklist answer without one usable result, is an error that
 * names the agent that answered.
 */
#include "kit/overview_agents.h"

#include <chrono>
#include <set>

#include "core/locked.h"
#include "core/text.h"
#include "core/time.h"
#include "kit/front_matter.h"
#include "kit/kit_scan.h"
#include "kit/kit_walk.h"
#include "kit/overview_answer.h"
#include "kit/overview_prompts.h"
#include "programs/git_runner.h"

namespace hk::kit {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const AgentAsk& overview_ask() { return kAskProjectOverview; }

// Built on the first call and kept from then on, so the returned reference stays valid.
const AgentAsk& checklist_ask() {
  static const AgentAsk ask{"haiku", "Bash,Read,Glob,Grep", 240s, checklist_allowed_tools()};
  return ask;
}

// Empty stands for a git failure, so a folder without a repository or a commit still gets its
// overview, with no head.
std::string current_head(const std::string& folder) {
  auto out = git_output(folder, {"rev-parse", "--short", "HEAD"});
  if (!out) return "";
  return std::string(trim(*out));
}

namespace {

Locked<OverviewDeps> installed;  // taken alone and only for a moment

constexpr const char* kFakeBroken = "claude failed: faked by HARBORKIT_FAKE_OVERVIEW=broken";

struct Answer {
  std::string text;
  std::string agent;
};

// The first agent, then the second only when the first one's program is not found.
std::expected<Answer, std::string> ask_with_fallback(const std::string& requested, const std::string& folder,
                                                     const fs::path& home, const std::string& prompt,
                                                     const AgentAsk& ask) {
  std::string first = requested == "codex" ? "codex" : "claude";
  std::string second = first == "codex" ? "claude" : "codex";
  auto answer = ask_agent(first, folder, prompt, home, ask);
  if (answer) return Answer{std::move(*answer), first};
  // The test is on the end of ask_agent's error text, so the wording there and here must change
  // together. Other failures are returned without trying the second agent.
  if (!answer.error().ends_with("was not found")) return std::unexpected(answer.error());
  auto other = ask_agent(second, folder, prompt, home, ask);
  if (other) return Answer{std::move(*other), second};
  return std::unexpected(answer.error());
}

}  // namespace

void install_overview_deps(OverviewDeps deps) {
  *installed.lock() = std::move(deps);
}

// Hands out a copy, so the lock is gone before a run starts and a later install does not change a
// run under way.
OverviewDeps overview_deps() {
  return *installed.lock();
}

std::expected<Saved, std::string> write_overview_blocking(const std::string& agent, const std::string& folder,
                                                          const fs::path& home, const OverviewDeps& deps) {
  const std::string& mode = deps.fake;
  Answer answer;
  if (mode == "broken") {
    sleep_blocking(3s);
    return std::unexpected(std::string(kFakeBroken));
  }
  if (mode == "1") {
    sleep_blocking(3s);
    answer = {fake_overview_answer(), agent == "codex" ? "codex" : "claude"};
  } else {
    auto asked = ask_with_fallback(agent, folder, home, overview_prompt(), overview_ask());
    if (!asked) return std::unexpected(asked.error());
    answer = std::move(*asked);
  }
  auto read = read_overview_answer(answer.text);
  if (read.overview.empty()) return std::unexpected(answer.agent + " gave an empty answer");

  std::set<std::string> existing;
  for (const auto& e : list_skills_scan(strip_trailing_slashes(folder), home).skills) {
    // Commands count as well as skills; user and plugin entries do not, so an idea may share a
    // name with one of those.
    if (e.scope == "project") existing.insert(e.name);
  }
  std::erase_if(read.ideas, [&](const Idea& idea) { return existing.contains(idea.name); });

  Saved saved;
  saved.overview = std::move(read.overview);
  saved.setup = std::move(read.setup);
  saved.head = current_head(folder);
  // A negative time is stored as 0; cast straight to unsigned, -1 would become
  // 18446744073709551615.
  saved.made = static_cast<std::uint64_t>(std::max<std::int64_t>(now_ms(), 0));
  saved.agent = answer.agent;
  saved.ideas = std::move(read.ideas);
  saved.checks = std::move(read.checks);
  return saved;
}

std::vector<Check> read_check_results(std::string_view answer, const std::vector<Check>& items, bool& any_set) {
  std::vector<Check> out = items;
  for (auto& item : out) {
    // Old verdicts go first, so an item the answer does not mention comes back with an empty state
    // rather than a stale one.
    item.state.clear();
    item.note.clear();
  }
  any_set = false;
  for (auto line : text_lines(answer)) {
    auto t = strip_bullet(line);
    while (!t.empty() && t.front() == '`') t.remove_prefix(1);
    while (!t.empty() && t.back() == '`') t.remove_suffix(1);
    // A line such as "- `RESULT git ;; OK ;; found`" has lost its bullet and backticks by now and
    // gives id git, state ok, note found. RESULT itself must be in capitals.
    if (!t.starts_with("RESULT ")) continue;
    auto parts = split_parts(t.substr(7), 3);
    if (parts.size() < 2) continue;
    std::string id = to_lower(parts[0]);
    std::string state = to_lower(parts[1]);
    if (state != "ok" && state != "warn" && state != "missing") continue;
    // The id read is in lower case, so an item's own id must be too. The first item with that id
    // takes the result, and a later line for it replaces an earlier one.
    for (auto& item : out) {
      if (item.id != id) continue;
      item.state = state;
      std::string note = parts.size() > 2 ? parts[2] : std::string();
      std::string cut;
      std::size_t count = 0;
      // Cuts at 160 code points, not bytes, so no character is split.
      for (char32_t cp : utf8_decode(note)) {
        if (count++ == 160) break;
        utf8_append(cut, cp);
      }
      item.note = std::move(cut);
      any_set = true;
      break;
    }
  }
  return out;
}

std::expected<std::vector<Check>, std::string> run_checklist_blocking(const std::string& agent,
                                                                      const std::string& folder,
                                                                      const fs::path& home,
                                                                      const std::vector<Check>& items,
                                                                      const OverviewDeps& deps) {
  const std::string& mode = deps.fake;
  Answer answer;
  if (mode == "broken") {
    sleep_blocking(3s);
    return std::unexpected(std::string(kFakeBroken));
  }
  if (mode == "1") {
    sleep_blocking(3s);
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) text += '\n';
      // Items a, b and c get ok, missing, ok, so two or more items show both states.
      text += i % 2 == 0 ? "RESULT " + items[i].id + " ;; ok ;; found, faked"
                         : "RESULT " + items[i].id + " ;; missing ;; not found, faked";
    }
    answer = {std::move(text), agent == "codex" ? "codex" : "claude"};
  } else {
    auto asked = ask_with_fallback(agent, folder, home, checklist_prompt(items), checklist_ask());
    if (!asked) return std::unexpected(asked.error());
    answer = std::move(*asked);
  }
  bool any_set = false;
  auto judged = read_check_results(answer.text, items, any_set);
  // One usable result is enough. An empty item list ends here too, as nothing can be set.
  if (!any_set) return std::unexpected(answer.agent + " gave no check results");
  return judged;
}

}  // namespace hk::kit
