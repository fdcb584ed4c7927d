/*
 * Reads the tool calls of a Claude transcript and records them in the SessionState.
 * summarize_claude_tool is the main path: it derives a label and perhaps an action from the call's
 * name and input, applies the call's effects on plan and turn, then writes to chat, actions, log
 * and tool_calls. The call id is stored in the chat item, in tool_calls and in pending_ids, which
 * lets set_chat_result and refresh_pending find the call again. Plan changes pass through
 * set_steps, which needs the old steps still in place. The JSON helpers answer a missing or
 * mistyped member with null or empty text, so callers seldom check.
 */
#include "sessions/tool_calls.h"

#include <algorithm>
#include <array>

#include "core/text.h"
#include "sessions/session_paths.h"

namespace hk::sessions {

namespace {

constexpr std::size_t kSessionActions = 6;
constexpr std::size_t kRoundActions = 8;
constexpr std::size_t kSessionFiles = 200;
constexpr std::size_t kRoundFiles = 60;

// Words that may stand before the program itself; is_look_only_command steps over them, so "sudo
// ls" is judged as ls.
constexpr std::array<std::string_view, 12> kPrefixWords = {"env",  "time", "nice", "nohup", "sudo", "command",
                                                           "exec", "then", "do",   "else",  "{",    "("};
// Commands led by these settle nothing: is_look_only_command goes on to the next command, and a
// line made only of them is not look-only.
constexpr std::array<std::string_view, 18> kPassedOver = {"for",  "while", "until", "if",     "elif", "fi",
                                                          "done", "case",  "esac",  "}",      ")",    "cd",
                                                          "export", "set", "true",  ":",      "echo", "printf"};
// One of these must lead some command of a line for it to count as look-only.
constexpr std::array<std::string_view, 27> kLookOnly = {"git",  "ls",   "find", "fd",   "tree", "grep", "egrep",
                                                        "rg",   "ag",   "ack",  "cat",  "bat",  "head", "tail",
                                                        "less", "more", "wc",   "file", "stat", "du",   "which",
                                                        "pwd",  "diff", "cmp",  "sed",  "awk",  "jq"};

template <std::size_t N>
bool in_list(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

void add_file_to(std::vector<FileStat>& files, std::size_t limit, const std::string& path, std::uint64_t added,
                 std::uint64_t removed) {
  // A path already listed goes on counting even when the list is full; the limit only turns new
  // paths away.
  for (FileStat& f : files) {
    if (f.path == path) {
      f.added += added;
      f.removed += removed;
      return;
    }
  }
  if (files.size() < limit) files.push_back(FileStat{path, added, removed});
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Accepts "FOO=1" and "FOO=", but not "=x" or "--opt=1", whose dashes are no name characters. What
// follows the "=" is not looked at.
bool is_assignment(std::string_view word) {
  std::size_t eq = word.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  return std::all_of(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(eq), is_name_char);
}

// The commands of a shell line: a newline, ";", "&&" and "||" end one outside quotes; after a
// single "|" the rest of that command is ignored, so only a pipeline's first program counts.
std::vector<std::string> shell_commands(std::string_view line) {
  std::vector<std::string> out;
  std::string current;
  bool skipping = false;
  char quote = 0;
  // The clear is needed because a moved-from string has unspecified content. Empty commands are
  // pushed too; they yield no words later.
  auto end_command = [&] {
    out.push_back(std::move(current));
    current.clear();
    skipping = false;
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    // Quotes are followed while skipping as well, so a ";" inside a quoted argument after a pipe
    // does not end the command.
    if (quote) {
      if (c == quote) quote = 0;
      if (!skipping) current += c;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      if (!skipping) current += c;
      continue;
    }
    if (c == '\n' || c == ';') {
      end_command();
      continue;
    }
    // Tested before the single "|", or "||" would start a skip instead of a new command. A lone
    // "&" falls through and stays in the text.
    if ((c == '&' || c == '|') && i + 1 < line.size() && line[i + 1] == c) {
      ++i;
      end_command();
      continue;
    }
    if (c == '|') {
      // Lasts until the next separator: "grep x a | sort; rm b" gives "grep x a " and " rm b".
      skipping = true;
      continue;
    }
    if (!skipping) current += c;
  }
  // The last command has no separator to end it, so it is closed here; an empty line thus gives
  // one empty command.
  end_command();
  return out;
}

// The words are views into command, which must outlive them. A newline is no separator here
// because shell_commands has already split at the unquoted ones.
std::vector<std::string_view> shell_words(std::string_view command) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  while (i < command.size()) {
    while (i < command.size() && is_space(command[i])) ++i;
    std::size_t start = i;
    while (i < command.size() && !is_space(command[i])) ++i;
    // Leading brackets are peeled off next, so "(ls" is read as "ls" and a bare "(" vanishes.
    std::string_view word = command.substr(start, i - start);
    while (!word.empty() && (word.front() == '(' || word.front() == '{')) word.remove_prefix(1);
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

// The text without its leading white space.
std::string_view trim_start(std::string_view text) {
  // Relies on trim returning a view into the same text: the distance between the two starts is the
  // length of the leading white space. Blank text returns early, as there is no start to measure.
  std::string_view t = trim(text);
  if (t.empty()) return {};
  return text.substr(static_cast<std::size_t>(t.data() - text.data()));
}

std::string replace_underscores(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}

// The task id a TaskUpdate names: a text without leading "#", or a number in decimal.
std::string task_update_id(const Json* input) {
  // The first key present decides, even when its value is of a type that gives an empty id. "#3"
  // and the number 3 both become "3", so either form finds the same task.
  for (std::string_view key : {"taskId", "id", "task_id"}) {
    const Json* v = json_member(input, key);
    if (!v) continue;
    if (v->is_string()) {
      std::string_view t = trim(v->get_ref<const std::string&>());
      while (!t.empty() && t.front() == '#') t.remove_prefix(1);
      return std::string(t);
    }
    if (v->is_number_integer() || v->is_number_unsigned()) return v->dump();
    if (v->is_number_float()) return v->dump();
    return {};
  }
  return {};
}

// The text of a question and its options, as the chat shows it.
std::optional<std::string> question_text(const Json& item) {
  // Without a question text the whole item is left out, while an option without a label is merely
  // skipped. "Go?" with the labels "Yes" and "No" becomes three lines: "Go?", "- Yes" and "- No".
  const Json* q = json_member(&item, "question");
  if (!q || !q->is_string()) return std::nullopt;
  std::string out(trim(q->get_ref<const std::string&>()));
  std::string options;
  if (const Json* opts = json_member(&item, "options"); opts && opts->is_array()) {
    for (const Json& option : *opts) {
      const Json* label = json_member(&option, "label");
      if (!label || !label->is_string()) continue;
      if (!options.empty()) options += '\n';
      options += "- ";
      options += trim(label->get_ref<const std::string&>());
    }
  }
  if (!options.empty()) out += "\n" + options;
  return out;
}

// Plan steps sent by the turn-plan tool of the desktop app.
std::vector<PlanStep> turn_plan_steps(const SessionState& state, const Json* input) {
  // A list of items replaces the whole plan; without one, the input is read as edits to the
  // present steps.
  if (const Json* items = json_member(input, "items"); items && items->is_array()) {
    std::vector<PlanStep> steps;
    for (const Json& item : *items) {
      const Json* content = json_member(&item, "content");
      if (!content || !content->is_string()) continue;
      // No status means a deleted or cancelled step, which is dropped from the plan.
      auto status = step_status(json_str(item, "status"));
      if (!status) continue;
      steps.push_back(PlanStep{first_line(content->get_ref<const std::string&>(), 160), *status});
    }
    return steps;
  }
  // The edits go to a copy, because set_steps compares the result with state.steps to see what was
  // finished.
  std::vector<PlanStep> steps = state.steps;
  const Json* advance = json_member(input, "advance");
  if (advance && advance->is_boolean() && advance->get<bool>() && !steps.empty()) {
    auto active = std::find_if(steps.begin(), steps.end(), [](const PlanStep& s) { return s.status == "active"; });
    if (active != steps.end()) active->status = "done";
    auto todo = std::find_if(steps.begin(), steps.end(), [](const PlanStep& s) { return s.status == "todo"; });
    if (todo != steps.end()) todo->status = "active";
  }
  // Step numbers count from 1: with three steps, 3 gives index 2, while 0 and 4 are refused and
  // change nothing.
  auto step_number = [&](const Json& v) -> std::optional<std::size_t> {
    if (!v.is_number_integer() && !v.is_number_unsigned()) return std::nullopt;
    std::int64_t n = v.get<std::int64_t>();
    if (n < 1 || static_cast<std::size_t>(n) > steps.size()) return std::nullopt;
    return static_cast<std::size_t>(n - 1);
  };
  if (const Json* done = json_member(input, "done"); done && done->is_array()) {
    for (const Json& v : *done) {
      if (auto i = step_number(v)) steps[*i].status = "done";
    }
  }
  // Applied last, so a step named in both "done" and "start" ends up active.
  if (const Json* start = json_member(input, "start")) {
    if (auto i = step_number(*start)) steps[*i].status = "active";
  }
  return steps;
}

}  // namespace

// A missing member, a null and a value that is not text all look like an empty text. The view
// points into the Json, which must outlive it.
std::string_view json_str(const Json* value, std::string_view key) {
  const Json* v = json_member(value, key);
  if (!v || !v->is_string()) return {};
  return v->get_ref<const std::string&>();
}

// Takes null and non-objects, so lookups can be chained without a check between them.
const Json* json_member(const Json* value, std::string_view key) {
  if (!value || !value->is_object()) return nullptr;
  return find_member(*value, key);
}

std::string tool_result_text(const Json* value) {
  std::string joined;
  std::string_view text = tool_result_view(value, joined);
  // Equal pointers mean the view covers joined itself, which can be returned as it is; otherwise
  // the text lies in the Json and is copied out.
  if (text.data() == joined.data()) return joined;
  return std::string(text);
}

// The view points into value or into joined, so both must outlive it and joined must stay
// unchanged meanwhile. Parts that hold no text are skipped.
std::string_view tool_result_view(const Json* value, std::string& joined) {
  if (!value) return {};
  if (value->is_string()) return value->get_ref<const std::string&>();
  if (!value->is_array()) return {};
  // One part is viewed where it lies; only several are joined.
  const std::string* only = nullptr;
  bool several = false;
  for (const Json& item : *value) {
    const std::string* piece = nullptr;
    if (item.is_string()) {
      piece = &item.get_ref<const std::string&>();
    } else if (const Json* text = json_member(&item, "text"); text && text->is_string()) {
      piece = &text->get_ref<const std::string&>();
    }
    if (!piece) continue;
    if (!only) {
      only = piece;
      continue;
    }
    // The first piece is copied only when a second turns up; "a", "b", "c" end as one text with a
    // newline between each two.
    if (!several) joined = *only;
    several = true;
    joined += '\n';
    joined += *piece;
  }
  if (several) return joined;
  return only ? std::string_view(*only) : std::string_view();
}

std::string input_text(const Json* input, std::string_view key) { return std::string(trim(json_str(input, key))); }

std::string action_path(const SessionState& state, const Json* input, std::string_view home) {
  std::string p = input_text(input, "file_path");
  if (p.empty()) p = input_text(input, "notebook_path");
  return short_path(state.cwd, p, home);
}

void add_file_change(SessionState& state, const std::string& path, std::uint64_t added, std::uint64_t removed) {
  // Round and session count separately: a path that the full round list turns away can still enter
  // the session's list, and before the first prompt only the session counts.
  if (Round* round = current_round(state)) add_file_to(round->files, kRoundFiles, path, added, removed);
  add_file_to(state.files, kSessionFiles, path, added, removed);
}

void add_action(SessionState& state, const std::string& text) {
  // Appended first and trimmed after, so the oldest action gives way to the new one, unlike the
  // file lists, which refuse what comes late.
  state.actions.push_back(text);
  while (state.actions.size() > kSessionActions) state.actions.erase(state.actions.begin());
  if (Round* round = current_round(state)) {
    round->actions.push_back(text);
    while (round->actions.size() > kRoundActions) round->actions.erase(round->actions.begin());
  }
}

std::optional<std::string> step_status(std::string_view text) {
  if (text == "done" || text == "completed") return "done";
  if (text == "active" || text == "in_progress") return "active";
  if (text == "deleted" || text == "cancelled") return std::nullopt;
  return "todo";
}

void set_steps(SessionState& state, std::vector<PlanStep> steps, OptTime time) {
  // Has to run before state.steps is replaced, as the old list tells which steps are newly done.
  // Steps are matched by text, not by place, so a reordered plan announces nothing again, but a
  // reworded finished step does.
  for (const PlanStep& step : steps) {
    if (step.status != "done") continue;
    bool was_done = std::any_of(state.steps.begin(), state.steps.end(),
                                [&](const PlanStep& old) { return old.text == step.text && old.status == "done"; });
    if (!was_done) push_event(state, "done", "Finished: " + truncate_chars(step.text, 90), time);
  }
  if (Round* round = current_round(state)) round->steps = steps;
  state.steps = std::move(steps);
}

std::vector<PlanStep> todo_steps(const Json* todos) {
  std::vector<PlanStep> steps;
  if (!todos || !todos->is_array()) return steps;
  for (const Json& item : *todos) {
    const Json* text = nullptr;
    // The first of these keys that holds a text names the step; an item with none of them is
    // skipped.
    for (std::string_view key : {"content", "activeForm", "subject"}) {
      const Json* v = json_member(&item, key);
      if (v && v->is_string()) {
        text = v;
        break;
      }
    }
    if (!text) continue;
    auto status = step_status(json_str(item, "status"));
    if (!status) continue;
    steps.push_back(PlanStep{text->get<std::string>(), *status});
  }
  return steps;
}

std::vector<PlanStep> task_steps(const std::vector<TaskItem>& items) {
  std::vector<PlanStep> steps;
  steps.reserve(items.size());
  for (const TaskItem& item : items) steps.push_back(PlanStep{item.subject, item.status});
  return steps;
}

// Shows the newest pending call only. If its id is not in tool_calls, pending is cleared and older
// ids are not tried.
void refresh_pending(SessionState& state) {
  if (!state.pending_ids.empty()) {
    auto it = state.tool_calls.find(state.pending_ids.back());
    if (it != state.tool_calls.end()) {
      state.pending = it->second.summary;
      return;
    }
  }
  state.pending.reset();
}

void set_chat_result(SessionState& state, std::string_view call_id, std::string state_text, std::string out) {
  // Chat items that are no tool calls have an empty call_id, so an empty id would match one of
  // them.
  if (call_id.empty() || !state.chat) return;
  // Searched from the newest item back. If the item has already been cut from the buffer, the
  // result is dropped silently.
  for (auto it = state.chat->rbegin(); it != state.chat->rend(); ++it) {
    if (it->call_id == call_id) {
      it->state = std::move(state_text);
      it->out = std::move(out);
      return;
    }
  }
}

std::string strip_cd(std::string_view command) {
  std::string_view c = trim_start(command);
  // Removes one leading change of folder: "cd /a && make test" becomes "make test". Without a "&&"
  // the command stays whole apart from its leading white space.
  if (c.starts_with("cd ")) {
    std::size_t amp = c.find("&&", 3);
    if (amp != std::string_view::npos) return std::string(trim_start(c.substr(amp + 2)));
  }
  return std::string(c);
}

bool is_look_only_command(std::string_view command) {
  // Stays false until a look-only program is met, so an empty line or "cd x && true" is not
  // look-only.
  bool looked = false;
  for (const std::string& cmd : shell_commands(command)) {
    auto words = shell_words(cmd);
    std::size_t i = 0;
    while (i < words.size()) {
      if (is_assignment(words[i]) || in_list(kPrefixWords, words[i])) {
        ++i;
      } else if (words[i] == "timeout") {
        // Skips the duration too, so "timeout 5 ls" is judged as ls. This can step past the last
        // word, which the check after the loop allows for.
        i += 2;
      } else {
        break;
      }
    }
    if (i >= words.size()) continue;
    std::string_view program = words[i];
    // Judged by file name: "/usr/bin/grep" counts as grep.
    if (std::size_t slash = program.rfind('/'); slash != std::string_view::npos) program.remove_prefix(slash + 1);
    if (in_list(kPassedOver, program)) continue;
    if (in_list(kLookOnly, program)) {
      looked = true;
      continue;
    }
    // One program outside the lists decides for the whole line, as in "ls && make".
    return false;
  }
  return looked;
}

std::string url_host(std::string_view url) {
  std::size_t scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  // Without a "/" find gives npos and substr keeps the whole rest.
  rest = rest.substr(0, rest.find('/'));
  while (rest.starts_with("www.")) rest.remove_prefix(4);
  return std::string(rest);
}

void keep_tool_call(SessionState& state, const std::string& id, ToolCall call) {
  // A call seen again under the same id replaces the earlier entry.
  state.tool_calls.insert_or_assign(id, std::move(call));
}

// The label goes to the log, the action to the action lists and the chat. A tool without an action
// leaves a log line and no action entry, and its label then serves as the pending summary.
void summarize_claude_tool(SessionState& state, const Json& part, OptTime time, std::string_view home) {
  const std::string id(json_str(part, "id"));
  const std::string name(json_str(part, "name"));
  // Stands in for a missing input, so input is never null and lookups simply find nothing. It is
  // static because the pointer to it is used throughout the call.
  static const Json kNull;
  const Json* input_member = json_member(&part, "input");
  const Json* input = input_member ? input_member : &kNull;
  // The path exactly as the call gave it, kept for the ToolCall and for add_shot, while labels and
  // actions show the short form.
  std::optional<std::string> note;
  for (std::string_view key : {"file_path", "notebook_path"}) {
    const Json* v = json_member(input, key);
    if (v && v->is_string()) {
      note = v->get<std::string>();
      break;
    }
  }

  const bool mcp = name.starts_with("mcp__");
  std::string server, tool;
  if (mcp) {
    // The 5 is the length of "mcp__": "mcp__files__read_all" gives the server "files" and the tool
    // "read_all". Without a second "__" all the rest is the server and the tool stays empty.
    std::string_view rest = std::string_view(name).substr(5);
    std::size_t sep = rest.find("__");
    server = std::string(rest.substr(0, sep));
    if (sep != std::string_view::npos) tool = std::string(rest.substr(sep + 2));
  }

  std::optional<std::string> detail;
  for (std::string_view key : {"description", "action_summary"}) {
    std::string d = input_text(input, key);
    if (!d.empty()) {
      detail = std::move(d);
      break;
    }
  }
  // The call's own description wins over the fallback and is cut to 120 characters; the fallback
  // is used as passed.
  auto detail_or = [&](std::string fallback) { return detail ? first_line(*detail, 120) : fallback; };
  auto file_label = [&] {
    std::string p(json_str(input, "file_path"));
    if (p.empty()) p = std::string(json_str(input, "notebook_path"));
    return name + "(" + short_path(state.cwd, p, home) + ")";
  };

  std::string label = name;
  std::optional<std::string> action;
  std::string tid;
  if (name == "Bash") {
    label = "Bash(" + first_line(json_str(input, "command"), 80) + ")";
    // The label keeps the command as written, while the action leaves out a leading change of
    // folder, so its 80 characters go to what is run.
    action = detail_or("Run " + first_line(strip_cd(input_text(input, "command")), 80));
  } else if (name == "Read" || name == "NotebookRead") {
    label = file_label();
    action = "Read " + action_path(state, input, home);
  } else if (name == "Edit" || name == "MultiEdit" || name == "NotebookEdit") {
    label = file_label();
    action = "Edit " + action_path(state, input, home);
  } else if (name == "Write") {
    label = file_label();
    action = "Write " + action_path(state, input, home);
  } else if (name == "Grep") {
    label = "Grep(" + first_line(json_str(input, "pattern"), 60) + ")";
    action = "Search for " + first_line(input_text(input, "pattern"), 60);
  } else if (name == "Glob") {
    label = "Glob(" + first_line(json_str(input, "pattern"), 60) + ")";
    action = "Find " + first_line(input_text(input, "pattern"), 60);
  } else if (name == "Task" || name == "Agent") {
    label = "Task(" + first_line(json_str(input, "description"), 60) + ")";
    action = detail_or("Run an agent");
  } else if (name == "WebFetch") {
    label = "WebFetch(" + url_host(json_str(input, "url")) + ")";
    action = "Read " + url_host(input_text(input, "url"));
  } else if (name == "WebSearch") {
    label = "WebSearch(" + first_line(json_str(input, "query"), 60) + ")";
    action = "Search the web for " + first_line(input_text(input, "query"), 60);
  } else if (name == "Skill") {
    std::string skill = input_text(input, "skill");
    // Only the part after the last colon is shown: "docs:pdf" gives "Use the pdf skill".
    std::size_t colon = skill.rfind(':');
    action = "Use the " + (colon == std::string::npos ? skill : skill.substr(colon + 1)) + " skill";
  } else if (name == "TodoWrite") {
    // No action is set, so the call itself adds nothing to the chat; it shows through the steps
    // set below.
    label = "Update Todos";
  } else if (name == "ExitPlanMode") {
    label = "Plan ready";
    action = "Plan ready";
  } else if (name == "AskUserQuestion") {
    label = "Question for you";
    action = "Question for you";
  } else if (name == "TaskCreate") {
    label = "TaskCreate(" + first_line(json_str(input, "subject"), 60) + ")";
  } else if (name == "TaskUpdate") {
    tid = task_update_id(input);
    label = "TaskUpdate(#" + tid + " " + std::string(json_str(input, "status")) + ")";
  } else if (name == "TaskGet" || name == "TaskList" || name == "ToolSearch") {
    // Label only.
  } else if (mcp) {
    label = server + ": " + tool;
    if (!name.starts_with("mcp__ccd_")) {
      std::size_t dashes = static_cast<std::size_t>(std::count(server.begin(), server.end(), '-'));
      // A server name is shown only up to 24 bytes and two dashes: "my_files" and "read_all" give
      // "my files: read all". A UUID, with 36 characters and four dashes, is left out and the tool
      // stands alone.
      action = detail_or(server.size() <= 24 && dashes <= 2
                             ? replace_underscores(server) + ": " + replace_underscores(tool)
                             : replace_underscores(tool));
    }
  } else {
    action = detail_or(name);
  }

  // Effects of the call on the plan, the turn and the session's files.
  state.turn_cut = name == "AskUserQuestion" || name == "ExitPlanMode";
  if ((name == "Read" || name == "Edit" || name == "Write" || name == "MultiEdit") && note) add_shot(state, *note);
  if (name == "TodoWrite") {
    set_steps(state, todo_steps(json_member(input, "todos")), time);
  } else if (name == "TaskCreate") {
    std::string subject = "Task";
    for (std::string_view key : {"subject", "content", "title", "description"}) {
      const Json* v = json_member(input, key);
      if (v && v->is_string()) {
        subject = v->get<std::string>();
        break;
      }
    }
    // The input read here gives no task number, so the item is filed under "?" and the call id. A
    // TaskUpdate finds it only once its id equals the one the update names.
    state.task_items.push_back(TaskItem{"?" + id, first_line(subject, 160), "todo"});
    set_steps(state, task_steps(state.task_items), time);
  } else if (name == "TaskUpdate") {
    auto item = std::find_if(state.task_items.begin(), state.task_items.end(),
                             [&](const TaskItem& t) { return t.id == tid; });
    // An update for an unknown task changes nothing, not even the steps.
    if (item != state.task_items.end()) {
      std::string_view status = json_str(input, "status");
      const Json* subject = json_member(input, "subject");
      if (status == "deleted") {
        state.task_items.erase(item);
      } else {
        if (const Json* s = json_member(input, "status"); s && s->is_string()) {
          // A "cancelled" status maps to nothing, so the item keeps its former status; only
          // "deleted" removes it.
          if (auto mapped = step_status(status)) item->status = *mapped;
        }
        if (subject && subject->is_string()) item->subject = first_line(subject->get_ref<const std::string&>(), 160);
      }
      set_steps(state, task_steps(state.task_items), time);
    }
  } else if (name == "ExitPlanMode") {
    if (const Json* plan = json_member(input, "plan"); plan && plan->is_string()) {
      std::string p = truncate_chars(trim(plan->get_ref<const std::string&>()), 6000);
      if (Round* round = current_round(state)) round->plan = p;
      state.plan = std::move(p);
    }
    // turn_cut was set above for this tool, so the user's answer joins this round as a follow-up.
    state.turn = TurnState::Plan;
    push_event(state, "need", "Plan ready", time);
  } else if (name == "mcp__ccd_turn__update_plan") {
    set_steps(state, turn_plan_steps(state, input), time);
  } else if (name == "mcp__ccd_turn__wrap_up") {
    bool any_active = std::any_of(state.steps.begin(), state.steps.end(), [](const PlanStep& s) { return s.status == "active"; });
    if (any_active) {
      // Changed in a copy, so set_steps still finds these steps active in state.steps and
      // announces them as finished. Steps still to do are left alone.
      std::vector<PlanStep> steps = state.steps;
      for (PlanStep& s : steps) {
        if (s.status == "active") s.status = "done";
      }
      set_steps(state, std::move(steps), time);
    }
  }

  if (state.chat) {
    std::optional<ChatItem> item;
    if (name == "ExitPlanMode") {
      const Json* plan = json_member(input, "plan");
      // Cut anew from the input, since the chat takes up to 40000 characters and state.plan only
      // 6000.
      std::string text = plan && plan->is_string() ? truncate_chars(trim(plan->get_ref<const std::string&>()), 40000) : "";
      item = make_chat_item(state, "plan", std::move(text), time);
    } else if (name == "AskUserQuestion") {
      std::string text;
      if (const Json* questions = json_member(input, "questions"); questions && questions->is_array()) {
        for (const Json& q : *questions) {
          auto qt = question_text(q);
          if (!qt) continue;
          if (!text.empty()) text += "\n\n";
          text += *qt;
        }
      }
      item = make_chat_item(state, "ask", truncate_chars(text, 40000), time);
    } else if (action) {
      item = make_chat_item(state, "tool", *action, time);
    }
    if (item) {
      // The item counts as running until set_chat_result finds it by call_id and replaces its
      // state.
      item->state = "run";
      item->call_id = id;
      push_chat(state, std::move(*item));
    }
  }

  if (action) add_action(state, *action);
  push_log(state, "t", "⏺ " + label);
  std::string_view command = json_str(input, "command");
  // Only Bash calls can be marked here. An empty command is not look-only and therefore counts as
  // mutating.
  bool mutating = name == "Bash" && !is_look_only_command(command);
  if (mutating) note_named_paths(state, command);

  ToolCall call;
  call.name = name;
  call.summary = action ? *action : label;
  call.note = std::move(note);
  call.mutating = mutating;
  // Copied before the call is moved into the map, because pending needs it afterwards.
  std::string summary = call.summary;
  keep_tool_call(state, id, std::move(call));
  // Appended last, so the back of pending_ids is the newest call, the one refresh_pending shows.
  state.pending_ids.push_back(id);
  state.pending = std::move(summary);
}

}  // namespace hk::sessions
