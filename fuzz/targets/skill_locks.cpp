// Skill lock files written by package tools: any bytes. Every record kept names a pack of
// 1 to 60 characters and a part of at most 40, cut on character boundaries.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"
#include "fuzz_support.h"
#include "kit/kit_scan.h"

using namespace hk;
using namespace hk::kit;

namespace {

void expect_short(std::string_view what, const std::string& text, std::size_t most) {
  if (!is_valid_utf8(text)) fuzz::fault(std::string(what) + " is not valid UTF-8");
  if (utf8_decode(text).size() > most) fuzz::fault(std::string(what) + " is too long");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  SourceTable table;
  read_skill_lock_text(text, table);
  for (const auto& [name, record] : table) {
    if (record.pack.empty()) fuzz::fault("a lock record without a pack");
    expect_short("a pack", record.pack, 60);
    if (record.part) expect_short("a part", *record.part, 40);
  }
  if (is_valid_utf8(text)) {
    expect_short("a local pack", lock_pack(text, true), 60);
    expect_short("a pack", lock_pack(text, false), 60);
    if (auto part = lock_part(text)) expect_short("a part", *part, 40);
  }
  return 0;
}
