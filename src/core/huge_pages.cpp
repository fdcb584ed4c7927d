#include "core/huge_pages.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

// This file uses no other part of core, so that a test can build it alone without sanitizers.
namespace hk {

namespace {

constexpr std::string_view kHugeTunable = "glibc.malloc.hugetlb=1";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kGlibcAllocator = false;
#else
constexpr bool kGlibcAllocator = true;
#endif

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> kernel_setting() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::string> own_path() {
  std::string path(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return std::nullopt;
  path.resize(static_cast<std::size_t>(n));
  if (path.ends_with(" (deleted)")) return std::nullopt;
  return path;
}

void set_or_unset(const char* name, const std::optional<std::string>& value) {
  if (value) ::setenv(name, value->c_str(), 1);
  else ::unsetenv(name);
}

}  // namespace

HugePagePlan plan_huge_pages(const std::optional<std::string>& tunables, const std::optional<std::string>& before,
                             const std::optional<std::string>& kernel_setting) {
  HugePagePlan plan;
  if (before) {
    // A marker that is not ours is dropped and the user's tunables are left as they are.
    plan.step = HugePagePlan::Step::Restore;
    if (before->starts_with("1:")) plan.tunables = before->substr(2);
    else if (*before == "0:") plan.tunables = std::nullopt;
    else plan.tunables = tunables;
    return plan;
  }
  // The user's own choice about huge pages stands, and "[never]" makes the tunable do nothing.
  if (tunables && tunables->find("glibc.malloc.hugetlb") != std::string::npos) return plan;
  if (!kernel_setting || kernel_setting->find("[never]") != std::string::npos) return plan;
  if (kernel_setting->find("[always]") == std::string::npos && kernel_setting->find("[madvise]") == std::string::npos) {
    return plan;
  }
  plan.step = HugePagePlan::Step::Restart;
  plan.tunables = tunables && !tunables->empty() ? *tunables + ":" + std::string(kHugeTunable) : std::string(kHugeTunable);
  plan.before = tunables ? "1:" + *tunables : "0:";
  return plan;
}

void use_huge_pages(char** argv) {
  if (!kGlibcAllocator) return;
  const auto tunables = env(kTunablesVariable);
  const auto before = env(kTunablesBeforeVariable);
  HugePagePlan plan = plan_huge_pages(tunables, before, before ? std::nullopt : kernel_setting());
  switch (plan.step) {
    case HugePagePlan::Step::Nothing:
      return;
    case HugePagePlan::Step::Restore:
      set_or_unset(kTunablesVariable, plan.tunables);
      ::unsetenv(kTunablesBeforeVariable);
      return;
    case HugePagePlan::Step::Restart:
      set_or_unset(kTunablesVariable, plan.tunables);
      ::setenv(kTunablesBeforeVariable, plan.before.c_str(), 1);
      // The program's own path, so that it keeps its name in the process list; a program
      // replaced or removed since it started is not restarted.
      if (auto self = own_path()) ::execv(self->c_str(), argv);
      // The restart failed: go on without huge pages, with the environment as it was.
      set_or_unset(kTunablesVariable, tunables);
      ::unsetenv(kTunablesBeforeVariable);
      return;
  }
}

}  // namespace hk
