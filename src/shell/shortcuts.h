// shortcuts.h: the two global shortcuts, their registry and their commands.
//
// The canvas shortcut ("Show or hide the canvas") and the launcher shortcut ("Open the
// launcher") come from config.json. register_shortcuts brings the host's registrations in
// line with the configuration in two phases under the registry lock (first every changed
// registration is removed, then the changed slots are registered), so two shortcuts can swap
// their keys in one edit. A shortcut that cannot be used gets a problem sentence; a new
// problem is told once by a "Shortcut not available" notification. Every pass ends with
// "shortcuts://changed". Locks: the registry's lock is never held with the configuration's (lock_config).
#pragma once

#include <array>
#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/locked.h"
#include "shell/shortcut_keys.h"

namespace hk {

struct ShortcutSlot {
  std::string shortcut;                // the trimmed text last taken from the configuration
  std::optional<std::string> problem;  // why the shortcut does nothing, for the user
  std::optional<std::string> holder;   // the program holding the combination, when known
  std::optional<KeyCombo> combo;       // what is registered with the host for this slot
  bool on = false;
};

enum class ShortcutAction { Canvas = 0, Launcher = 1 };

/// Both slots, canvas first; every pass handles them in this order.
struct ShortcutRegistry {
  std::array<ShortcutSlot, 2> slots;
  ShortcutSlot& operator[](ShortcutAction a) { return slots[static_cast<std::size_t>(a)]; }
};

/// Exclusive access to the ShortcutRegistry until it goes out of scope.
using ShortcutGuard = Guard<ShortcutRegistry>;

[[nodiscard]] ShortcutGuard lock_shortcuts();
/// Marks the host's global-shortcut service as started; register_shortcuts does nothing
/// until it is. While it is missing, the status gives `problem` (the host's reason) as each
/// shortcut's problem.
void set_shortcut_service(bool available, std::optional<std::string> problem = std::nullopt);
/// Brings the registrations in line with the configuration in use (main thread).
void register_shortcuts();
/// {canvas, launcher} with each slot's shortcut, label, on, problem, takenBy and presets.
Json shortcut_status();
/// Forgets every slot (a fresh registry, as at start); the host's registrations stay.
void reset_shortcut_registry();
/// The action's name as the user reads it: "Show or hide the canvas", "Open the launcher".
std::string action_name(ShortcutAction action);

/// Writes a new shortcut for "canvas" or "launcher" to config.json, reloads and answers the
/// status; fails with the user's sentence.
[[nodiscard]] std::expected<Json, std::string> set_shortcut(const std::string& which, const std::string& shortcut);

/// Installs get_shortcuts, set_shortcut, retry_shortcuts and open_powertoys_settings.
void register_shortcut_commands();

}  // namespace hk
