/*
 * Turns a ticket into a prompt, has an agent answer it, and reduces the answer to a small brief
 * that is stored for reuse. tracker_brief drives the steps: look for a kept brief, open the
 * ticket, build the prompt, run the agent, cut the JSON out of its reply, clean each field and
 * store the result. The agent's text is treated as loose input, so missing braces, a wrong shape
 * or empty fields end in one "did not write an overview" message and nothing is stored. The
 * store's lock is held only for the lookup and the final write.
 */
#include "trackers/ticket_brief.h"

#include <cstdlib>

#include <fmt/format.h>

#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/time.h"
#include "programs/ask_agent.h"
#include "trackers/tracker_provider.h"

namespace hk::trackers {

const std::string_view kBriefInstructions =
    "You brief a developer on a ticket before they start on it. Reply with JSON only, no code fence, in this "
    "shape:\n"
    "{\"summary\": \"...\", \"todo\": [\"...\"], \"test\": [\"...\"]}\n"
    "summary: one sentence of at most 120 characters that says what has to change.\n"
    "todo: 2 to 5 short items, each starting with a verb, about what to change. Use the screens, fields and "
    "behaviour the ticket names. Do not invent file names, APIs or causes.\n"
    "test: 2 to 6 short steps a tester follows to check the change. The last step says what they should see.\n"
    "Write in English, whatever language the ticket is in. Plain text in every string, no markdown.\n"
    "\n";

std::string brief_prompt(const Ticket& t) {
  std::string out(kBriefInstructions);
  out += fmt::format("{} {} {}: {}\n", tracker_display_name(t.kind), t.type_label, t.key, t.title);
  if (!t.status.empty() || !t.priority.empty()) {
    std::string both = t.status;
    // Status "Open" with priority "High" gives "Open, High"; a priority alone gets no leading
    // comma.
    if (!t.priority.empty()) both += (both.empty() ? "" : ", ") + t.priority;
    out += fmt::format("Status: {}\n", both);
  }
  if (std::string_view d = trim(t.description); !d.empty()) {
    out += fmt::format("\n{}:\n{}\n", t.description_label.empty() ? "Description" : t.description_label, truncate_chars(d, 6000));
  }
  if (!t.criteria.empty()) {
    out += "\nAcceptance criteria:\n";
    for (std::size_t i = 0; i < t.criteria.size() && i < 20; ++i) {
      out += fmt::format("- {}\n", truncate_chars(trim(t.criteria[i]), 300));
    }
  }
  // Only the count is passed on, so the agent knows that the text may not tell everything.
  if (!t.images.empty()) out += fmt::format("\n{} images are attached to the ticket (not shown here).\n", t.images.size());
  if (!t.comments.empty()) {
    out += "\nComments:\n";
    for (std::size_t i = 0; i < t.comments.size() && i < 8; ++i) {
      out += fmt::format("- {}: {}\n", t.comments[i].who, truncate_chars(trim(t.comments[i].text), 600));
    }
  }
  return out;
}

std::expected<BriefReply, std::string> read_brief_reply(std::string_view json) {
  auto parsed = parse_json(json);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->is_object()) return std::unexpected("the answer is not an object");
  return read_record<BriefReply>(*parsed);
}

std::string clean_brief_text(std::string_view text) {
  // Words split at Unicode white space and joined by one space.
  std::string joined;
  bool pending_space = false;
  for (char32_t cp : utf8_decode(text)) {
    if (is_unicode_space(cp)) {
      // A space is only noted here and written before the next visible character, so leading and
      // trailing white space vanish and a run becomes one space.
      pending_space = !joined.empty();
      continue;
    }
    if (pending_space) joined += ' ';
    pending_space = false;
    utf8_append(joined, cp);
  }
  std::string_view rest = joined;
  // Loops because marks can be stacked: "- * Open the page" loses both before the text is reached.
  while (true) {
    if (rest.starts_with('-') || rest.starts_with('*') || rest.starts_with(' ')) {
      rest.remove_prefix(1);
    } else if (rest.starts_with("\u2022")) {
      // The bullet character takes three bytes in UTF-8.
      rest.remove_prefix(3);
    } else {
      break;
    }
  }
  // Counting goes up to three so that a longer number can be told from a list number: "12. Save"
  // becomes "Save", while "100. Save" stays whole. The space after the mark is required too, so
  // "3.5 seconds" keeps its number.
  std::size_t digits = 0;
  while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if ((digits == 1 || digits == 2) && (rest.substr(digits, 2) == ". " || rest.substr(digits, 2) == ") ")) {
    rest.remove_prefix(digits + 2);
  }
  return std::string(trim(rest));
}

std::vector<std::string> clean_brief_list(const std::vector<std::string>& list, std::size_t n) {
  std::vector<std::string> out;
  for (const auto& entry : list) {
    // Entries that clean to nothing don't count towards n, so later ones can take their place.
    if (out.size() == n) break;
    std::string cleaned = truncate_chars(clean_brief_text(entry), 240);
    if (!cleaned.empty()) out.push_back(std::move(cleaned));
  }
  return out;
}

std::expected<std::pair<std::string, std::string>, std::string> tracker_brief_blocking(
    const std::string& prompt, const std::filesystem::path& home) {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp as the agent's working folder.
  std::filesystem::path cwd = tmp && *tmp ? tmp : "/tmp";
  auto claude = ask_agent("claude", cwd, prompt, home, kAskTicketBrief);
  if (claude) return std::pair{std::move(*claude), std::string("claude")};
  // The fallback depends on how the error text ends: only a missing program leads to Codex, while
  // any other Claude failure is returned as it is. Rewording that text in ask_agent would turn the
  // fallback off.
  if (!claude.error().ends_with("was not found")) return std::unexpected(claude.error());
  auto codex = ask_agent("codex", cwd, prompt, home, kAskTicketBrief);
  if (codex) return std::pair{std::move(*codex), std::string("codex")};
  if (codex.error().ends_with("was not found")) {
    return std::unexpected("Claude Code or Codex is needed to write an overview");
  }
  return std::unexpected(codex.error());
}

std::expected<Brief, std::string> tracker_brief(const std::string& account_id, const std::string& key, bool again) {
  // The same "account|key" form that push_link_event uses for histories.
  std::string history = fmt::format("{}|{}", account_id, key);
  if (!again) {
    // Held for this block only, so the slow network and agent calls below don't block other users
    // of the store.
    auto state = lock_trackers();
    if (auto it = state->links.briefs.find(history); it != state->links.briefs.end()) return it->second;
  }
  auto ticket = open_ticket(account_id, key);
  if (!ticket) return std::unexpected(ticket.error());
  auto home = home_dir();
  if (!home) return std::unexpected("Could not find the home folder");
  auto reply = tracker_brief_blocking(brief_prompt(*ticket), *home);
  if (!reply) return std::unexpected(reply.error());
  const auto& [text, by] = *reply;
  std::string unusable = fmt::format("{} did not write an overview. Try again", by == "codex" ? "Codex" : "Claude");
  // Takes the span from the first "{" to the last "}", which drops a code fence or a sentence
  // around the object even though the instructions forbid them.
  std::size_t open = text.find('{'), close = text.rfind('}');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::unexpected(unusable);
  auto read = read_brief_reply(std::string_view(text).substr(open, close - open + 1));
  if (!read) return std::unexpected(unusable);
  Brief brief;
  // The limits here are looser than what the instructions ask for (200 characters against 120, 6
  // items against 5, 8 steps against 6), so a slightly long answer is still kept.
  brief.summary = truncate_chars(clean_brief_text(read->summary), 200);
  brief.todo = clean_brief_list(read->todo, 6);
  brief.test = clean_brief_list(read->test, 8);
  // A brief needs a summary and at least one of the two lists.
  if (brief.summary.empty() || (brief.todo.empty() && brief.test.empty())) return std::unexpected(unusable);
  brief.at = now_ms();
  brief.by = by;
  // The lock handle is a temporary that ends with this statement, before save_trackers is called.
  // As the entry is replaced only now, a failed attempt at a new brief leaves the kept one
  // untouched.
  lock_trackers()->links.briefs[history] = brief;
  log_line(fmt::format("trackers: {} wrote an overview of {}", by, key));
  save_trackers();
  return brief;
}

}  // namespace hk::trackers
