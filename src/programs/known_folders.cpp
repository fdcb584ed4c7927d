/*
 * Answers whether a folder is known by asking two installed callbacks, and turns a file reference
 * into a canonical path inside a folder. Setters and queries share the callbacks under one mutex.
 * Until a callback is installed, its registry counts as knowing nothing. split_line_suffix does
 * not ask the callbacks, so its caller has to check the folder first.
 */
#include "programs/known_folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "core/text.h"

namespace hk {
namespace fs = std::filesystem;

namespace {

// Guards the two installed checks. It is released before a check runs, so it is never held
// with a registry's own lock.
std::mutex g_checks_mutex;
FolderCheck g_session_check;
FolderCheck g_task_check;

FolderCheck copy_check(const FolderCheck& check) {
  std::lock_guard lock(g_checks_mutex);
  return check;
}

bool all_ascii_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

void set_session_folder_check(FolderCheck check) {
  std::lock_guard lock(g_checks_mutex);
  g_session_check = std::move(check);
}

void set_task_folder_check(FolderCheck check) {
  std::lock_guard lock(g_checks_mutex);
  g_task_check = std::move(check);
}

bool is_known_folder(const std::string& folder) {
  if (auto sessions = copy_check(g_session_check); sessions && sessions(folder)) return true;
  return is_task_folder(folder);
}

bool is_task_folder(const std::string& folder) {
  auto tasks = copy_check(g_task_check);
  return tasks && tasks(folder);
}

std::optional<fs::path> split_line_suffix(const std::string& folder, const std::string& reference) {
  std::error_code ec;
  fs::path root = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  std::string r(trim(reference));
  // At most two numbers come off: "a.cpp:12:5" becomes "a.cpp:12", then "a.cpp". A colon at
  // position 0, or one not followed by digits alone, ends the loop.
  for (int round = 0; round < 2; ++round) {
    auto colon = r.rfind(':');
    if (colon == std::string::npos || colon == 0 || !all_ascii_digits(std::string_view(r).substr(colon + 1))) break;
    r.resize(colon);
  }
  fs::path candidate = r.starts_with("/") ? fs::path(r) : (r.empty() ? root : root / r);
  fs::path file = fs::canonical(candidate, ec);
  if (ec) return std::nullopt;
  // Compares whole components, so /a/bc does not count as inside /a/b. Both paths must be
  // canonical here, or a link could hide the real place.
  auto [root_end, file_it] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  if (root_end != root.end()) return std::nullopt;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return file;
}

}  // namespace hk
