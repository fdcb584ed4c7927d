/*
 * Turns the text of a skill lock file into SourceTable records that say which pack a skill came
 * from and, where known, which part of it. read_skill_locks loads a file and hands it to
 * read_skill_lock_text, which walks the "skills" object and shapes each entry with lock_pack and
 * lock_part. Unusable input is skipped without a report. A name already in the table keeps its
 * record, so the file read first wins.
 */
#include <algorithm>

#include "core/json.h"
#include "core/text.h"
#include "kit/kit_scan.h"
#include "kit/kit_walk.h"

namespace hk::kit {

namespace {

// The pieces are views into text, which must outlive them.
std::vector<std::string_view> path_segments(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Runs one step past the end so that the last segment is closed like the others; empty ones are
  // dropped, so "/a//b" gives "a" and "b".
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/' || text[i] == '\\') {
      if (i > start) out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

std::string join(const std::vector<std::string_view>& parts) {
  std::string out;
  for (auto p : parts) {
    if (!out.empty()) out += '/';
    out.append(p);
  }
  return out;
}

}  // namespace

std::string lock_pack(std::string_view source, bool local) {
  std::string pack;
  if (local) {
    std::vector<std::string_view> kept;
    for (auto s : path_segments(source)) {
      if (s != "." && s != "..") kept.push_back(s);
    }
    // A local path keeps its last two segments: "/home/me/packs/tools" becomes "packs/tools".
    if (kept.size() > 2) kept.erase(kept.begin(), kept.end() - 2);
    pack = join(kept);
  } else {
    std::string_view rest = source;
    if (auto at = rest.find("://"); at != std::string_view::npos) rest = rest.substr(at + 3);
    while (rest.ends_with('/')) rest.remove_suffix(1);
    while (rest.ends_with(".git")) rest.remove_suffix(4);
    pack = std::string(rest);
  }
  return truncate_chars(pack, 60);
}

std::optional<std::string> lock_part(std::string_view skill_path) {
  static constexpr std::string_view kDropped[] = {"skills",  "plugins", "agents",  "agent", ".claude",
                                                  ".agents", ".codex",  ".github", ".cursor"};
  std::vector<std::string_view> parts;
  for (auto s : path_segments(skill_path)) {
    if (s != ".") parts.push_back(s);
  }
  // The file name goes before the filter below, so "plugins/office/skills/pdf/SKILL.md" becomes
  // "office/pdf", while "skills/SKILL.md" has nothing left and gives no part.
  if (!parts.empty() && ascii_lower(parts.back()) == "skill.md") parts.pop_back();
  std::erase_if(parts, [](std::string_view s) {
    auto lower = ascii_lower(s);
    return std::find(std::begin(kDropped), std::end(kDropped), lower) != std::end(kDropped);
  });
  if (parts.empty()) return std::nullopt;
  return truncate_chars(join(parts), 40);
}

void read_skill_locks(const std::filesystem::path& file, SourceTable& table) {
  auto text = read_small_file(file, kKitFileLimit);
  if (text) read_skill_lock_text(*text, table);
}

void read_skill_lock_text(std::string_view text, SourceTable& table) {
  if (!is_valid_utf8(text)) return;
  auto json = parse_json(text);
  if (!json || !json->is_object()) return;
  const Json* skills = find_member(*json, "skills");
  if (!skills || !skills->is_object()) return;
  for (const auto& [name, value] : skills->items()) {
    if (!value.is_object()) continue;
    const Json* source = find_member(value, "source");
    if (!source || !source->is_string()) continue;
    auto trimmed = trim(source->get_ref<const std::string&>());
    if (trimmed.empty()) continue;
    const Json* type = find_member(value, "sourceType");
    // A missing or non-string sourceType counts as remote.
    bool local = type && type->is_string() && type->get_ref<const std::string&>() == "local";
    SourceRecord rec{lock_pack(trimmed, local), std::nullopt};
    // A local source such as "../.." has no segment left to name a pack.
    if (rec.pack.empty()) continue;
    const Json* skill_path = find_member(value, "skillPath");
    if (skill_path && skill_path->is_string()) rec.part = lock_part(skill_path->get_ref<const std::string&>());
    table.try_emplace(name, std::move(rec));
  }
}

}  // namespace hk::kit
