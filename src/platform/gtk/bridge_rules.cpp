/*
 * Checks what a page posts to the host and writes the script text that goes back.
 * read_bridge_message turns posted JSON into a BridgeMessage or an error sentence, with message_id
 * picking out the id a reply needs. On the way out, reply_script and the event functions pass
 * their values through js_literal or js_literal_json before pasting them into a call. No state is
 * kept between calls.
 */
#include "platform/gtk/bridge_rules.h"

#include "core/text.h"

namespace hk {

std::string url_origin(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return "";
  std::string_view scheme = url.substr(0, colon);
  for (char c : scheme) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!ok) return "";
  }
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return "";
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty()) return "";
  return ascii_lower(scheme) + "://" + ascii_lower(authority);
}

bool is_interface_label(std::string_view label) { return label == "main" || label == "popover" || label == "launcher"; }

bool may_call(std::string_view label, std::string_view page_url) {
  return is_interface_label(label) && url_origin(page_url) == kAppOrigin;
}

Json message_id(const Json& message) {
  if (!message.is_object()) return nullptr;
  auto it = message.find("id");
  if (it == message.end()) return nullptr;
  // Zero fails both tests and a float such as 1.0 fits neither type, so both end as null.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > 0) return *it;
  if (it->is_number_integer() && it->get<std::int64_t>() > 0) return *it;
  return nullptr;
}

std::expected<BridgeMessage, std::string> read_bridge_message(const Json& message) {
  if (!message.is_object()) return std::unexpected("The page posted something other than an object.");
  BridgeMessage out;
  out.id = message_id(message);
  if (out.id.is_null()) return std::unexpected("The page posted a message without a positive integer id.");
  // emit is looked for first, so a message that has both emit and cmd is an emit and its cmd is
  // not read.
  if (auto emit = message.find("emit"); emit != message.end()) {
    if (!emit->is_object()) return std::unexpected("The page posted an emit that is not an object.");
    auto to = emit->find("to");
    auto event = emit->find("event");
    if (to == emit->end() || !to->is_string() || !is_interface_label(to->get<std::string>())) {
      return std::unexpected("The page emitted to a window that is not one of ours.");
    }
    if (event == emit->end() || !event->is_string() || event->get<std::string>().empty()) {
      return std::unexpected("The page emitted an event without a name.");
    }
    out.is_emit = true;
    out.to = to->get<std::string>();
    out.event = event->get<std::string>();
    if (auto payload = emit->find("payload"); payload != emit->end()) out.payload = *payload;
    return out;
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return std::unexpected("The page posted a message without a command.");
  out.cmd = cmd->get<std::string>();
  // Null args count as missing and leave the empty object that BridgeMessage starts with.
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) return std::unexpected("The page sent arguments that are not an object.");
    out.args = *args;
  }
  return out;
}

std::string js_literal(const Json& value) { return js_literal_json(to_compact(value)); }

std::string js_literal_json(std::string_view text) {
  // Both separators are valid inside JSON strings but ended string literals in older engines.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // compare clips at the end of the text, so the last bytes simply fail to match. A match covers
    // three bytes: i moves by 2 here and by 1 in the loop.
    if (text.compare(i, 3, "\xE2\x80\xA8") == 0) {
      out += "\\u2028";
      i += 2;
    } else if (text.compare(i, 3, "\xE2\x80\xA9") == 0) {
      out += "\\u2029";
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The leading test makes the script do nothing in a page without __harborkit. Id 7, true and null
// give the call reply(7, true, null).
std::string reply_script(const Json& id, bool ok, const Json& value) {
  return "window.__harborkit && window.__harborkit.reply(" + js_literal(id) + ", " + (ok ? "true" : "false") + ", " +
         js_literal(value) + ");";
}

std::string event_script(std::string_view event, const Json& payload) {
  return event_script_json(event, to_compact(payload));
}

// The name is quoted and escaped here, but payload_json is pasted as an expression and must
// already be valid JSON.
std::string event_script_json(std::string_view event, std::string_view payload_json) {
  return "window.__harborkit && window.__harborkit.event(" + js_literal(Json(std::string(event))) + ", " +
         js_literal_json(payload_json) + ");";
}

std::string interface_url(std::string_view page, std::string_view label) {
  while (!page.empty() && page.front() == '/') page.remove_prefix(1);
  return std::string(kAppOrigin) + "/" + std::string(page) + "?window=" + std::string(label);
}

}  // namespace hk
