// call_within.h: one command call through the dispatcher, waited for with the tests' patience.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "shell/dispatcher.h"
#include "support/waiting.h"

namespace hk::testing {

/// Sends one call and answers its result; none when the answer never came (a call that hangs
/// fails its test instead of holding the suite).
inline std::optional<CommandResult> call_within(const std::string& name, const Json& args) {
  auto promise = std::make_shared<std::promise<CommandResult>>();
  auto answer = promise->get_future();
  EXPECT_TRUE(invoke(CommandCall{name, args, "main", [promise](CommandResult r) { promise->set_value(std::move(r)); }}))
      << name;
  return answered_within(answer);
}

}  // namespace hk::testing
