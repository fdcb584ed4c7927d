#include "core/system_library.h"

#include <dlfcn.h>

#include <fmt/format.h>

namespace hk {

std::expected<SystemLibrary, std::string> SystemLibrary::open(const char* soname) {
  // Lazy binding, as a linked library would get; local, so its names never stand in for ours.
  void* handle = ::dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return std::unexpected(std::string(why ? why : fmt::format("{} could not be loaded", soname)));
  }
  return SystemLibrary(handle, soname);
}

void* SystemLibrary::symbol(const char* name) {
  void* found = ::dlsym(handle_, name);
  if (!found && first_missing_.empty()) first_missing_ = name;
  return found;
}

std::string SystemLibrary::missing() const {
  if (first_missing_.empty()) return {};
  return fmt::format("{} has no function {}", soname_, first_missing_);
}

}  // namespace hk
