// command_table.h: the names, paths and argument kinds of every command the interface calls.
//
// This table is the single list of the command contract: each command is answered either on
// the main thread (sync) or on the blocking pool (async), and every one has a body
// (command_bodies.h checks both ways). The dispatcher reads arguments by these kinds before
// any body runs; subsystems only supply bodies.
#pragma once

#include <span>
#include <string_view>

#include "core/text_limits.h"

namespace hk {

enum class ArgKind {
  Text,        // a string
  OptText,     // a string, null or missing
  Bool,        // true or false
  OptBool,     // true, false, null or missing
  Texts,       // an array of strings
  IndexPath,   // an array of non-negative integers
  U32,         // 0 ..= 4294967295
  U64,         // 0 ..= 2^64-1
  I64,         // a signed 64-bit integer
  Number,      // any JSON number
  Record,      // an object read by the named record's reader
  OptRecord,   // a record, null or missing
  RecordList,  // an array of the named records
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
  std::string_view record = {};  // for the record kinds: "TrayItem", "Op", …
  // For the text kinds: the cap on the text (on each text of a list); a max of 0 is none.
  // A text over it is refused with too_long_text before the body runs.
  TextLimit limit = {};
};

/// Where an async command's body waits for a thread.
enum class CallLane {
  Quick,     // the pool's quick lane
  Long,      // the pool's long lane: agent one-shot prompts, scripts, previews, dialogs
  RepoTurn,  // the quick lane, in its repository's turn: the body holds the lock of the
             // repository named by its "cwd" for its steps, so calls of one repository wait
             // in a queue, not on threads blocked on that lock
  Network,   // the network lane, in the window of the account named by its "account" argument
             // (of the command itself when it has none): calls that wait on another host
};

struct CommandSpec {
  std::string_view name;
  bool async;
  std::span<const ArgSpec> args;
  CallLane lane = CallLane::Quick;
};

/// Every command, in contract order.
std::span<const CommandSpec> command_table();
/// The command with exactly this name (case-sensitive), or null.
const CommandSpec* find_command(std::string_view name);

}  // namespace hk
