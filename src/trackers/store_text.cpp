#include "trackers/store_text.h"

#include <fmt/format.h>

#include "trackers/trackers_store.h"

namespace hk::trackers {
namespace {

// A value's pretty text moved right by `indent` spaces after each line break, as it reads
// nested in the file, appended to out. JSON strings hold no raw line breaks, so every one is
// structure.
void append_indented(std::string& out, const std::string& pretty, std::size_t indent) {
  out.reserve(out.size() + pretty.size() + pretty.size() / 4);
  for (char c : pretty) {
    out.push_back(c);
    if (c == '\n') out.append(indent, ' ');
  }
}

}  // namespace

template <class T>
void StoreTextWriter::join_map(const std::map<std::string, T>& map, Pieces<T>& pieces, std::string& compact) {
  if (map.empty()) {
    links_.emplace_back("{}");
    compact += "{}";
    links_changed_ = links_changed_ || !pieces.empty();
    pieces.clear();
    return;
  }
  links_.emplace_back("{\n");
  compact += "{";
  bool first = true;
  auto it = pieces.begin();
  for (const auto& [key, value] : map) {
    // Pieces of keys the map no longer has go; both walk in key order.
    while (it != pieces.end() && it->first < key) {
      it = pieces.erase(it);
      links_changed_ = true;
    }
    if (it == pieces.end() || it->first != key || !(it->second.value == value)) {
      Json written = write_record(value);
      std::string key_text = to_compact(Json(key));
      Piece<T> piece{value, ",\n    " + key_text + ": ", "," + key_text + ":"};
      append_indented(piece.pretty, to_pretty(written), 4);
      piece.compact += to_compact(written);
      if (it != pieces.end() && it->first == key) {
        it->second = std::move(piece);
      } else {
        it = pieces.emplace_hint(it, key, std::move(piece));
      }
      links_changed_ = true;
    }
    std::string_view pretty = it->second.pretty, entry = it->second.compact;
    if (first) {
      pretty.remove_prefix(2);
      entry.remove_prefix(1);
    }
    first = false;
    links_.push_back(pretty);
    compact += entry;
    ++it;
  }
  if (it != pieces.end()) {
    pieces.erase(it, pieces.end());
    links_changed_ = true;
  }
  links_.emplace_back("\n  }");
  compact += "}";
}

std::string StoreTextWriter::links_text() const {
  std::string out;
  for (std::string_view piece : links_) out += piece;
  return out;
}

void StoreTextWriter::update(const TrackersState& state) {
  // A view handed out earlier may still be on its way to a window; it is left alone.
  if (view_.use_count() > 1) {
    auto fresh = std::make_shared<std::string>();
    fresh->reserve(view_->capacity());
    view_ = std::move(fresh);
  }
  std::string& view = *view_;
  // trackers.json is small: written whole each time.
  Json file = trackers_file_json(state.file);
  std::string trackers = to_pretty(file);
  if (trackers != trackers_) {
    trackers_ = std::move(trackers);
    trackers_changed_ = true;
  }
  Json accounts = file["accounts"];
  for (Json& account : accounts) {
    auto err = state.account_errors.find(account["id"].get_ref<const std::string&>());
    account["error"] = err == state.account_errors.end() ? Json(nullptr) : Json(err->second);
  }

  view.clear();
  view += fmt::format("{{\"version\":{},\"accounts\":", state.version);
  view += to_compact(accounts);
  view += ",\"folders\":" + to_compact(file["folders"]);
  view += ",\"rules\":" + to_compact(file["rules"]);
  view += ",\"patterns\":" + to_compact(file["patterns"]);

  links_.clear();
  links_.emplace_back("{\n  \"links\": ");
  view += ",\"links\":";
  join_map(state.links.links, links_pieces_, view);
  links_.emplace_back(",\n  \"events\": ");
  view += ",\"events\":";
  join_map(state.links.events, event_pieces_, view);
  Json unlinked = write_record(state.links.unlinked);
  std::string unlinked_text;
  append_indented(unlinked_text, to_pretty(unlinked), 2);
  if (unlinked_text != unlinked_) {
    unlinked_ = std::move(unlinked_text);
    links_changed_ = true;
  }
  links_.emplace_back(",\n  \"unlinked\": ");
  links_.emplace_back(unlinked_);
  view += ",\"unlinked\":" + to_compact(unlinked);
  links_.emplace_back(",\n  \"briefs\": ");
  view += ",\"briefs\":";
  join_map(state.links.briefs, brief_pieces_, view);
  links_.emplace_back("\n}");
  view += "}";
}

}  // namespace hk::trackers
