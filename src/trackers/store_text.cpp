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
void StoreTextWriter::join_map(const std::map<std::string, T>& map, Pieces<T>& pieces) {
  map_pretty_.clear();
  map_compact_.clear();
  if (map.empty()) {
    map_pretty_ = "{}";
    map_compact_ = "{}";
    return;
  }
  map_pretty_ += "{\n";
  map_compact_ += "{";
  bool first = true;
  for (const auto& [key, value] : map) {
    auto it = pieces.find(key);
    if (it == pieces.end() || !(it->second.value == value)) {
      Json written = write_record(value);
      Piece<T> piece{value, indented(to_pretty(written), 4), to_compact(written), 0};
      it = pieces.insert_or_assign(key, std::move(piece)).first;
    }
    it->second.used = generation_;
    std::string key_text = to_compact(Json(key));
    if (!first) {
      map_pretty_ += ",\n";
      map_compact_ += ",";
    }
    first = false;
    map_pretty_ += "    ";
    map_pretty_ += key_text;
    map_pretty_ += ": ";
    map_pretty_ += it->second.pretty;
    map_compact_ += key_text;
    map_compact_ += ":";
    map_compact_ += it->second.compact;
  }
  map_pretty_ += "\n  }";
  map_compact_ += "}";
  std::erase_if(pieces, [&](const auto& entry) { return entry.second.used != generation_; });
}

void StoreTextWriter::update(const TrackersState& state) {
  ++generation_;
  // trackers.json is small: written whole each time.
  Json file = trackers_file_json(state.file);
  trackers_ = to_pretty(file);
  Json accounts = file["accounts"];
  for (Json& account : accounts) {
    auto err = state.account_errors.find(account["id"].get_ref<const std::string&>());
    account["error"] = err == state.account_errors.end() ? Json(nullptr) : Json(err->second);
  }

  view_.clear();
  view_ += fmt::format("{{\"version\":{},\"accounts\":", state.version);
  view_ += to_compact(accounts);
  view_ += ",\"folders\":" + to_compact(file["folders"]);
  view_ += ",\"rules\":" + to_compact(file["rules"]);
  view_ += ",\"patterns\":" + to_compact(file["patterns"]);

  links_.clear();
  links_ += "{\n  \"links\": ";
  join_map(state.links.links, links_pieces_);
  links_ += map_pretty_;
  view_ += ",\"links\":";
  view_ += map_compact_;

  links_ += ",\n  \"events\": ";
  join_map(state.links.events, event_pieces_);
  links_ += map_pretty_;
  view_ += ",\"events\":";
  view_ += map_compact_;

  Json unlinked = write_record(state.links.unlinked);
  links_ += ",\n  \"unlinked\": ";
  links_ += indented(to_pretty(unlinked), 2);
  view_ += ",\"unlinked\":" + to_compact(unlinked);

  links_ += ",\n  \"briefs\": ";
  join_map(state.links.briefs, brief_pieces_);
  links_ += map_pretty_;
  view_ += ",\"briefs\":";
  view_ += map_compact_;
  links_ += "\n}";
  view_ += "}";
}

}  // namespace hk
