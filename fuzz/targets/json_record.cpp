// The strict record reader (core/json_record.h) on any JSON, read as several record types:
// flat and nested records, a recursive one, tuple records, enum names, optionals, lists,
// deques and maps. A value it accepts is written by the record writer and must read back to
// the same record; a value it refuses must name a path that lies inside the value.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/records.h"
#include "core/json.h"
#include "core/json_record.h"
#include "fuzz_support.h"
#include "kit/kit_scan.h"
#include "programs/git_parsers.h"
#include "sessions/session_json.h"

using namespace hk;

namespace {

// Every index of the fault's path picks a member or element that exists.
void expect_path_inside(const Json& value, const RecordFault& fault) {
  const Json* at = &value;
  for (std::size_t i = 0; i < fault.path.size(); ++i) {
    std::size_t index = fault.path[i];
    if (at->is_object()) {
      if (index >= at->size()) fuzz::fault("a fault's path leaves the object: " + fault.text);
      auto it = at->begin();
      std::advance(it, static_cast<std::ptrdiff_t>(index));
      at = &*it;
    } else if (at->is_array()) {
      if (index >= at->size()) fuzz::fault("a fault's path leaves the array: " + fault.text);
      at = &(*at)[index];
    } else {
      fuzz::fault("a fault's path goes into a " + describe_json(*at) + ": " + fault.text);
    }
  }
  if (fault.text.empty()) fuzz::fault("a fault without a text");
}

template <class T>
void round_trip(const Json& value) {
  auto read = read_record_at<T>(value);
  if (!read) {
    expect_path_inside(value, read.error());
    return;
  }
  Json written = write_record(*read);
  auto back = read_record<T>(written);
  if (!back) fuzz::fault("a record written by the writer does not read: " + back.error());
  if (to_compact(write_record(*back)) != to_compact(written)) fuzz::fault("a record does not read back the same");
  // The compact text of the written record parses to the same record too.
  auto reparsed = parse_record<T>(to_compact(written));
  if (!reparsed) fuzz::fault("a written record's text does not read: " + reparsed.error());
  if (to_compact(write_record(*reparsed)) != to_compact(written)) fuzz::fault("a written record's text reads otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  round_trip<GitFile>(*value);
  round_trip<std::vector<GitFile>>(*value);
  round_trip<kit::KitList>(*value);
  round_trip<TrayItem>(*value);
  round_trip<AppConfig>(*value);
  round_trip<std::vector<sessions::FileStat>>(*value);
  round_trip<sessions::SessionState>(*value);
  round_trip<std::deque<sessions::ChatItem>>(*value);
  round_trip<std::map<std::string, std::optional<std::int32_t>>>(*value);
  round_trip<std::vector<std::optional<double>>>(*value);
  round_trip<std::map<std::string, std::vector<std::uint64_t>>>(*value);
  return 0;
}
