// overview_store.h: the analyses agents wrote about project folders, and the failed tries.
//
// Two files beside config.json: overviews.json (folder path to Saved) and
// overview-tries.json (folder path to Failed), both written whole (temporary file, rename)
// pretty-printed with a two-space indent and no final line break. Folder paths are keys
// exactly as the interface sends them. Every change takes lock_overviews around load, change
// and write; readers that only look take no lock and, thanks to the rename, see a whole old
// or a whole new file. A file that exists but cannot be read as the records below counts as
// empty for readers; a change sets it aside as "<name>.broken-<ms>" (and logs that) before
// writing, so a hand-edited or damaged file is never silently replaced.
//
// The run registry (memory only) knows which runs are active ("{path}" for a generation,
// "check:{path}" for a checklist run) and the latest error of each; each structure has its
// own lock, held for one operation only and never together with another lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.h"

namespace hk::kit {

struct Idea {
  std::string name;
  std::string desc;
  std::string text;
};

constexpr auto json_record(std::type_identity<Idea>) {
  return record("Idea", field("name", &Idea::name).required(), field("desc", &Idea::desc).required(),
                field("text", &Idea::text).required());
}

struct Check {
  std::string id;
  std::string title;
  std::string test;
  std::string fix;
  std::string state;  // "ok", "warn", "missing" or empty
  std::string note;
  bool optional = false;
};

constexpr auto json_record(std::type_identity<Check>) {
  return record("Check", field("id", &Check::id).required(), field("title", &Check::title).required(),
                field("test", &Check::test), field("fix", &Check::fix), field("state", &Check::state),
                field("note", &Check::note), field("optional", &Check::optional));
}

struct Saved {
  std::string overview;
  std::string setup;
  std::string head;
  std::uint64_t made = 0;
  std::string agent;
  std::optional<std::vector<Idea>> ideas;
  std::optional<std::vector<Check>> checks;
  std::optional<std::uint64_t> checked;
};

constexpr auto json_record(std::type_identity<Saved>) {
  return record("Saved", field("overview", &Saved::overview).required(), field("setup", &Saved::setup).required(),
                field("head", &Saved::head).required(), field("made", &Saved::made).required(),
                field("agent", &Saved::agent).required(), field("ideas", &Saved::ideas).omit_absent(),
                field("checks", &Saved::checks).omit_absent(), field("checked", &Saved::checked).omit_absent());
}

struct Failed {
  std::string error;
  std::uint32_t tries = 0;
  std::uint64_t at = 0;
};

constexpr auto json_record(std::type_identity<Failed>) {
  return record("Failed", field("error", &Failed::error).required(), field("tries", &Failed::tries).required(),
                field("at", &Failed::at).required());
}

using SavedMap = std::map<std::string, Saved>;
using FailedMap = std::map<std::string, Failed>;

/// overviews.json and overview-tries.json beside config.json.
std::filesystem::path overviews_path();
std::filesystem::path overview_tries_path();

/// Readers that only look: an unreadable file is an empty map.
SavedMap load_overviews(const std::filesystem::path& path);
FailedMap read_overview_tries(const std::filesystem::path& path);
/// Readers for a change, under lock_overviews: an unreadable file is set aside first.
SavedMap load_overviews_for_change(const std::filesystem::path& path);
FailedMap read_overview_tries_for_change(const std::filesystem::path& path);
/// The name of the overview store in the record of failing saves (core/store_saves.h).
inline constexpr std::string_view kOverviewsStore = "overviews";

/// Write the whole map. A failure is logged ("overview: could not save {}: {}"), told once per
/// streak and reported to the record of failing saves ("The change is kept in the app only:
/// …", with a retry for the quit); the text is kept in memory and every reader sees it instead
/// of the file until a save of that file works.
void write_overviews(const std::filesystem::path& path, const SavedMap& map);
void write_overview_tries(const std::filesystem::path& path, const FailedMap& map);
/// The text a store file is written as.
std::string store_text(const SavedMap& map);
std::string store_text(const FailedMap& map);

/// The store's process-wide lock; taken around every load-change-write of either file.
[[nodiscard]] std::unique_lock<std::mutex> lock_overviews();

/// True when the run was not active yet (it is now).
bool begin_overview_run(const std::string& key);
void end_overview_run(const std::string& key);
bool overview_run_active(const std::string& key);
void set_overview_error(const std::string& key, std::optional<std::string> error);
std::optional<std::string> overview_error(const std::string& key);
/// "check:{path}", the run key of a folder's checklist run.
std::string check_key(const std::string& path);

}  // namespace hk::kit
