// Rule files (CLAUDE.md, AGENTS.md, .claude/rules/*.md and Cursor's .mdc rules) as the kit's
// editor opens them: any bytes in the file. A text the editor opens and saves unchanged must
// open again to the same text, and the file must hold exactly those bytes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "kit/kit_files.h"

using namespace hk;
using namespace hk::kit;
namespace fs = std::filesystem;

namespace {

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr const char* kRules[] = {"CLAUDE.md", "AGENTS.md", ".claude/rules/style.md", ".cursor/rules/style.mdc"};
  if (size < 1) return 0;
  const fs::path home = fuzz::scratch() + "/home";
  const fs::path project = fuzz::scratch() + "/project";
  static bool made = [&] {
    fs::create_directories(project / ".claude/rules");
    fs::create_directories(project / ".cursor/rules");
    fs::create_directories(project / ".git");
    return true;
  }();
  (void)made;
  const std::string path = (project / kRules[data[0] % 4]).string();
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  fuzz::write_file(path, bytes);

  auto opened = load_kit_file(project, home, path);
  if (opened) {
    auto saved = write_kit_file(project, home, path, opened->text, opened->modified);
    if (saved) {
      auto again = load_kit_file(project, home, path);
      if (!again) fuzz::fault("a saved rule file does not open: " + again.error());
      if (again->text != opened->text) fuzz::fault("a rule file saved unchanged opens with another text");
      if (file_bytes(path) != opened->text) fuzz::fault("a rule file saved unchanged holds other bytes");
    }
  }
  std::error_code ec;
  fs::remove(path, ec);
  return 0;
}
