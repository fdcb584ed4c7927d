// accelerator.h: the configuration's shortcut texts in the form X11 key grabs take.
//
// Shortcuts are written "Alt+Space" or "Ctrl+Shift+K" (modifier words joined by "+", the key
// last). The global-shortcut service takes GTK accelerator syntax ("<Alt>space"). Cmd, Super,
// Meta and Command mean the Super key on Linux; CmdOrCtrl means Control. Pure text work.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace hk {

/// The GTK accelerator for a shortcut text; the error is a whole sentence.
[[nodiscard]] std::expected<std::string, std::string> gtk_accelerator(std::string_view shortcut);

}  // namespace hk
