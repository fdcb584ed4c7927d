/*
 * Holds two process-wide tables, command bodies and record checks by name, and the typed readers
 * through which a body takes its arguments. Registration wraps each body so that a failed save
 * turns its success into an error; a lookup hands out a pointer to that wrapped body, which the
 * caller runs after the lock is released. Registration therefore has to be finished before calls
 * begin.
 */
#include "core/commands.h"

#include <algorithm>

#include <map>
#include <mutex>

#include "core/store_saves.h"

namespace hk {
namespace {

const Json kNull = nullptr;

struct Registry {
  std::mutex mutex;  // guards both maps; bodies are set at start and only read afterwards
  std::map<std::string, CommandBody, std::less<>> bodies;
  std::map<std::string, RecordCheck, std::less<>> records;
};

// Allocated once and never freed, so lookups still work while static objects are being destroyed
// at exit.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

}  // namespace

// Folds a missing key and an explicit null into nullptr: {} and {"a": null} both give nullopt from
// opt_text("a").
const Json* Args::get(std::string_view key) const {
  const Json* v = find_member(values_, key);
  return v && !v->is_null() ? v : nullptr;
}

// Dereferences get() without a test, as do the other readers that return a plain value or a list:
// the key must be present and not null.
std::string Args::text(std::string_view key) const { return get(key)->get<std::string>(); }

std::optional<std::string> Args::opt_text(std::string_view key) const {
  const Json* v = get(key);
  if (!v) return std::nullopt;
  return v->get<std::string>();
}

bool Args::flag(std::string_view key) const { return get(key)->get<bool>(); }

std::optional<bool> Args::opt_flag(std::string_view key) const {
  const Json* v = get(key);
  if (!v) return std::nullopt;
  return v->get<bool>();
}

std::vector<std::string> Args::texts(std::string_view key) const {
  std::vector<std::string> out;
  for (const auto& item : *get(key)) out.push_back(item.get<std::string>());
  return out;
}

std::vector<std::size_t> Args::index_path(std::string_view key) const {
  std::vector<std::size_t> out;
  for (const auto& item : *get(key)) out.push_back(static_cast<std::size_t>(item.get<std::uint64_t>()));
  return out;
}

std::uint32_t Args::u32(std::string_view key) const { return get(key)->get<std::uint32_t>(); }
std::uint64_t Args::u64(std::string_view key) const { return get(key)->get<std::uint64_t>(); }
std::int64_t Args::i64(std::string_view key) const { return get(key)->get<std::int64_t>(); }
double Args::number(std::string_view key) const { return get(key)->get<double>(); }

// Returns a reference into the call's values or to kNull, so it must not outlive those values.
const Json& Args::record(std::string_view key) const {
  const Json* v = get(key);
  return v ? *v : kNull;
}

void set_command_body(std::string_view name, CommandBody body) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Tested before wrapping, because the wrapper itself is never empty and would hide a missing
  // body from command_body.
  if (!body) {
    r.bodies.erase(std::string(name));
    return;
  }
  // A change whose save failed is kept in memory; the command that made it answers so and
  // why, instead of a success that a restart would take back.
  r.bodies.insert_or_assign(std::string(name), [body = std::move(body)](const Args& args) -> CommandResult {
    // Must exist before the body runs to see its saves; the body's own error takes precedence.
    SaveWatch watch;
    auto result = body(args);
    if (result && watch.failure()) return std::unexpected(*watch.failure());
    return result;
  });
}

std::vector<std::string> command_body_names() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<std::string> names;
  for (const auto& [name, body] : r.bodies) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

// The pointer stays valid while other names are added, since map nodes do not move, but removing
// or replacing this name invalidates the body behind it.
const CommandBody* command_body(std::string_view name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.bodies.find(name);
  return it == r.bodies.end() ? nullptr : &it->second;
}

void set_record_reader(std::string_view record, RecordCheck check) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.records.insert_or_assign(std::string(record), std::move(check));
}

const RecordCheck* record_reader(std::string_view record) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.records.find(record);
  return it == r.records.end() ? nullptr : &it->second;
}

}  // namespace hk
