#include "core/huge_pages.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/files.h"
#include "core/process.h"
#include "support/temp_home.h"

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

// The restart itself: once, through the program's own file (its name stays), with the user's
// tunables kept and put back after it.
TEST(HugePages, AProgramRestartsOnceOntoHugePagesAndPutsTheEnvironmentBack) {
  testing::TempHome home;
  const auto log = home.home() / "starts.txt";
  ProcessOptions options;
  options.argv = {HK_HUGE_PAGES_HELPER, log.string()};
  options.env = {{"GLIBC_TUNABLES", "glibc.malloc.arena_max=4"}, {"HARBORKIT_TUNABLES_BEFORE", std::nullopt}};
  options.limit = std::chrono::seconds(30);
  auto run = run_process(options);
  ASSERT_TRUE(run) << run.error().text;
  ASSERT_EQ(run->code, 0) << run->err;
  std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string kernel;
  std::getline(setting, kernel);
  if (kernel.find("[always]") == std::string::npos && kernel.find("[madvise]") == std::string::npos) {
    // No huge pages from this kernel: no restart, nothing changed.
    EXPECT_EQ(read_file(log).value(),
              "start glibc.malloc.arena_max=4 -\n"
              "after glibc.malloc.arena_max=4 - huge_pages_help small\n");
    return;
  }
  EXPECT_EQ(read_file(log).value(),
            "start glibc.malloc.arena_max=4 -\n"
            "start glibc.malloc.arena_max=4:glibc.malloc.hugetlb=1 1:glibc.malloc.arena_max=4\n"
            "after glibc.malloc.arena_max=4 - huge_pages_help huge\n");
}

}  // namespace
}  // namespace hk
