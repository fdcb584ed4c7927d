/*
 * Turns an owner's changed lines into a commit message drafted by an agent. draft_lines_message
 * computes the view by owner afresh, joins the patches of the chosen files and has draft_prompt
 * wrap them with the requests and the agent's summary. message_from_reply sends that prompt, and
 * clean_reply reduces the answer to a subject and an optional body. Nothing is committed or staged
 * here; failures come back as text.
 */
#include "owners/draft_message.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "owners/commit_lines.h"
#include "owners/line_attribution.h"
#include "programs/ask_agent.h"
#include "programs/git_runner.h"

namespace hk::owners {

namespace {

// Trims only the tail, so a body line keeps its indentation. The length is worked out by pointer
// distance, which needs trim to return a view into the same text; blank text returns early.
std::string_view trim_end(std::string_view text) {
  std::string_view t = trim(text);
  if (t.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(t.data() - text.data()) + t.size());
}

bool quote_char(char c) { return c == '"' || c == '\'' || c == '`'; }

}  // namespace

std::pair<std::string, bool> cut_at_byte_limit(std::string_view text, std::size_t limit) {
  std::string out(text);
  bool cut = cut_utf8(out, limit);
  return {std::move(out), cut};
}

// Blank requests are dropped before the singular or plural heading is chosen. The byte limit holds
// for each request separately, so the prompt still grows with their number.
std::string draft_prompt(const std::vector<std::string>& asks, std::string_view summary, std::string_view diff) {
  std::vector<std::string> requests;
  for (const auto& ask : asks) {
    std::string_view t = trim(ask);
    if (!t.empty()) requests.push_back(cut_at_byte_limit(t, kAskBytes).first);
  }
  std::string said = cut_at_byte_limit(trim(summary), kAskBytes).first;
  auto [cut_diff, diff_cut] = cut_at_byte_limit(diff, kDiffBytes);
  std::string prompt(kDraftPromptHead);
  if (requests.size() == 1) {
    prompt += "The request that led to it:\n" + requests.front() + "\n\n";
  } else if (requests.size() > 1) {
    prompt += "The requests that led to it:\n";
    for (std::size_t i = 0; i < requests.size(); ++i) {
      if (i > 0) prompt += '\n';
      prompt += "- " + requests[i];
    }
    prompt += "\n\n";
  }
  if (!said.empty()) prompt += "What the agent said it did:\n" + said + "\n\n";
  prompt += "The diff:\n" + cut_diff;
  // Tells the agent that the diff is incomplete.
  if (diff_cut) prompt += "\n(diff cut)";
  return prompt;
}

// Fence lines go but the text between them stays, then outer quotes and the subject's final
// periods are stripped. A fenced reply holding "Fix the parser." in quotes becomes Fix the parser.
std::expected<std::string, std::string> clean_reply(std::string_view reply, const std::string& agent) {
  std::string kept;
  bool first = true;
  for (std::string_view line : split(trim(reply), '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (trim(line).starts_with("```")) continue;
    if (!first) kept += '\n';
    kept += line;
    first = false;
  }
  std::string_view text = trim(kept);
  while (!text.empty() && quote_char(text.front())) text.remove_prefix(1);
  while (!text.empty() && quote_char(text.back())) text.remove_suffix(1);
  text = trim(text);
  const std::string empty = agent + " gave an empty message";
  if (text.empty()) return std::unexpected(empty);
  auto lines = split(text, '\n');
  std::string_view subject_view = trim(lines.front());
  while (subject_view.ends_with('.')) subject_view.remove_suffix(1);
  std::string subject(trim(subject_view));
  // Reached when the first line was nothing but periods.
  if (subject.empty()) return std::unexpected(empty);
  if (count_chars(subject) > kSubjectChars) {
    // Cuts by code point, so a multibyte character is never split. Indexing cps relies on
    // count_chars and utf8_decode agreeing on the count. The excess is dropped, not moved to the
    // body.
    auto cps = utf8_decode(subject);
    std::string cut;
    for (std::size_t i = 0; i < kSubjectChars; ++i) utf8_append(cut, cps[i]);
    subject = std::string(trim_end(cut));
  }
  std::vector<std::string_view> body;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = trim_end(lines[i]);
    // Skips blank lines only until the body starts, so one blank line follows the subject while
    // later paragraph breaks survive.
    if (body.empty() && line.empty()) continue;
    body.push_back(line);
  }
  std::string body_text;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (i > 0) body_text += '\n';
    body_text += body[i];
  }
  body_text = std::string(trim_end(body_text));
  if (body_text.empty()) return subject;
  return subject + "\n\n" + body_text;
}

std::expected<std::string, std::string> message_from_reply(const std::string& agent, const std::string& cwd,
                                                            const std::string& prompt,
                                                            const std::filesystem::path& home) {
  auto reply = ask_agent(agent, cwd, prompt, home, kAskOwnerCommitMessage);
  if (!reply) return std::unexpected(reply.error());
  return clean_reply(*reply, agent);
}

std::expected<std::string, std::string> draft_lines_message(const std::string& agent, const std::string& cwd,
                                                            const std::optional<std::string>& owner,
                                                            const std::vector<std::string>& files,
                                                            const std::vector<std::string>& asks,
                                                            const std::string& summary,
                                                            const std::filesystem::path& home) {
  auto root = repo_root(cwd);
  if (!root) return std::unexpected(root.error());
  auto lines = lines_by_owner(*root, sessions_edits_for_repo(*root));
  if (!lines) return std::unexpected(lines.error());
  // Matches by owner alone, without a seen token, so the draft describes the changes as they are
  // now; commit_lines does the stricter check.
  auto group = std::find_if(lines->view.groups.begin(), lines->view.groups.end(),
                            [&](const OwnerGroup& g) { return g.owner == owner; });
  if (group == lines->view.groups.end()) return std::unexpected(std::string(kMoved));
  std::vector<const OwnerFile*> chosen;
  for (const OwnerFile& file : group->files) {
    // Paths outside the group are passed over; only an empty result is refused.
    if (std::find(files.begin(), files.end(), file.path) != files.end()) chosen.push_back(&file);
  }
  if (chosen.empty()) return std::unexpected(std::string("Pick a file"));
  std::string diff;
  for (const OwnerFile* file : chosen) diff += file->patch;
  // Names are sent only when no chosen file has a patch.
  if (diff.empty()) {
    std::string names;
    for (std::size_t i = 0; i < chosen.size(); ++i) names += (i > 0 ? ", " : "") + chosen[i]->path;
    diff = "Changed files, no text diff: " + names;
  }
  const std::string prompt = draft_prompt(asks, summary, diff);
  // Any agent name other than codex starts with claude.
  const std::string first = agent == "codex" ? "codex" : "claude";
  const std::string other = first == "codex" ? "claude" : "codex";
  auto message = message_from_reply(first, *root, prompt, home);
  // The fallback depends on the ending of the error text, so rewording that error would disable
  // it. An empty message does not trigger it, and if the second agent fails too, the first one's
  // error is returned.
  if (!message && message.error().ends_with("was not found")) {
    if (auto second = message_from_reply(other, *root, prompt, home)) message = std::move(second);
  }
  if (!message) return message;
  log_line(fmt::format("owners: drafted a commit message in {} ({} files)", log_value(*root), chosen.size()));
  return message;
}

}  // namespace hk::owners
