// commands.h: what a command body sees, and how subsystems hand their bodies in.
//
// The command contract (names, sync or async, argument kinds) lives in shell/command_table;
// the dispatcher reads and checks every argument before a body runs, so a body reads typed
// values from Args and never sees a missing or mistyped key. Each subsystem registers its
// bodies once at start with set_command_body; a command without a registered body answers
// "{name} is not built yet". Records named by the table ("TrayItem", "Op", …) are checked by
// the reader their subsystem registers with set_record_reader.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json.h"
#include "core/json_record.h"

namespace hk {

/// The checked arguments of one call, and the window it came from.
class Args {
 public:
  Args(const Json& values, std::string label) : values_(values), label_(std::move(label)) {}

  std::string text(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  bool flag(std::string_view key) const;
  std::optional<bool> opt_flag(std::string_view key) const;
  std::vector<std::string> texts(std::string_view key) const;
  std::vector<std::size_t> index_path(std::string_view key) const;
  std::uint32_t u32(std::string_view key) const;
  std::uint64_t u64(std::string_view key) const;
  std::int64_t i64(std::string_view key) const;
  double number(std::string_view key) const;
  /// The record's JSON as sent (already accepted by its reader); null for a missing or null
  /// optional record.
  const Json& record(std::string_view key) const;
  /// The window the call came from ("main", "popover", "launcher").
  const std::string& label() const { return label_; }

 private:
  const Json* get(std::string_view key) const;
  const Json& values_;
  std::string label_;
};

using CommandResult = std::expected<Json, std::string>;
using CommandBody = std::function<CommandResult(const Args&)>;

/// A body's answer from what it did: the failure's sentence as it is, or the value's JSON (a
/// declared record through its writer, nothing as null).
template <class T>
CommandResult answer(std::expected<T, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  if constexpr (std::is_void_v<T>) {
    return Json(nullptr);
  } else if constexpr (std::is_same_v<T, Json> || std::is_same_v<T, std::string>) {
    return Json(std::move(*result));
  } else {
    return write_record(*result);
  }
}
/// Checks a record's JSON; answers the reader's error text. The dispatcher puts a lower-case
/// text (the reader's own, "missing field `x`") inside "invalid args …" and answers a text that
/// starts with a capital letter (a capped field's "The prompt is too long: at most 256 KB.") as
/// it is.
using RecordCheck = std::function<std::optional<std::string>(const Json&)>;

/// Installs the body of a command of the table; done once at start, before any call. An empty
/// body removes the installed one, so the command answers "{name} is not built yet" again.
/// The body runs under a SaveWatch (store_saves.h): when it succeeds but a store's save on its
/// thread failed, the command answers the store's sentence ("The change is kept in the app
/// only: …") instead.
void set_command_body(std::string_view name, CommandBody body);
/// The installed body, or null.
const CommandBody* command_body(std::string_view name);
/// The names of every installed body, sorted.
std::vector<std::string> command_body_names();
/// Installs the reader that checks a record kind of the table.
void set_record_reader(std::string_view record, RecordCheck check);
const RecordCheck* record_reader(std::string_view record);

}  // namespace hk
