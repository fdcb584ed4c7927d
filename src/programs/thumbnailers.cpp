/*
 * Finds the MIME type of a file name and turns it into the argument vector of a program that can
 * draw its thumbnail. mime_type_for_name passes the lines of each readable globs2 list to
 * consider, and one Match carries the best result from folder to folder. thumbnailer_command
 * starts from that type, looks for a usable Exec line and has expand_exec fill in its codes. No
 * state outlives a call, so lists and entries are read afresh each time.
 */
#include "programs/thumbnailers.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstdlib>

#include "core/files.h"
#include "core/process.h"
#include "core/text.h"
#include "programs/desktop_entry.h"
#include "programs/launch.h"
#include "programs/shell_path.h"

namespace hk {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kThumbnailerGroup = "Thumbnailer Entry";
constexpr std::string_view kImageFallback = "gdk-pixbuf-thumbnailer -s %s %u %o";

// An absolute path is tested as it stands; another name is searched for in the folders of
// app_path_text().
bool installed(const std::string& program) {
  if (program.starts_with("/")) return is_executable(program);
  return find_in_path(program, app_path_text()).has_value();
}

struct Match {
  // Below zero means no match yet, so even a line of weight 0 replaces it, and mime_type_for_name
  // reads a negative weight as nothing found.
  int weight = -1;
  std::size_t pattern_length = 0;
  std::string type;
};

// One line of globs2 ("weight:type:pattern[:flags]") against a file name; patterns match
// case-insensitively unless flagged "cs", as the shared MIME-info rules say.
void consider(std::string_view line, const std::string& name, const std::string& lower_name, Match& best) {
  auto parts = split(line, ':');
  if (parts.size() < 3 || line.starts_with("#")) return;
  int weight = std::atoi(std::string(parts[0]).c_str());
  std::string type(parts[1]);
  std::string pattern(parts[2]);
  bool case_sensitive = parts.size() > 3 && parts[3].find("cs") != std::string_view::npos;
  const std::string& subject = case_sensitive ? name : lower_name;
  std::string pat = case_sensitive ? pattern : ascii_lower(pattern);
  if (::fnmatch(pat.c_str(), subject.c_str(), 0) != 0) return;
  // Weight decides first, then pattern length: at equal weight "*.tar.gz" (8 characters) beats
  // "*.gz" (4). On a full tie the earlier line stays, so folder order matters.
  if (weight > best.weight || (weight == best.weight && pattern.size() > best.pattern_length)) {
    best = Match{weight, pattern.size(), std::move(type)};
  }
}

}  // namespace

std::optional<std::string> mime_type_for_name(const std::string& name) {
  std::string lower = ascii_lower(name);
  Match best;
  for (const auto& dir : xdg_data_dirs()) {
    auto text = read_file(dir / "mime" / "globs2");
    if (!text) continue;
    for (auto line : split(*text, '\n')) consider(line, name, lower, best);
  }
  if (best.weight < 0) return std::nullopt;
  return best.type;
}

std::optional<std::vector<std::string>> thumbnailer_command(const fs::path& input, const fs::path& output, int size) {
  auto type = mime_type_for_name(input.filename().string());
  if (!type) return std::nullopt;
  std::optional<std::string> exec;
  for (const auto& dir : xdg_data_dirs()) {
    std::error_code ec;
    std::vector<fs::path> files;
    // A missing or unreadable folder sets ec, which ends the loop without throwing.
    for (fs::directory_iterator it(dir / "thumbnailers", ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == ".thumbnailer") files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      auto entry = read_desktop_entry(file);
      if (!entry) continue;
      auto types = entry->get(kThumbnailerGroup, "MimeType").value_or("");
      bool lists = false;
      for (auto t : split(types, ';')) lists = lists || t == *type;
      if (!lists) continue;
      auto try_exec = entry->get(kThumbnailerGroup, "TryExec");
      if (try_exec && !try_exec->empty() && !installed(*try_exec)) continue;
      exec = entry->get(kThumbnailerGroup, "Exec");
      // An entry that lists the type but has no Exec line does not end the search.
      if (exec) break;
    }
    if (exec) break;
  }
  if (!exec && type->starts_with("image/") && installed("gdk-pixbuf-thumbnailer")) exec = std::string(kImageFallback);
  if (!exec) return std::nullopt;
  auto argv = expand_exec(*exec, [&](char code) -> std::optional<std::vector<std::string>> {
    switch (code) {
      case 's': return std::vector<std::string>{std::to_string(size)};
      case 'i': return std::vector<std::string>{input.string()};
      case 'u': return std::vector<std::string>{file_uri(input)};
      case 'o': return std::vector<std::string>{output.string()};
      default: return std::nullopt;
    }
  });
  // A line that cannot be expanded, or expands to no words, counts as no thumbnailer, so a
  // returned vector has at least the program name.
  if (!argv || argv->empty()) return std::nullopt;
  return *argv;
}

}  // namespace hk
