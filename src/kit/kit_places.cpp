/*
 * Answers whether a path lies in the kit's folders once its links are resolved. make_places
 * resolves the folders, then real_kit_file resolves a file and asks holds_file about it. The
 * comparison works on path parts alone and touches no disk, so both sides must already be
 * canonical: a ".." or a link left in either could give a wrong answer.
 */
#include "kit/kit_places.h"

#include <system_error>

namespace hk::kit {
namespace fs = std::filesystem;

namespace {

// The kernel's own trees: their files read as regular files (environ, mem maps, device
// attributes) but are never anyone's skill or rule.
bool in_system_tree(const fs::path& real) {
  for (const char* tree : {"/proc", "/sys", "/dev"}) {
    if (path_within(real, tree)) return true;
  }
  return false;
}

}  // namespace

bool is_kit_file_name(std::string_view name) {
  return name.ends_with(".md") || name.ends_with(".mdc") || name == ".cursorrules";
}

bool path_within(const fs::path& path, const fs::path& root) {
  // An empty root would skip the loop and hold every path; make_places leaves an unresolvable
  // project empty and relies on this.
  if (root.empty()) return false;
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    // A root written with a trailing "/" ends in an empty part, which holds everything below.
    if (r->empty() && std::next(r) == root.end()) return true;
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

bool KitPlaces::holds_file(const fs::path& real) const {
  if (in_system_tree(real)) return false;
  if (path_within(real, project)) return true;
  // The name tested is that of the link's target, so a notes.md leading to ~/.codex/auth.json is
  // refused as auth.json.
  if (!is_kit_file_name(real.filename().native())) return false;
  for (const auto& root : others) {
    if (path_within(real, root)) return true;
  }
  return false;
}

bool KitPlaces::holds_folder(const fs::path& real) const {
  if (in_system_tree(real)) return false;
  if (path_within(real, project)) return true;
  for (const auto& root : others) {
    if (path_within(real, root)) return true;
  }
  return false;
}

KitPlaces make_places(const fs::path& project, const std::vector<fs::path>& others) {
  KitPlaces places;
  std::error_code ec;
  if (!project.empty()) {
    places.project = fs::canonical(project, ec);
    if (ec) places.project.clear();
  }
  for (const auto& folder : others) {
    fs::path real = fs::canonical(folder, ec);
    if (!ec) places.others.push_back(std::move(real));
  }
  return places;
}

std::expected<fs::path, std::string> real_kit_file(const fs::path& path, const KitPlaces& places) {
  std::error_code ec;
  // canonical fails on a missing file, so this cannot check a path that is still to be created.
  fs::path real = fs::canonical(path, ec);
  if (ec) return std::unexpected(ec.message());
  if (!places.holds_file(real)) return std::unexpected(std::string(kOutsideKit));
  return real;
}

}  // namespace hk::kit
