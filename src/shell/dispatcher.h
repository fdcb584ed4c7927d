// dispatcher.h: the one entry point for command calls from any transport.
//
// invoke() matches the name exactly against the command table, reads every argument by its
// kind in table order (the first bad one rejects the call with the contract's texts), then
// runs the body: sync commands on the calling (main) thread before invoke returns, async
// commands on the blocking pool, each answered exactly once through the call's reply.
//
// Calls from a transport pass a gate (accept_call) that counts them from arrival until their
// body has returned. Quitting closes the gate: a later call is answered at once with a
// sentence, the calls in flight may finish, and those still running after a while are answered
// with a sentence too. The host is taken away only once no body runs any more, since a body
// may ask for it at any point.
#pragma once

#include <chrono>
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

/// The answer to a call that arrives once the application is quitting.
inline constexpr std::string_view kQuittingText = "Harborkit Voza is quitting, so this was not done.";
/// The answer to a call still running when the application quits.
inline constexpr std::string_view kQuitBeforeAnswerText = "Harborkit Voza quit before this was finished.";

/// Handles one call; false (and no reply) when the name is not a command.
bool invoke(CommandCall call);
/// Takes one call from a transport: runs it on the main thread (sync commands there, async
/// ones then on the pool) and answers an unknown name with its rejection text. Once the gate
/// is closed the call is answered at once with kQuittingText and nothing runs.
void accept_call(CommandCall call);
/// Closes the gate: every later call is refused with kQuittingText.
void close_calls();
/// Opens the gate again (a fresh start; tests).
void open_calls();
/// Waits until no accepted call is in flight any more, or the time is up; true when none is.
bool wait_for_calls(std::chrono::milliseconds limit);
/// Answers every call still in flight with kQuitBeforeAnswerText (running bodies go on and
/// what they answer later is dropped; once the gate is closed, bodies still waiting for a
/// thread never start); returns how many were answered.
std::size_t answer_calls_in_flight();
/// The rejection text for a name that is not a command.
std::string unknown_command_text(std::string_view name);
/// Reads the call's arguments against the table; the error is the whole rejection text.
[[nodiscard]] std::expected<void, std::string> check_args(std::string_view command, const Json& args);

}  // namespace hk
