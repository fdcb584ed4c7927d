// dispatcher.h: the one entry point for command calls from any transport.
//
// invoke() matches the name exactly against the command table, reads every argument by its
// kind in table order (the first bad one rejects the call with the contract's texts), then
// runs the body: sync commands on the calling (main) thread before invoke returns, async
// commands on the blocking pool, each answered exactly once through the call's reply.
#pragma once

#include <functional>
#include <string>

#include "core/commands.h"

namespace hk {

using Reply = std::function<void(CommandResult)>;

struct CommandCall {
  std::string name;
  Json args;          // the arguments object as sent
  std::string label;  // the window the call came from
  Reply reply;
};

/// Handles one call; false (and no reply) when the name is not a command.
bool invoke(CommandCall call);
/// The rejection text for a name that is not a command.
std::string unknown_command_text(std::string_view name);
/// Reads the call's arguments against the table; the error is the whole rejection text.
[[nodiscard]] std::expected<void, std::string> check_args(std::string_view command, const Json& args);

}  // namespace hk
