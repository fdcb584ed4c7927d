/*
 * Finds the first PRETTY_NAME line of an os-release file and answers its value without quotes; an
 * empty value ends the search with nothing.
 */
#include "core/os_release.h"

#include <string_view>

#include "core/files.h"
#include "core/text.h"

namespace hk {

std::optional<std::string> os_pretty_name(const std::filesystem::path& os_release) {
  auto text = read_file(os_release);
  if (!text) return std::nullopt;
  for (auto line : split(*text, '\n')) {
    std::string_view view = trim(line);
    if (!view.starts_with("PRETTY_NAME=")) continue;
    view.remove_prefix(12);
    // Quotes go as a matching pair; the size test keeps a lone quote from counting as both ends.
    if (view.size() >= 2 && (view.front() == '"' || view.front() == '\'') && view.back() == view.front()) {
      view = view.substr(1, view.size() - 2);
    }
    std::string name(trim(utf8_lossy(view)));
    if (name.empty()) return std::nullopt;
    return name;
  }
  return std::nullopt;
}

}  // namespace hk
