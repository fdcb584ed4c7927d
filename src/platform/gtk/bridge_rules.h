// bridge_rules.h: what crosses the bridge between a page and the desktop host.
//
// A page posts {id, cmd, args} (call a command) or {id, emit: {to, event, payload}} (send an
// event to another window) to window.webkit.messageHandlers.harborkit; the host answers each
// message once by calling window.__harborkit.reply(id, ok, value) and delivers events through
// window.__harborkit.event(name, payload), both evaluated in the page. Only the windows
// "main", "popover" and "launcher" showing our own origin (app://localhost) may call: a page
// of any other origin is answered with a refusal and reaches nothing. Everything here is pure
// text work, so it is tested without a display.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/json.h"

namespace hk {

inline constexpr std::string_view kAppOrigin = "app://localhost";

/// "scheme://host[:port]" of a URL in lower case, or "" when it has none (about:, data:).
[[nodiscard]] std::string url_origin(std::string_view url);
/// True when the window may call commands while showing this URL.
[[nodiscard]] bool may_call(std::string_view label, std::string_view page_url);
/// True for the window labels whose pages are our interface.
[[nodiscard]] bool is_interface_label(std::string_view label);

struct BridgeMessage {
  Json id;  // a positive integer, echoed back unchanged
  bool is_emit = false;
  std::string cmd;  // when !is_emit
  Json args = Json::object();
  std::string to, event;  // when is_emit
  Json payload;
};

/// Reads a posted message; the error is a sentence for the log (the id stays readable when
/// it was valid, so the page can still be answered).
[[nodiscard]] std::expected<BridgeMessage, std::string> read_bridge_message(const Json& message);
/// The id of a message when it has a usable one, else null.
[[nodiscard]] Json message_id(const Json& message);

/// JSON text that is also a safe JavaScript expression (U+2028 and U+2029 escaped).
[[nodiscard]] std::string js_literal(const Json& value);
/// The same for a value already written as compact JSON text.
[[nodiscard]] std::string js_literal_json(std::string_view text);
/// The script that answers message id.
[[nodiscard]] std::string reply_script(const Json& id, bool ok, const Json& value);
/// The script that delivers an event to the page.
[[nodiscard]] std::string event_script(std::string_view event, const Json& payload);
/// The same for a payload already written as compact JSON text.
[[nodiscard]] std::string event_script_json(std::string_view event, std::string_view payload_json);
/// The page a window of the interface loads: "app://localhost/index.html?window=<label>".
[[nodiscard]] std::string interface_url(std::string_view page, std::string_view label);

}  // namespace hk
