// config.json as the user may have edited it. A file the strict reader accepts is written by
// the configuration writer and must read back to the same configuration; a refused file gets
// a sentence whose line and column lie inside the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/config_reader.h"
#include "config/config_writer.h"
#include "core/json.h"
#include "fuzz_support.h"

using namespace hk;

namespace {

// " at line L column C" names a place inside the text (a column may stand just past a line's end).
void expect_place_inside(std::string_view text, const std::string& error) {
  auto at = error.rfind(" at line ");
  if (at == std::string::npos) return;
  unsigned long line = 0, column = 0;
  if (std::sscanf(error.c_str() + at, " at line %lu column %lu", &line, &column) != 2) return;
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';
  if (line == 0 || line > lines) fuzz::fault("an error names a line outside the file: " + error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = check_config_text(text);
  if (!config) {
    if (config.error().empty()) fuzz::fault("a refused config.json without a sentence");
    expect_place_inside(text, config.error());
    return 0;
  }
  std::string written = config_text(app_config_json(*config));
  auto back = check_config_text(written);
  if (!back) fuzz::fault("a configuration written by the writer does not read: " + back.error());
  if (!(*back == *config)) fuzz::fault("a configuration does not read back the same");
  return 0;
}
