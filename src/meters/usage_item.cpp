/*
 * Works out how the Claude menu-bar item looks and applies it through the host. usage_item_view
 * turns status, limits and settings into a title, tooltip, menu and signature; update_usage_item
 * compares that signature with the one stored in the Claude state and changes the item only when
 * they differ. Creating and hiding the item both reset the stored signature, so the next update is
 * applied in full.
 */
#include "meters/usage_item.h"

#include <fmt/format.h>

#include "config/config.h"
#include "core/log.h"
#include "core/text.h"
#include "meters/meter_icons.h"
#include "meters/usage_page.h"

namespace hk::meters {
namespace {

MenuEntry entry(std::string id, std::string text, bool enabled = true) {
  return MenuEntry::item(std::move(id), std::move(text), enabled);
}
MenuEntry separator() { return MenuEntry::separator(); }
MenuEntry check(std::string id, std::string text, bool checked) {
  return MenuEntry::check(std::move(id), std::move(text), checked);
}

// The first 60 characters of a failure, with "…" when there were more.
std::string cut_failure(const std::string& text) {
  // Counts decoded characters, not bytes, so the cut does not fall inside a multi-byte character;
  // 61 characters become 60 and the "…".
  auto chars = utf8_decode(text);
  if (chars.size() <= 60) return text;
  std::string out;
  for (std::size_t i = 0; i < 60; ++i) utf8_append(out, chars[i]);
  return out + "\u2026";
}

}  // namespace

// Fills the title first, since the tooltip and signature are made from it, then the menu from top
// to bottom: status line, limits, sign-in and the fixed entries.
UsageItemView usage_item_view(const UsageStatus& status, const std::vector<Limit>& limits,
                              const std::string& display_metric, bool compact, double now,
                              bool signed_in_before) {
  using Kind = UsageStatus::Kind;
  UsageItemView view;
  switch (status.kind) {
    case Kind::Loading: view.title = "Claude"; break;
    case Kind::SignedOut: view.title = "Claude (sign in)"; break;
    case Kind::Failed: view.title = "Claude (!)"; break;
    case Kind::Ready: {
      const Limit* shown = nullptr;
      for (const auto& l : limits) {
        if (l.key == display_metric) {
          shown = &l;
          break;
        }
      }
      // The chosen limit is missing or has no percentage; no other limit stands in for it here,
      // unlike in get_claude_usage.
      if (!shown || !shown->pct) {
        view.title = "Claude \u2014";
      } else {
        // For 42.6 percent with 2 hours 5 minutes left, compact gives "43%" and the full form "43%
        // | 2h 5m".
        view.title = compact ? fmt::format("{}%", rounded_pct(*shown->pct)) : limit_text(*shown, now);
      }
      break;
    }
  }
  view.tooltip = fmt::format("Claude usage: {}", view.title);

  std::vector<MenuEntry> limit_entries;
  std::string limit_texts;
  if (status.kind == Kind::Ready) {
    for (const auto& l : shown_limits(limits, display_metric)) {
      std::string text = fmt::format("{}: {}", limit_label(l), limit_text(l, now));
      if (!limit_texts.empty()) limit_texts += "|";
      limit_texts += text;
      limit_entries.push_back(check("claude-metric-" + l.key, text, l.key == display_metric));
    }
  }
  std::string status_text(usage_status_name(status));
  if (status.kind == Kind::Failed) status_text += ": " + status.text;
  // Whatever the menu shows must be reflected here, or a change to it would not reach the item.
  // compact and display_metric are in because they move check marks even when the title stays the
  // same; the limit texts hold the time left, so the item also follows the clock.
  view.signature = fmt::format("{}|{}|{}|{}|{}", view.title, status_text, limit_texts, compact ? "true" : "false",
                               display_metric);
  // A failure's sign-in entry reads differently for someone who never signed in, while title and
  // status text stay the same.
  if (status.kind == Kind::Failed && !signed_in_before) view.signature += "|first";

  switch (status.kind) {
    case Kind::Loading: view.menu.push_back(entry("claude-status", "Loading\u2026", false)); break;
    case Kind::SignedOut: view.menu.push_back(entry("claude-status", "Not signed in to Claude", false)); break;
    case Kind::Failed:
      view.menu.push_back(entry("claude-status", "Error: " + cut_failure(status.text), false));
      break;
    case Kind::Ready: break;
  }
  for (auto& e : limit_entries) view.menu.push_back(std::move(e));
  view.menu.push_back(separator());
  if (status.kind == Kind::SignedOut || (status.kind == Kind::Failed && !signed_in_before)) {
    view.menu.push_back(entry("claude-login", "Sign in to Claude\u2026"));
  } else if (status.kind == Kind::Failed) {
    view.menu.push_back(entry("claude-login", "Sign in again\u2026"));
  }
  view.menu.push_back(entry("claude-refresh", "Refresh now"));
  view.menu.push_back(separator());
  view.menu.push_back(check("claude-compact", "Compact", compact));
  view.menu.push_back(entry("claude-hide", "Hide Claude usage"));
  return view;
}

void create_usage_item() {
  Host& h = host();
  if (h.has_status_item(std::string(kUsageItemId))) return;
  StatusItemSpec spec;
  spec.id = kUsageItemId;
  spec.icon_png = claude_icon_png();
  spec.title = "Claude";
  spec.tooltip = "Claude usage";
  if (auto made = h.create_status_item(spec); !made) {
    log_line(fmt::format("claude usage: could not create the menu bar item: {}", made.error()));
    return;
  }
  // An old signature could equal the new one and leave the fresh item without its menu.
  claude_state()->signature.reset();
  update_usage_item();
}

void update_usage_item() {
  Host& h = host();
  std::string id(kUsageItemId);
  if (!h.has_status_item(id)) return;
  std::string metric;
  bool compact = false;
  bool signed_in_before = false;
  {
    auto config = lock_config();
    metric = config->config.claude_usage.display_metric;
    compact = config->config.claude_usage.compact;
    signed_in_before = !config->config.claude_usage.org_id.empty();
  }
  // Held to the end, so that the look drawn and the signature stored belong to the same state.
  auto state = claude_state();
  UsageItemView view =
      usage_item_view(state->status, state->limits, metric, compact, now_ms_f64(), signed_in_before);
  if (state->signature == view.signature) return;
  (void)h.set_status_item_title(id, view.title);
  (void)h.set_status_item_tooltip(id, view.tooltip);
  if (auto set = h.set_status_item_menu(id, view.menu); !set) {
    log_line(fmt::format("claude usage: could not set the menu: {}", set.error()));
  }
  state->signature = view.signature;
}

void hide_usage_item() {
  close_claude_worker();
  if (host().remove_status_item(std::string(kUsageItemId))) log_line("claude usage: hidden");
  claude_state()->signature.reset();
}

}  // namespace hk::meters
