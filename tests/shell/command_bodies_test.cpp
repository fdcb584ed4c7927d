#include "shell/command_bodies.h"

#include <gtest/gtest.h>

#include "core/commands.h"

namespace hk {
namespace {

TEST(CommandBodies, EveryInstalledBodyIsACommandOfTheTable) {
  register_command_bodies();
  EXPECT_FALSE(command_body_names().empty());
  EXPECT_EQ(bodies_outside_the_table(), std::vector<std::string>{});
  // The other tests of this binary install only the bodies they need, and expect the rest
  // to be missing.
  for (const auto& name : command_body_names()) set_command_body(name, {});
}

TEST(CommandBodiesDeathTest, ABodyNamedOutsideTheTableStopsTheStartOfATestBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        set_command_body("git_statsu", [](const Args&) -> CommandResult { return Json(nullptr); });
        register_command_bodies();
      },
      "command bodies that the command table does not list: git_statsu");
}

}  // namespace
}  // namespace hk
