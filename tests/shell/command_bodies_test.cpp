/*
 * Checks that the command table and the installed bodies name the same commands. The first test
 * installs the bodies, compares both ways and then clears them, because they are state shared by
 * the whole binary. The death test adds a misspelt name in a child process, so it never reaches
 * the other tests.
 */
#include "shell/command_bodies.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/commands.h"
#include "shell/command_table.h"

namespace hk {
namespace {

TEST(CommandBodies, EveryCommandOfTheTableHasABodyAndNoBodyIsOutsideIt) {
  register_command_bodies();
  auto names = command_body_names();
  std::set<std::string> installed(names.begin(), names.end());
  std::vector<std::string> without_body;
  for (const CommandSpec& command : command_table()) {
    if (!installed.contains(std::string(command.name))) without_body.emplace_back(command.name);
  }
  EXPECT_EQ(without_body, std::vector<std::string>{});
  // No table name is missing at this point, so equal sizes leave no room for an extra body.
  EXPECT_EQ(installed.size(), command_table().size());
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
