#include "core/huge_pages.h"

#include <gtest/gtest.h>

namespace hk {
namespace {

using Step = HugePagePlan::Step;
using Text = std::optional<std::string>;

TEST(HugePages, PlansTheRestartOnceAndPutsTheUsersTunablesBack) {
  const Text madvise = "always [madvise] never\n";
  struct Case {
    const char* name;
    Text tunables, before, kernel;
    Step step;
    Text set;
    std::string marker;
  };
  const Case cases[] = {
      {"nothing set", std::nullopt, std::nullopt, madvise, Step::Restart, "glibc.malloc.hugetlb=1", "0:"},
      {"kernel always", std::nullopt, std::nullopt, "[always] madvise never", Step::Restart, "glibc.malloc.hugetlb=1", "0:"},
      {"user tunables kept", "glibc.malloc.arena_max=2", std::nullopt, madvise, Step::Restart,
       "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1", "1:glibc.malloc.arena_max=2"},
      {"empty tunables", "", std::nullopt, madvise, Step::Restart, "glibc.malloc.hugetlb=1", "1:"},
      {"user chose huge pages", "glibc.malloc.hugetlb=0", std::nullopt, madvise, Step::Nothing, std::nullopt, ""},
      {"kernel never", std::nullopt, std::nullopt, "always madvise [never]", Step::Nothing, std::nullopt, ""},
      {"kernel unreadable", std::nullopt, std::nullopt, std::nullopt, Step::Nothing, std::nullopt, ""},
      {"kernel text unknown", std::nullopt, std::nullopt, "", Step::Nothing, std::nullopt, ""},
      // After the restart the marker says what the user had; no second restart whatever the rest says.
      {"restored unset", "glibc.malloc.hugetlb=1", "0:", madvise, Step::Restore, std::nullopt, ""},
      {"restored value", "a=1:glibc.malloc.hugetlb=1", "1:a=1", madvise, Step::Restore, "a=1", ""},
      {"restored empty", "glibc.malloc.hugetlb=1", "1:", madvise, Step::Restore, "", ""},
      {"marker not ours", "a=1", "junk", madvise, Step::Restore, "a=1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HugePagePlan plan = plan_huge_pages(c.tunables, c.before, c.kernel);
    EXPECT_EQ(plan.step, c.step);
    EXPECT_EQ(plan.tunables, c.set);
    EXPECT_EQ(plan.before, c.marker);
  }
}

}  // namespace
}  // namespace hk
