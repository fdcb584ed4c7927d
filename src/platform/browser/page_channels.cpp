/*
 * Keeps the list of connected pages and routes JSON messages between them and the host's hooks.
 * open adds a Page and returns a Listener, which passes the channel's texts to message and its end
 * to closed. message sorts a text into a visibility report, an event for a window's pages or a
 * command call, and answers on the same channel. The list and the visible flags are shared between
 * threads under mutex_, which is released before a hook runs or a socket is used.
 */
#include "platform/browser/page_channels.h"

#include <algorithm>

#include "platform/browser/request_rules.h"

namespace hk {

// Owned jointly by the list and the page's Listener, so a Page taken off the list stays valid
// while its listener still uses it. The weak channel means that neither keeps a connection alive.
struct PageChannels::Page {
  std::string label;
  std::weak_ptr<PageSocket> channel;
  bool visible = false;  // guarded by PageChannels::mutex_
};

class PageChannels::Listener : public ChannelListener {
 public:
  Listener(PageChannels& owner, std::shared_ptr<Page> page) : owner_(owner), page_(std::move(page)) {}
  void on_message(std::string text) override { owner_.message(page_, text); }
  void on_closed() override { owner_.closed(page_); }

 private:
  PageChannels& owner_;
  std::shared_ptr<Page> page_;
};

namespace {

void send(const std::weak_ptr<PageSocket>& weak, const Json& message) {
  if (auto channel = weak.lock()) channel->send(to_compact(message));
}

Json failure(const Json& id, const std::string& sentence) {
  Json out = Json::object();
  if (!id.is_null()) out["id"] = id;
  out["ok"] = false;
  out["error"] = sentence;
  return out;
}

}  // namespace

PageChannels::PageChannels(Hooks hooks) : hooks_(std::move(hooks)) {}

PageChannels::~PageChannels() { close_all(); }

// A new page counts as hidden, so on_visibility does not run here; it first runs when the page
// reports that it is visible.
std::shared_ptr<ChannelListener> PageChannels::open(std::string label, std::shared_ptr<PageSocket> channel) {
  auto page = std::make_shared<Page>();
  page->label = std::move(label);
  page->channel = channel;
  {
    std::lock_guard lock(mutex_);
    pages_.push_back(page);
  }
  return std::make_shared<Listener>(*this, page);
}

void PageChannels::message(const std::shared_ptr<Page>& page, const std::string& text) {
  auto body = read_json_body(text);
  if (!body) return send(page->channel, failure(nullptr, body.error()));
  if (auto visible = body->find("visible"); visible != body->end() && !body->contains("id")) {
    if (!visible->is_boolean()) return send(page->channel, failure(nullptr, "\"visible\" must be true or false."));
    bool changed = false;
    {
      std::lock_guard lock(mutex_);
      // Compared and set under one lock, so a repeated report of the same state calls no hook.
      changed = page->visible != visible->get<bool>();
      page->visible = visible->get<bool>();
    }
    if (changed && hooks_.on_visibility) hooks_.on_visibility(page->label);
    return;
  }
  Json id = body->value("id", Json());
  // Checked before "emit" and "cmd" because their answers need an id to be matched by: 0, -3, 1.5
  // and "7" are all refused.
  if (!id.is_number_unsigned() || id.get<std::uint64_t>() == 0) {
    return send(page->channel, failure(nullptr, "The message has no \"id\": it must be a positive whole number."));
  }
  if (auto emit = body->find("emit"); emit != body->end()) {
    Json request = emit->is_object() ? *emit : Json::object();
    // Overwrites whatever window the page wrote, so a page cannot speak as another one; calls get
    // the same treatment below.
    request["window"] = page->label;
    auto event = read_emit(request);
    if (!event) return send(page->channel, failure(id, event.error()));
    if (!is_window_label(event->to)) {
      return send(page->channel, failure(id, "Events go only to the \"main\", \"popover\" and \"launcher\" windows."));
    }
    this->emit(event->to, event->event, event->payload);
    return send(page->channel, Json{{"id", id}, {"ok", true}, {"value", nullptr}});
  }
  (*body)["window"] = page->label;
  auto call = read_call(*body);
  if (!call) return send(page->channel, failure(id, call.error()));
  hooks_.invoke(std::move(call->cmd), std::move(call->args), page->label,
                [weak = page->channel, id](CommandResult result) {
                  if (!result) return send(weak, failure(id, result.error()));
                  // Built member by member: an initializer list would copy the value.
                  Json answer = Json::object();
                  answer["id"] = id;
                  answer["ok"] = true;
                  answer["value"] = std::move(*result);
                  send(weak, answer);
                });
}

// The page leaves the list before the hook runs, and the lock is free by then, so a hook that
// calls visible or count gets the new state and does not deadlock.
void PageChannels::closed(const std::shared_ptr<Page>& page) {
  bool was_visible = false;
  {
    std::lock_guard lock(mutex_);
    was_visible = page->visible;
    page->visible = false;
    std::erase(pages_, page);
  }
  if (was_visible && hooks_.on_visibility) hooks_.on_visibility(page->label);
}

std::size_t PageChannels::emit(std::string_view label, const std::string& event, const Json& payload) {
  return emit_text(label, to_compact(Json{{"event", event}, {"payload", payload}}));
}

std::size_t PageChannels::emit_text(std::string_view label, std::string text) {
  // One buffer for every page: a page that reads slowly holds a reference, not a copy.
  auto shared = std::make_shared<const std::string>(std::move(text));
  // Strong references are gathered under the lock and used after it, so a channel cannot vanish
  // between the two steps and a send never holds up other threads at mutex_.
  std::vector<std::shared_ptr<PageSocket>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& page : pages_) {
      if (label != "*" && page->label != label) continue;
      if (auto channel = page->channel.lock()) targets.push_back(std::move(channel));
    }
  }
  std::size_t sent = 0;
  for (const auto& channel : targets) sent += channel->send_shared(shared) ? 1 : 0;
  return sent;
}

bool PageChannels::visible(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(pages_, [&](const auto& page) { return page->label == label && page->visible; });
}

std::size_t PageChannels::count(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::ranges::count_if(pages_, [&](const auto& page) { return label == "*" || page->label == label; }));
}

void PageChannels::close_all() {
  std::vector<std::shared_ptr<Page>> pages;
  {
    std::lock_guard lock(mutex_);
    pages = pages_;
  }
  // Works on a copy with the lock released, since closing can lead to closed, which takes mutex_
  // and changes pages_.
  for (const auto& page : pages) {
    if (auto channel = page->channel.lock()) channel->close();
  }
}

}  // namespace hk
