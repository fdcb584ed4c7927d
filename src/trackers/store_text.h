// store_text.h: the texts of trackers.json, links.json and the view, from kept pieces.
//
// Every change rewrites links.json whole and sends the whole view to the page; with
// thousands of links, each with up to 30 events, serializing everything again would cost
// several times the write itself. StoreTextWriter keeps, for each link, each ticket's event
// list and each brief, its pretty text (indented to its place in the file) and its compact
// text, keyed by its map key together with the value it was made from, and serializes again
// only what differs. The pieces join into exactly the texts that to_pretty and to_compact
// give for the whole records. It lives inside the store, under its lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "trackers/tracker_records.h"

namespace hk {

struct TrackersState;

class StoreTextWriter {
 public:
  /// Updates the pieces from the state; then the three texts below describe it.
  void update(const TrackersState& state);
  const std::string& trackers_text() const { return trackers_; }
  const std::string& links_text() const { return links_; }
  /// The compact TrackersView (version, accounts with their errors, folders, rules, patterns,
  /// links, events, unlinked, briefs).
  const std::string& view_text() const { return *view_; }
  /// The same text, shared: it stays as it is when the next update writes a new one.
  std::shared_ptr<const std::string> shared_view() const { return view_; }

 private:
  template <class T>
  struct Piece {
    T value;
    std::string key_text;  // the key as a JSON string
    std::string pretty, compact;
    std::uint64_t used = 0;
  };
  template <class T>
  using Pieces = std::unordered_map<std::string, Piece<T>>;
  template <class T>
  void join_map(const std::map<std::string, T>& map, Pieces<T>& pieces, std::string& pretty, std::string& compact);

  Pieces<Link> links_pieces_;
  Pieces<std::vector<Event>> event_pieces_;
  Pieces<Brief> brief_pieces_;
  std::uint64_t generation_ = 0;
  std::string trackers_, links_;
  std::shared_ptr<std::string> view_ = std::make_shared<std::string>();
};

}  // namespace hk
