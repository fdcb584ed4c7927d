// overview_answer.h: reading the Markdown an agent wrote about a project.
//
// The answer holds an Overview and a Setup section, checklist lines "CHECK id ;; title ;;
// test ;; fix ;; required|optional" and skill blocks between "<<<SKILL name" and ">>>".
// The reader takes what it can and drops the rest without a trace: at most 12 checklist
// items and 5 skill ideas, ids and names that are short ids only. It never fails; an empty
// overview is refused by the generation, not here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kit/overview_store.h"

namespace hk::kit {

struct OverviewAnswer {
  std::string overview;
  std::string setup;
  std::vector<Check> checks;
  std::vector<Idea> ideas;
};

inline constexpr std::size_t kMaxChecks = 12;
inline constexpr std::size_t kMaxIdeas = 5;
inline constexpr std::size_t kMaxIdeaBytes = 16'384;

/// 1 to 64 of a-z, 0-9 and "-", not beginning or ending with "-".
bool is_short_id(std::string_view text);
OverviewAnswer read_overview_answer(std::string_view answer);
/// Appends at most one idea made from a skill block.
void add_skill_idea(std::vector<Idea>& ideas, std::string_view name_text, std::string_view block);
/// Splits at ";;" into at most `max` parts (the last keeps further ";;"), each trimmed and
/// without "`" at both ends.
std::vector<std::string> split_parts(std::string_view text, std::size_t max);
/// The text after a leading run of spaces, "*" and "-", trimmed first.
std::string_view strip_bullet(std::string_view line);

}  // namespace hk::kit
