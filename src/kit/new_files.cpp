/*
 * Creates a starter skill or rule file in a project and returns its path. new_skill and new_rule
 * both clean and check the name, build the text, refuse a target that already exists, then hand
 * over to create_file. That finds the real folder through real_folder_for before it makes any
 * folder, and writes with write_new_file, whose answer settles the case of a file that appeared
 * after the first check.
 */
#include <cerrno>
#include <system_error>
#include <vector>

#include "core/files.h"
#include "core/log.h"
#include "core/text.h"
#include "kit/kit_files.h"
#include "kit/kit_places.h"
#include "kit/kit_scan.h"
#include "kit/kit_walk.h"

namespace hk::kit {
namespace fs = std::filesystem;

namespace {

// An empty name passes, so callers test for that themselves. Upper case fails, which is why both
// callers lower-case first.
bool name_chars_ok(std::string_view name) {
  for (unsigned char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

// Links are not followed, so a link whose target is gone still counts as taken. A look that fails
// counts as free, and create_file then meets the problem itself.
bool exists_at(const fs::path& path) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

// The real folder a new file goes in: the deepest part of the way that exists, resolved and
// held by the places, with the parts still missing added below it. A .claude (or skills)
// link that leads out of the kit's folders stops the creation before any folder is made.
std::expected<fs::path, std::string> real_folder_for(const fs::path& folder, const KitPlaces& places) {
  fs::path existing = folder;
  std::vector<fs::path> missing;
  std::error_code ec;
  // Climbs until something exists. For /w/app/.claude/skills/notes with only /w/app there, missing
  // becomes notes, skills, .claude. A dangling link counts as existing, so the climb stops at it
  // and canonical fails below.
  while (fs::symlink_status(existing, ec).type() == fs::file_type::not_found) {
    fs::path parent = existing.parent_path();
    if (parent == existing) break;
    missing.push_back(existing.filename());
    existing = std::move(parent);
  }
  fs::path real = fs::canonical(existing, ec);
  if (ec) return std::unexpected(ec.message());
  // Asked of the resolved path, because the path as given may pass through a link.
  if (!places.holds_folder(real)) return std::unexpected(std::string(kCreateOutside));
  // missing was filled from the deepest part up, so it is added back in reverse: .claude, skills,
  // notes.
  for (auto part = missing.rbegin(); part != missing.rend(); ++part) real /= *part;
  return real;
}

// Creates the folder and then the file in the real place its path leads to, never replacing
// one; `taken` is the sentence for a file that appeared between the check and the creation.
std::expected<void, std::string> create_file(const fs::path& file, const KitPlaces& places,
                                             const std::string& content, const std::string& taken) {
  auto folder = real_folder_for(file.parent_path(), places);
  if (!folder) return std::unexpected(folder.error());
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return std::unexpected(ec.message());
  // Three outcomes: an error, false for a file already there, true for one written.
  auto created = write_new_file(*folder / file.filename(), content);
  if (!created) return std::unexpected(created.error());
  if (!*created) return std::unexpected(taken);
  return {};
}

std::string skill_template(const std::string& name) {
  return "---\nname: " + name +
         "\ndescription: What this skill does, and when Claude should use it\nargument-hint: \"[optional input]\"\n"
         "---\n\n# " +
         title_from_name(name) + "\n\n1. First step\n2. Next step\n";
}

}  // namespace

// Empty pieces are dropped, so release--notes gives "Release Notes" just as release-notes does,
// and hyphens alone give an empty title.
std::string title_from_name(std::string_view name) {
  std::string out;
  for (auto piece : split(name, '-')) {
    if (piece.empty()) continue;
    if (!out.empty()) out += ' ';
    // The first character in upper case: a whole UTF-8 character, so a non-ASCII letter
    // is kept as it is rather than split.
    std::string first = std::string(piece.substr(0, 1));
    if (first[0] >= 'a' && first[0] <= 'z') first[0] = static_cast<char>(first[0] - 'a' + 'A');
    out += first;
    out.append(piece.substr(1));
  }
  return out;
}

std::expected<std::string, std::string> new_skill(const std::string& project, const fs::path& home,
                                                  const std::string& name_arg, const std::optional<std::string>& text) {
  std::string name = to_lower(trim(name_arg));
  if (name.empty() || name.size() > 64 || !name_chars_ok(name) || name.front() == '-' || name.back() == '-') {
    return std::unexpected(std::string("Use lowercase letters, digits and hyphens, like release-notes"));
  }
  std::string content;
  if (text) {
    auto trimmed = trim(*text);
    if (trimmed.size() > kKitFileLimit) return std::unexpected(std::string("That skill is over 1 MB"));
    // Text that is blank after trimming leaves content empty and so falls through to the template,
    // as absent text does.
    if (!trimmed.empty()) content = std::string(trimmed) + "\n";
  }
  if (content.empty()) content = skill_template(name);
  std::string folder = strip_trailing_slashes(project);
  if (!is_folder(folder)) return std::unexpected(folder + " is not a folder");
  fs::path file = fs::path(folder) / ".claude" / "skills" / name / "SKILL.md";
  std::string taken = "/" + name + " already exists in this folder";
  if (exists_at(file)) return std::unexpected(taken);
  auto places = kit_places(folder, home, false);
  if (auto made = create_file(file, places, content, taken); !made) return std::unexpected(made.error());
  log_line("skills: created " + log_value(file.string()));
  // The path as the project names it, not the resolved one the file was written through.
  return file.string();
}

std::expected<std::string, std::string> new_rule(const std::string& project, const fs::path& home,
                                                 const std::string& name_arg) {
  std::string folder = strip_trailing_slashes(project);
  if (!is_folder(folder)) return std::unexpected(folder + " is not a folder");
  std::string own_name = fs::path(folder).filename().string();
  std::string name(trim(name_arg));
  fs::path relative;
  std::string content;
  // The two names match exactly, capitals included: claude.md goes to the last branch and becomes
  // .claude/rules/claude.md.
  if (name == "CLAUDE.md") {
    relative = "CLAUDE.md";
    content = "# " + own_name + "\n\nHow Claude should work in this folder:\n\n- \n";
  } else if (name == "AGENTS.md") {
    relative = "AGENTS.md";
    content = "# " + own_name + "\n\nHow Codex and other agents should work in this folder:\n\n- \n";
  } else {
    std::string_view rest = name;
    while (rest.ends_with(".md")) rest.remove_suffix(3);
    // "Code Style.md" becomes "code style" here, code-style once the spaces are replaced, and is
    // titled "Code Style".
    std::string rule = ascii_lower(trim(rest));
    rule = to_lower(rule);
    for (auto& c : rule) {
      if (c == ' ') c = '-';
    }
    // Neither "/" nor "." passes, so the name stays a single part below .claude/rules.
    if (rule.empty() || rule.size() > 64 || rule.front() == '-' || !name_chars_ok(rule)) {
      return std::unexpected(
          std::string("Use CLAUDE.md, AGENTS.md, or a name with lowercase letters, digits and hyphens"));
    }
    relative = fs::path(".claude") / "rules" / (rule + ".md");
    content = "# " + title_from_name(rule) + "\n\n- \n";
  }
  fs::path file = fs::path(folder) / relative;
  std::string taken = relative.string() + " already exists";
  if (exists_at(file)) return std::unexpected(taken);
  auto places = kit_places(folder, home, false);
  if (auto made = create_file(file, places, content, taken); !made) return std::unexpected(made.error());
  log_line("skills: created " + log_value(file.string()));
  return file.string();
}

}  // namespace hk::kit
