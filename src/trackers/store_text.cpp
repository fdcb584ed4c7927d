#include "trackers/store_text.h"

#include <fmt/format.h>

#include "trackers/trackers_store.h"

namespace hk {
namespace {

// A value's pretty text moved right by `indent` spaces after each line break, as it reads
// nested in the file. JSON strings hold no raw line breaks, so every one is structure.
std::string indented(const std::string& pretty, std::size_t indent) {
  std::string out;
  out.reserve(pretty.size() + pretty.size() / 8);
  const std::string pad(indent, ' ');
  for (char c : pretty) {
    out.push_back(c);
    if (c == '\n') out += pad;
  }
  return out;
}

}  // namespace

template <class T>
void StoreTextWriter::join_map(const std::map<std::string, T>& map, Pieces<T>& pieces, std::string& pretty,
                               std::string& compact) {
  if (map.empty()) {
    pretty += "{}";
    compact += "{}";
    return;
  }
  pretty += "{\n";
  compact += "{";
  bool first = true;
  for (const auto& [key, value] : map) {
    auto it = pieces.find(key);
    if (it == pieces.end() || !(it->second.value == value)) {
      Json written = write_record(value);
      Piece<T> piece{value, to_compact(Json(key)), indented(to_pretty(written), 4), to_compact(written), 0};
      it = pieces.insert_or_assign(key, std::move(piece)).first;
    }
    Piece<T>& piece = it->second;
    piece.used = generation_;
    if (!first) {
      pretty += ",\n";
      compact += ",";
    }
    first = false;
    pretty += "    ";
    pretty += piece.key_text;
    pretty += ": ";
    pretty += piece.pretty;
    compact += piece.key_text;
    compact += ":";
    compact += piece.compact;
  }
  pretty += "\n  }";
  compact += "}";
  std::erase_if(pieces, [&](const auto& entry) { return entry.second.used != generation_; });
}

void StoreTextWriter::update(const TrackersState& state) {
  ++generation_;
  // A view handed out earlier may still be on its way to a window; it is left alone.
  if (view_.use_count() > 1) {
    auto fresh = std::make_shared<std::string>();
    fresh->reserve(view_->capacity());
    view_ = std::move(fresh);
  }
  std::string& view = *view_;
  // trackers.json is small: written whole each time.
  Json file = trackers_file_json(state.file);
  trackers_ = to_pretty(file);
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
  links_ += "{\n  \"links\": ";
  view += ",\"links\":";
  join_map(state.links.links, links_pieces_, links_, view);
  links_ += ",\n  \"events\": ";
  view += ",\"events\":";
  join_map(state.links.events, event_pieces_, links_, view);
  Json unlinked = write_record(state.links.unlinked);
  links_ += ",\n  \"unlinked\": ";
  links_ += indented(to_pretty(unlinked), 2);
  view += ",\"unlinked\":" + to_compact(unlinked);
  links_ += ",\n  \"briefs\": ";
  view += ",\"briefs\":";
  join_map(state.links.briefs, brief_pieces_, links_, view);
  links_ += "\n}";
  view += "}";
}

}  // namespace hk
