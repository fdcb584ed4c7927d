// huge_pages.h: backing the heap with transparent huge pages.
//
// Loading a big store or reading a long history touches tens of megabytes of fresh memory, and
// the first touch of each 4 KB page costs a fault; on virtual machines that fault can cost more
// than the work done on the page. glibc's malloc can ask the kernel for 2 MB pages instead
// (its `glibc.malloc.hugetlb=1` tunable), but tunables are read only when a program starts, so
// the program starts itself once more with the tunable set. The restarted program puts the
// environment back as the user had it, so the programs it runs see no change.
#pragma once

#include <optional>
#include <string>

namespace hk {

/// The environment variable that holds glibc's tunables.
inline constexpr const char* kTunablesVariable = "GLIBC_TUNABLES";
/// Set only across the restart: "1:" and the user's own tunables, or "0:" when there were none.
inline constexpr const char* kTunablesBeforeVariable = "HARBORKIT_TUNABLES_BEFORE";

/// What start-up does about huge pages, decided from the environment alone.
struct HugePagePlan {
  enum class Step {
    Nothing,  // the user chose the tunable, the kernel gives no huge pages, or the build's
              // allocator is not glibc's
    Restart,  // start again with `tunables` and `before` set
    Restore,  // the restart happened: put the user's tunables back (`tunables`, or unset)
  };
  Step step = Step::Nothing;
  std::optional<std::string> tunables;  // GLIBC_TUNABLES to set; none: unset it
  std::string before;                   // HARBORKIT_TUNABLES_BEFORE to set for a restart
};

/// Decides from the current GLIBC_TUNABLES, the restart marker and the kernel's setting (the
/// text of /sys/kernel/mm/transparent_hugepage/enabled; none when unreadable).
[[nodiscard]] HugePagePlan plan_huge_pages(const std::optional<std::string>& tunables,
                                           const std::optional<std::string>& before,
                                           const std::optional<std::string>& kernel_setting);

/// Called first thing in main, before any thread: restarts the program (its own file, argv as
/// given) with huge pages when the plan says so, or restores the environment after
/// that restart. When the restart cannot happen the program goes on as it is. Does nothing in
/// builds whose allocator is a sanitizer's.
void use_huge_pages(char** argv);

}  // namespace hk
