// temp_home.h: a private HOME and XDG folders for one test.
//
// Every test that touches files runs inside one: HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME,
// XDG_DATA_HOME, XDG_STATE_HOME, XDG_RUNTIME_DIR and TMPDIR point into a fresh folder that is removed at the
// end, and git reads no system or user configuration. The previous values come back after.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace hk::testing {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path config() const;  // the application's configuration folder
  /// Sets an environment variable for the life of this object.
  void set_env(const std::string& name, const std::optional<std::string>& value);

 private:
  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

/// Writes a file (creating its folders) and returns its path.
std::filesystem::path write_text(const std::filesystem::path& path, const std::string& text);
/// Reads a whole file; empty when missing.
std::string read_text(const std::filesystem::path& path);
/// Runs a shell line in a folder and returns its standard output; fails the test on a
/// non-zero exit.
std::string sh(const std::filesystem::path& cwd, const std::string& line);

}  // namespace hk::testing
