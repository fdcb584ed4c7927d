/*
 * Turns a git request in plain words into a list of checked steps. git_ask gathers the branch list
 * and the latest commits, ask_prompt writes them into one prompt together with the tasks, and
 * read_ask_steps takes the JSON object out of the reply and hands its elements to one_step, which
 * gives back a step or nothing. The same BranchList and task list serve the prompt and the check,
 * so branch names and task ids are judged against what the agent was shown. The small structs
 * below become the JSON records that steps carry to the view.
 */
#include "gitops/agent_plan.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/text.h"
#include "gitops/agent_diff.h"
#include "gitops/workspace_git.h"
#include "programs/git_runner.h"

namespace hk::gitops {
namespace {

// The operation records a step carries, each with only the keys its kind has, so that the
// view can send it to the preview as it is.
struct MergeStepOp {
  std::string kind = "merge";
  std::string from;
  std::string into;
  // One of "merge", "squash" or "rebase"; merge_step turns any other word into "merge" before the
  // record is written.
  std::string mode;
};
constexpr auto json_record(std::type_identity<MergeStepOp>) {
  return record("MergeStepOp", field("kind", &MergeStepOp::kind), field("from", &MergeStepOp::from),
                field("into", &MergeStepOp::into), field("mode", &MergeStepOp::mode));
}

// A plan picks whole commits only: one_step leaves files unset and reads no such key from the
// answer.
struct PickStepOp {
  std::string kind = "pick";
  std::string hash;
  std::optional<std::vector<std::string>> files;  // none: the whole commit
};
constexpr auto json_record(std::type_identity<PickStepOp>) {
  return record("PickStepOp", field("kind", &PickStepOp::kind), field("hash", &PickStepOp::hash),
                field("files", &PickStepOp::files));
}

struct RevertStepOp {
  std::string kind = "revert";
  std::string hash;
};
constexpr auto json_record(std::type_identity<RevertStepOp>) {
  return record("RevertStepOp", field("kind", &RevertStepOp::kind), field("hash", &RevertStepOp::hash));
}

struct SwitchStepOp {
  std::string kind = "switch";
  std::string to;
};
constexpr auto json_record(std::type_identity<SwitchStepOp>) {
  return record("SwitchStepOp", field("kind", &SwitchStepOp::kind), field("to", &SwitchStepOp::to));
}

// "undo" and "stash" need nothing but their kind.
struct BareStepOp {
  // No default here, unlike the other records, because two kinds share the struct; whoever builds
  // one must name the kind.
  std::string kind;
};
constexpr auto json_record(std::type_identity<BareStepOp>) {
  return record("BareStepOp", field("kind", &BareStepOp::kind));
}

// The stash is named by its hash, since a position such as stash@{0} shifts as soon as another
// entry is pushed or dropped.
struct UnstashStepOp {
  std::string kind = "unstash";
  std::string stash;
};
constexpr auto json_record(std::type_identity<UnstashStepOp>) {
  return record("UnstashStepOp", field("kind", &UnstashStepOp::kind), field("stash", &UnstashStepOp::stash));
}

struct AmendStepOp {
  std::string kind = "amend";
  std::vector<std::string> files;  // empty: the staged change as it is
};
constexpr auto json_record(std::type_identity<AmendStepOp>) {
  return record("AmendStepOp", field("kind", &AmendStepOp::kind), field("files", &AmendStepOp::files));
}

// The keys and the words after "do" are the ones one_step and merge_step compare literally, so a
// change here needs the same change there. The limit of 12 steps is plain text and has to follow
// kAskSteps by hand.
constexpr std::string_view kPlanInstructions =
    "You plan git work for a desktop app. You do not run anything. Answer with one JSON object and nothing else.\n\n"
    "Shape: {\"say\": \"one or two plain sentences for the user\", \"steps\": [ ... ]}\n"
    "A step is one of:\n"
    "{\"do\":\"commit\",\"task\":\"<id from the list below>\",\"why\":\"...\"}\n"
    "{\"do\":\"merge\",\"from\":\"<branch>\",\"into\":\"<local branch>\",\"mode\":\"merge|squash|rebase\",\"why\":\"...\"}\n"
    "{\"do\":\"pick\",\"hash\":\"<commit>\",\"why\":\"...\"} copies one commit onto the current branch\n"
    "{\"do\":\"revert\",\"hash\":\"<commit>\",\"why\":\"...\"}\n"
    "{\"do\":\"switch\",\"to\":\"<local branch>\",\"why\":\"...\"}\n"
    "{\"do\":\"stash\"} {\"do\":\"unstash\"} {\"do\":\"undo\"} (takes the last commit off, keeps its changes) "
    "{\"do\":\"amend\"} {\"do\":\"fetch\"}\n\n"
    "Rules: use only branch names, commit hashes and task ids listed below. Never push, delete, force or create "
    "branches: the app cannot. "
    "If the request needs something outside these steps, or is a question, leave steps empty and answer in say (a "
    "Terminal command is fine there). "
    "Rebase only the current branch. Skip tasks marked running. Keep why under 12 words. At most 12 steps.\n\n";

// The first n characters of a UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t n) {
  // Counts the characters begun so far. With n = 2 and "aéb" (four bytes), the b at byte 3 is the
  // third start, so the cut falls there and "aé" comes back whole.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Each character starts with a byte that is not a continuation byte (10xxxxxx).
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == n) return text.substr(0, i);
  }
  // Reached when the text has n characters or fewer; nothing is cut then.
  return text;
}

// A member of an answer's object as trimmed text; empty when it is missing or not a text.
std::string text_member(const Json& object, std::string_view key) {
  // A number, null or a missing key all give the empty text, so callers test for one case only. A
  // hash written without quotes therefore counts as missing.
  const Json* value = find_member(object, key);
  if (!value || !value->is_string()) return "";
  return std::string(trim(value->get_ref<const std::string&>()));
}

// A count the branch list could not give is shown as unknown, never as 0.
std::string count_text(const std::optional<std::uint32_t>& count) { return count ? std::to_string(*count) : "?"; }

// The pointer leads into list.branches and holds only while that vector is left unchanged. With
// local_only set, a remote branch of the same name is passed over.
const BranchEntry* find_branch(const BranchList& list, std::string_view name, bool local_only) {
  auto it = std::find_if(list.branches.begin(), list.branches.end(), [&](const BranchEntry& b) {
    return b.name == name && !(local_only && b.remote);
  });
  return it == list.branches.end() ? nullptr : &*it;
}

// What a left-out step makes of one answer element: nothing.
using MaybeStep = std::optional<AskStep>;

MaybeStep merge_step(const Json& element, const BranchList& list) {
  MergeStepOp op;
  op.from = text_member(element, "from");
  op.into = text_member(element, "into");
  // An answer may leave the target out, which means the current branch. On a detached HEAD the
  // name stays empty, and the lookup below then drops the step.
  if (op.into.empty()) op.into = list.branch;
  std::string mode = text_member(element, "mode");
  // A rebase of a branch that is not checked out is quietly turned into a merge.
  bool current = !list.branch.empty() && op.into == list.branch;
  // Reads as squash first, then rebase only for the current branch, then merge for everything
  // else. With main checked out, "rebase" into dev becomes "merge", and so does a missing mode.
  op.mode = mode == "squash" ? "squash" : mode == "rebase" && current ? "rebase" : "merge";
  // The source may be a remote branch, but the target must be a local one. Merging a branch into
  // itself is dropped too.
  if (op.from == op.into || !find_branch(list, op.from, false) || !find_branch(list, op.into, true)) return {};
  // The names swap places for a rebase, because the target is the branch that gets rewritten: from
  // main and into topic give "Rebase topic onto main".
  std::string title = op.mode == "squash"   ? fmt::format("Squash {} into {}", op.from, op.into)
                      : op.mode == "rebase" ? fmt::format("Rebase {} onto {}", op.into, op.from)
                                            : fmt::format("Merge {} into {}", op.from, op.into);
  return AskStep{std::move(title), "", write_record(op), std::nullopt, false};
}

// Checks one element and builds its step; an empty result tells read_ask_steps to count it as left
// out. The reason text is filled in by the caller.
MaybeStep one_step(const Json& element, const BranchList& list, const std::vector<AskTask>& tasks) {
  const std::string kind = text_member(element, "do");
  // Where the view names the place of a detached HEAD, it says "HEAD".
  const std::string place = list.branch.empty() ? "HEAD" : list.branch;
  if (kind == "commit") {
    std::string id = text_member(element, "task");
    auto task = std::find_if(tasks.begin(), tasks.end(), [&](const AskTask& t) { return t.id == id; });
    if (task == tasks.end()) return {};
    // Title and id come from the matched task, not from the answer. The record is null because the
    // task id alone says what to commit.
    return AskStep{"Commit \u201c" + task->title + "\u201d", "", Json(nullptr), task->id, false};
  }
  if (kind == "revert" || kind == "pick") {
    std::string hash = text_member(element, "hash");
    if (!looks_like_hash(hash)) return {};
    // The seven characters are for the title only; the record keeps the hash as the agent gave it.
    std::string short_hash = hash.substr(0, 7);
    if (kind == "revert") return AskStep{"Revert " + short_hash, "", write_record(RevertStepOp{"revert", hash}), {}, false};
    return AskStep{fmt::format("Copy {} onto {}", short_hash, place), "",
                   write_record(PickStepOp{"pick", hash, std::nullopt}), {}, false};
  }
  if (kind == "switch") {
    std::string to = text_member(element, "to");
    // On a detached HEAD both names are empty when "to" is missing, so the first test already
    // drops the step.
    if (to == list.branch || !find_branch(list, to, true)) return {};
    return AskStep{"Switch to " + to, "", write_record(SwitchStepOp{"switch", to}), {}, false};
  }
  if (kind == "merge") return merge_step(element, list);
  if (kind == "undo") return AskStep{"Undo the last commit, keep its changes", "", write_record(BareStepOp{"undo"}), {}, false};
  if (kind == "stash") return AskStep{"Set aside the uncommitted changes", "", write_record(BareStepOp{"stash"}), {}, false};
  if (kind == "unstash") {
    // The check also guards front() below. git lists the newest stash first, so that is the one
    // brought back; the prompt gives only a count, which leaves the agent nothing to choose by.
    if (list.stashes.empty()) return {};
    return AskStep{"Bring back what was set aside", "", write_record(UnstashStepOp{"unstash", list.stashes.front().hash}),
                   {}, false};
  }
  if (kind == "amend") return AskStep{"Amend the last commit", "", write_record(AmendStepOp{}), {}, false};
  if (kind == "fetch") return AskStep{"Fetch from the remote", "", Json(nullptr), {}, true};
  // Any other word, such as "push", ends here and is left out.
  return {};
}

}  // namespace

std::string ask_prompt(const BranchList& branches, const std::vector<AskTask>& tasks, std::string_view log,
                       std::string_view request) {
  std::string prompt(kPlanInstructions);
  prompt += fmt::format("Current branch: {}\n", branches.branch.empty() ? "(detached)" : branches.branch);
  prompt += fmt::format("Tracks: {}\n", branches.upstream ? *branches.upstream : "nothing, not pushed");
  prompt += fmt::format("Uncommitted files: {}\n", branches.dirty);
  if (branches.busy) prompt += fmt::format("In progress, waiting on conflicts: {}\n", branches.busy->title);
  prompt += "\nUncommitted work, by task (id | title | files):\n";
  for (const auto& task : tasks) {
    std::string title = task.title;
    // The listing holds one task per line, so a line break in a title would look like a further
    // task.
    std::replace(title.begin(), title.end(), '\n', ' ');
    prompt += fmt::format("{} | {} | {}{}\n", task.id, title, task.files, task.running ? " | running" : "");
  }
  if (tasks.empty()) prompt += "none\n";
  prompt += "\nBranches (name | behind = commits it has that the current branch lacks | ahead of its base):\n";
  for (const auto& b : branches.branches) {
    // A row reads like "origin/topic (remote) | 2 | 0". fill_counts sets both numbers or neither,
    // so a failed count shows as "? | ?".
    prompt += fmt::format("{}{} | {} | {}\n", b.name, b.remote ? " (remote)" : b.current ? " (current)" : "",
                          count_text(b.incoming), count_text(b.outgoing));
  }
  prompt += fmt::format("\nSet aside (stashes): {}\n", branches.stashes.size());
  prompt += "\nLatest commits on the current branch:\n";
  prompt += trim(log);
  prompt += "\n\nRequest: ";
  // Cut by characters, not bytes, so the prompt never ends its request inside a multi-byte
  // character.
  prompt += first_chars(request, kAskRequestChars);
  prompt += "\n";
  return prompt;
}

std::expected<AskPlan, std::string> read_ask_steps(std::string_view answer, const BranchList& branches,
                                                   const std::vector<AskTask>& tasks) {
  // Takes the span from the first to the last brace, which drops a code fence or chatter around
  // the object. In `Sure: {"say":"ok"}.` that is bytes 6 to 17, twelve in all.
  auto open = answer.find('{');
  auto close = answer.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    // The agent answered in prose (a question, or a Terminal command to run by hand).
    return AskPlan{std::string(first_chars(trim(answer), kAskProseChars)), {}};
  }
  auto value = parse_json(answer.substr(open, close - open + 1));
  if (!value) return std::unexpected(std::string("The answer could not be read. Ask again"));

  AskPlan plan;
  std::size_t left_out = 0;
  const Json* steps = find_member(*value, "steps");
  if (steps && steps->is_array()) {
    std::size_t read = 0;
    for (const auto& element : *steps) {
      // With 14 elements, read is 12 at the thirteenth and the loop ends; the last two do not add
      // to left_out.
      if (read++ == kAskSteps) break;
      MaybeStep step = element.is_object() ? one_step(element, branches, tasks) : std::nullopt;
      if (!step) {
        ++left_out;
        continue;
      }
      step->why = text_member(element, "why");
      plan.steps.push_back(std::move(*step));
    }
  }
  // Read before the note on left-out steps, which is appended to it.
  plan.say = text_member(*value, "say");
  if (left_out > 0) {
    plan.say += fmt::format("{}{} left out: {} something this view cannot do or that does not exist.",
                            plan.say.empty() ? "" : " ", plural(left_out, "step"),
                            left_out == 1 ? "it names" : "they name");
  }
  // Only an answer with no step left out gets here empty, since the note above already fills the
  // sentence. A bare {} is such an answer.
  if (plan.say.empty() && plan.steps.empty()) plan.say = "No plan came back. Try saying it another way.";
  return plan;
}

std::expected<AskPlan, std::string> git_ask(const std::string& cwd, std::string_view agent, const std::string& text,
                                            const std::vector<AskTask>& tasks, const std::filesystem::path& home,
                                            const AgentAsk& ask) {
  // Tested before git or the agent is started.
  if (trim(text).empty()) return std::unexpected(std::string("Say what you want done first"));
  auto branches = list_branches(cwd);
  if (!branches) return std::unexpected(branches.error());
  // Without a history listing the prompt only lacks its latest commits.
  auto log = git_output(branches->root, {"log", "--no-color", "-n", "25", "--format=%h %an: %s"});
  const std::string name = agent_program_name(agent);
  auto answer = ask_agent(name, branches->root, ask_prompt(*branches, tasks, log ? *log : "", text), home, ask);
  if (!answer) return std::unexpected(answer.error());
  // Without this test an empty answer would pass as prose and give a plan with no sentence and no
  // steps.
  if (trim(*answer).empty()) return std::unexpected(name + " gave an empty answer. Try again");
  // Checks against the list read before the agent was asked, so a branch created in the meantime
  // is not known here.
  return read_ask_steps(*answer, *branches, tasks);
}

}  // namespace hk::gitops
