#include "shell/dispatcher.h"

#include <fmt/format.h>

#include "core/log.h"
#include "core/runtime.h"
#include "shell/command_table.h"

namespace hk {
namespace {

std::optional<std::string> check_index_path(const Json& v) {
  if (!v.is_array()) return fmt::format("invalid type: {}, expected a sequence", describe_json(v));
  for (const auto& item : v) {
    std::uint64_t index = 0;
    if (auto err = read_json(item, index)) return fmt::format("{}", *err);
  }
  return std::nullopt;
}

std::optional<std::string> check_record(const Json& v, std::string_view record) {
  if (const RecordCheck* check = record_reader(record)) return (*check)(v);
  if (!v.is_object()) return fmt::format("invalid type: {}, expected struct {}", describe_json(v), record);
  return std::nullopt;
}

// Checks one present, non-null value (null is handled by the caller for "or null" kinds).
std::optional<std::string> check_value(const ArgSpec& arg, const Json& v) {
  switch (arg.kind) {
    case ArgKind::Text:
    case ArgKind::OptText: {
      std::string s;
      return read_json(v, s);
    }
    case ArgKind::Bool:
    case ArgKind::OptBool: {
      bool b = false;
      return read_json(v, b);
    }
    case ArgKind::Texts: {
      std::vector<std::string> list;
      return read_json(v, list);
    }
    case ArgKind::IndexPath:
      return check_index_path(v);
    case ArgKind::U32: {
      std::uint32_t n = 0;
      return read_json(v, n);
    }
    case ArgKind::U64: {
      std::uint64_t n = 0;
      return read_json(v, n);
    }
    case ArgKind::I64: {
      std::int64_t n = 0;
      return read_json(v, n);
    }
    case ArgKind::Number: {
      double d = 0;
      return read_json(v, d);
    }
    case ArgKind::Record:
    case ArgKind::OptRecord:
      return check_record(v, arg.record);
    case ArgKind::RecordList: {
      if (!v.is_array()) return fmt::format("invalid type: {}, expected a sequence", describe_json(v));
      for (const auto& item : v) {
        if (auto err = check_record(item, arg.record)) return err;
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool nullable(ArgKind kind) {
  return kind == ArgKind::OptText || kind == ArgKind::OptBool || kind == ArgKind::OptRecord;
}

CommandResult run_body(const CommandSpec& definition, const Json& args, const std::string& label) {
  if (auto checked = check_args(definition.name, args); !checked) return std::unexpected(checked.error());
  const CommandBody* body = command_body(definition.name);
  if (!body) return std::unexpected(fmt::format("{} is not built yet", definition.name));
  static const Json kEmpty = Json::object();
  Args view(args.is_object() ? args : kEmpty, label);
  try {
    return (*body)(view);
  } catch (const std::exception& e) {
    // A body that throws has a bug; the caller still gets one answer instead of a hang.
    log_line(fmt::format("command {} failed unexpectedly: {}", definition.name, e.what()));
    return std::unexpected(fmt::format("{} failed unexpectedly.", definition.name));
  }
}

}  // namespace

std::string unknown_command_text(std::string_view name) { return fmt::format("Command {} not found", name); }

std::expected<void, std::string> check_args(std::string_view command, const Json& args) {
  const CommandSpec* definition = find_command(command);
  if (!definition) return std::unexpected(unknown_command_text(command));
  if (!args.is_null() && !args.is_object() && !definition->args.empty()) {
    return std::unexpected(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                       command, definition->args.front().key));
  }
  for (const auto& arg : definition->args) {
    const Json* v = find_member(args, arg.key);
    if (!v || (v->is_null() && nullable(arg.kind))) {
      if (nullable(arg.kind)) continue;
      if (!v) {
        return std::unexpected(fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}",
                                           arg.key, command, command, arg.key));
      }
    }
    if (auto err = check_value(arg, *v)) {
      return std::unexpected(fmt::format("invalid args `{}` for command `{}`: {}", arg.key, command, *err));
    }
  }
  return {};
}

bool invoke(CommandCall call) {
  const CommandSpec* definition = find_command(call.name);
  if (!definition) return false;
  if (!definition->async) {
    call.reply(run_body(*definition, call.args, call.label));
    return true;
  }
  spawn_blocking([definition, call = std::move(call)]() mutable { call.reply(run_body(*definition, call.args, call.label)); });
  return true;
}

}  // namespace hk
