// page_channels.h: the pages connected to the browser host, one WebSocket each.
//
// Every page (a browser tab showing "main", "popover" or "launcher") carries all its calls
// and events over one channel, so the browser's six-connections-per-host limit never holds
// a call back however many tabs are open. Messages are JSON texts:
//   page -> host  {"id": n, "cmd": name, "args": {...}}             a command call
//                 {"id": n, "emit": {"to": label, "event": name, "payload": v}}
//                 {"visible": bool}                                 the tab was shown or hidden
//   host -> page  {"id": n, "ok": true, "value": v} | {"id": n, "ok": false, "error": sentence}
//                 {"event": name, "payload": v}
// A message that cannot be read is answered with a sentence (under its id when it has one)
// and the channel stays open. Safe to use from any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands.h"
#include "core/json.h"
#include "platform/browser/http_server.h"

namespace hk {

class PageChannels {
 public:
  /// Hands one call to the dispatcher; reply is called exactly once, on any thread.
  using InvokeFn = std::function<void(std::string name, Json args, std::string label,
                                      std::function<void(CommandResult)> reply)>;
  struct Hooks {
    InvokeFn invoke;
    /// A page of this window was opened, closed, shown or hidden (I/O thread).
    std::function<void(const std::string& label)> on_visibility;
  };

  explicit PageChannels(Hooks hooks);
  ~PageChannels();

  /// Registers a page of the window `label` on a new channel; answers who hears its messages.
  std::shared_ptr<ChannelListener> open(std::string label, std::shared_ptr<PageSocket> channel);
  /// Sends an event to every page of one window, or of all windows for "*", as one buffer that
  /// all of them share; answers how many pages it was queued for.
  std::size_t emit(std::string_view label, const std::string& event, const Json& payload);
  /// Sends an event message already written as JSON text, like emit.
  std::size_t emit_text(std::string_view label, std::string text);
  /// True when a page of the window is open and the browser shows it.
  bool visible(std::string_view label) const;
  /// Pages open now, of one window or of all ("*").
  std::size_t count(std::string_view label) const;
  /// Closes every channel.
  void close_all();

 private:
  struct Page;
  class Listener;
  void message(const std::shared_ptr<Page>& page, const std::string& text);
  void closed(const std::shared_ptr<Page>& page);

  Hooks hooks_;
  mutable std::mutex mutex_;  // guards pages_ and every Page's visible flag; held for no I/O
  std::vector<std::shared_ptr<Page>> pages_;
};

}  // namespace hk
