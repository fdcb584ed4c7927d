// store_text.h: the texts of trackers.json, links.json and the view, from kept pieces.
//
// Every change rewrites links.json whole and sends the whole view to the page; with
// thousands of links, each with up to 30 events, serializing everything again would cost
// several times the write itself. StoreTextWriter keeps, for each link, each ticket's event
// list and each brief, its pretty entry (indented to its place in the file) and its compact
// entry, keyed by its map key together with the value it was made from, and serializes again
// only what differs (one walk through the state's map and the kept one, both in key order).
// links.json is handed out as the list of those pieces, written one after
// the other without being joined; the view is joined, as it goes to the page as one text. The
// pieces join into exactly the texts that to_pretty and to_compact give for the whole records.
// The writer also knows which file changed since it was last written, so that a save leaves
// a file alone whose text is the same. It lives inside the store, under its lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "trackers/tracker_records.h"

namespace hk::trackers {

struct TrackersState;

class StoreTextWriter {
 public:
  /// Updates the pieces from the state; then the texts below describe it.
  void update(const TrackersState& state);
  const std::string& trackers_text() const { return trackers_; }
  /// links.json as pieces to write in order; they stay valid until the next update.
  std::span<const std::string_view> links_pieces() const { return links_; }
  /// links.json joined into one text.
  std::string links_text() const;
  /// Whether the file's text differs from the one last marked written (true until then).
  bool trackers_changed() const { return trackers_changed_; }
  bool links_changed() const { return links_changed_; }
  /// Notes that the file's current text is on disk.
  void trackers_written() { trackers_changed_ = false; }
  void links_written() { links_changed_ = false; }
  /// The compact TrackersView (version, accounts with their errors, folders, rules, patterns,
  /// links, events, unlinked, briefs).
  const std::string& view_text() const { return *view_; }
  /// The same text, shared: it stays as it is when the next update writes a new one.
  std::shared_ptr<const std::string> shared_view() const { return view_; }

 private:
  template <class T>
  struct Piece {
    T value;
    // ",\n    \"key\": {…}" and ",\"key\":{…}": the first entry of a map leaves out the comma
    // and line break (pretty) or the comma (compact).
    std::string pretty, compact;
  };
  // Ordered as the state's maps are, so that one walk through both finds each key's piece.
  template <class T>
  using Pieces = std::map<std::string, Piece<T>, std::less<>>;
  template <class T>
  void join_map(const std::map<std::string, T>& map, Pieces<T>& pieces, std::string& compact);

  Pieces<Link> links_pieces_;
  Pieces<std::vector<Event>> event_pieces_;
  Pieces<Brief> brief_pieces_;
  std::string trackers_, unlinked_;
  std::vector<std::string_view> links_;
  bool trackers_changed_ = true, links_changed_ = true;
  std::shared_ptr<std::string> view_ = std::make_shared<std::string>();
};

}  // namespace hk::trackers
