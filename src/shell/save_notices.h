// save_notices.h: every window hears which stores could not save their last change.
//
// The record of failing saves (core/store_saves.h) knows which stores keep a change in the
// app only. The shell turns each change of that list into one "saves://changed" event to
// every window (main, popover, launcher), whose payload is the whole list, and answers
// get_save_errors with the same list for a window that loads; the interface shows one notice
// until the list is empty again.
#pragma once

namespace hk {

/// The event that carries the list of failing saves ([SaveFailure, …]) to every window.
inline constexpr const char* kSavesChanged = "saves://changed";

/// Sends kSavesChanged to every window whenever the list changes; set-up does this once.
void install_save_notices();
/// Registers get_save_errors.
void register_save_commands();

}  // namespace hk
