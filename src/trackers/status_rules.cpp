#include "trackers/status_rules.h"

#include <array>

#include "core/text.h"

namespace hk {
namespace {

constexpr std::array<std::string_view, 6> kDoneNames = {"done", "closed", "removed", "completed", "cut",
                                                         "resolved fixed"};
constexpr std::array<std::string_view, 7> kReviewWords = {"review", "testing", "test", "qa",
                                                           "verify", "resolved", "validation"};
constexpr std::array<std::string_view, 9> kOpenNames = {"new",      "to do",   "todo",
                                                         "proposed", "open",    "backlog",
                                                         "selected for development", "approved", "design"};

template <std::size_t N>
bool equals_any(std::string_view text, const std::array<std::string_view, N>& list) {
  for (auto entry : list) {
    if (text == entry) return true;
  }
  return false;
}

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool is_review_name(std::string_view name) {
  std::string lower = to_lower(name);
  for (auto word : kReviewWords) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string category_by_name(std::string_view name) {
  std::string lower = to_lower(name);
  if (equals_any(lower, kDoneNames)) return "done";
  if (is_review_name(name)) return "review";
  if (equals_any(lower, kOpenNames)) return "open";
  return "active";
}

std::string jira_category(std::string_view key, std::string_view name) {
  if (key == "done") return "done";
  if (key == "new") return "open";
  if (is_review_name(name)) return "review";
  if (key == "indeterminate") return "active";
  return category_by_name(name);
}

std::string ado_category(std::string_view state_category, std::string_view name) {
  if (state_category == "Proposed") return "open";
  if (state_category == "InProgress") return "active";
  if (state_category == "Resolved") return "review";
  if (state_category == "Completed" || state_category == "Removed") return "done";
  return category_by_name(name);
}

std::string ado_state_category(const std::vector<TypeState>& states, std::string_view name) {
  for (const TypeState& s : states) {
    if (s.name == name) return ado_category(s.category, s.name);
  }
  return category_by_name(name);
}

std::optional<std::string> ado_mention(std::string_view kind, std::string_view text) {
  std::string_view t = trim(text);
  if (kind == "ado") {
    while (t.starts_with("AB#")) t.remove_prefix(3);
    while (t.starts_with("#")) t.remove_prefix(1);
    if (t.empty() || t.size() > 10) return std::nullopt;
    for (char c : t) {
      if (!ascii_digit(c)) return std::nullopt;
    }
    return std::string(t);
  }
  auto dash = t.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view project = t.substr(0, dash), number = t.substr(dash + 1);
  if (project.empty() || number.empty() || !ascii_letter(project.front())) return std::nullopt;
  for (char c : project) {
    if (!ascii_letter(c) && !ascii_digit(c) && c != '_') return std::nullopt;
  }
  for (char c : number) {
    if (!ascii_digit(c)) return std::nullopt;
  }
  std::string key(t);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

std::string encode_path_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (ascii_letter(static_cast<char>(c)) || ascii_digit(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' ||
        c == '~') {
      out.push_back(static_cast<char>(c));
      continue;
    }
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

std::string json_text_at(const Json& value, std::string_view pointer) {
  const Json* at = &value;
  if (pointer.empty()) return at->is_string() ? at->get<std::string>() : "";
  std::size_t pos = 1;
  while (pos <= pointer.size()) {
    auto next = pointer.find('/', pos);
    std::string token(pointer.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos));
    // "~1" stands for "/" and "~0" for "~" inside a pointer's token.
    for (std::size_t i = 0; (i = token.find('~', i)) != std::string::npos; ++i) {
      if (i + 1 < token.size() && token[i + 1] == '1') token.replace(i, 2, "/");
      else if (i + 1 < token.size() && token[i + 1] == '0') token.replace(i, 2, "~");
    }
    if (!at->is_object()) return "";
    at = find_member(*at, token);
    if (!at) return "";
    if (next == std::string_view::npos) break;
    pos = next + 1;
  }
  return at->is_string() ? at->get<std::string>() : "";
}

std::optional<Transition> read_transition(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  const Json* id = find_member(element, "id");
  const Json* to = find_member(element, "to");
  const Json* name = to && to->is_object() ? find_member(*to, "name") : nullptr;
  if (!id || !id->is_string() || !name || !name->is_string()) return std::nullopt;
  std::string to_name = name->get<std::string>();
  return Transition{id->get<std::string>(), to_name, jira_category(json_text_at(element, "/to/statusCategory/key"), to_name)};
}

std::optional<TypeState> read_state(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  const Json* name = find_member(element, "name");
  if (!name || !name->is_string()) return std::nullopt;
  const Json* category = find_member(element, "category");
  return TypeState{name->get<std::string>(), category && category->is_string() ? category->get<std::string>() : ""};
}

std::string ado_field_text(const Json& item, std::string_view field) {
  const Json* fields = item.is_object() ? find_member(item, "fields") : nullptr;
  if (!fields || !fields->is_object()) return "";
  const Json* value = find_member(*fields, field);
  return value && value->is_string() ? value->get<std::string>() : "";
}

}  // namespace hk
