/*
 * Checks which files the asset scope lets a page read, and how asset URLs turn into paths and
 * back. The scope is given folders or single files and then asked about a requested path; it
 * answers with the canonical path, or nothing when it refuses. URL decoding is a separate step
 * that does not judge the path, so a decoded path still has to go through the scope.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/asset_scope.h"
#include "support/temp_home.h"

namespace hk {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_text;

// Builds an allowed notes folder beside a private one, with links that lead out of the notes
// folder and one that stays in. Only the notes folder is allowed here; a test that needs more adds
// it.
struct ScopeFixture {
  TempHome home;
  fs::path notes = home.root() / "config" / "notes";
  fs::path outside = home.root() / "private";
  AssetScope scope;

  ScopeFixture() {
    write_text(notes / "pic.png", "png");
    write_text(notes / "deeper" / "b.webp", "webp");
    write_text(outside / "secret.txt", "secret");
    write_text(outside / "preview.png", "preview");
    fs::create_directory_symlink(outside, notes / "escape-dir");
    fs::create_symlink(outside / "secret.txt", notes / "escape.png");
    fs::create_symlink(notes / "pic.png", notes / "alias.png");
    scope.allow_folder(notes);
  }
};

TEST(AssetScope, AdmitsFilesBelowTheNotesFolderAndRefusesEscapes) {
  ScopeFixture f;
  struct Case {
    std::string requested;
    std::optional<fs::path> admitted;
  };
  const std::vector<Case> cases = {
      {(f.notes / "pic.png").string(), fs::canonical(f.notes / "pic.png")},
      {(f.notes / "deeper" / "b.webp").string(), fs::canonical(f.notes / "deeper" / "b.webp")},
      {(f.notes / "alias.png").string(), fs::canonical(f.notes / "pic.png")},  // a link that stays inside
      {(f.notes / ".." / "private" / "secret.txt").string(), std::nullopt},
      {(f.notes / "deeper" / ".." / "pic.png").string(), std::nullopt},  // any ".." is refused
      {(f.notes / "." / "pic.png").string(), std::nullopt},
      {(f.notes / "escape.png").string(), std::nullopt},                 // a link pointing outside
      {(f.notes / "escape-dir" / "secret.txt").string(), std::nullopt},  // a folder link pointing outside
      {(f.outside / "secret.txt").string(), std::nullopt},
      {(f.notes / "missing.png").string(), std::nullopt},
      {f.notes.string(), std::nullopt},  // the folder itself is no file
      {(f.notes / "deeper").string(), std::nullopt},
      {"config/notes/pic.png", std::nullopt},  // relative
      {"", std::nullopt},
      {f.notes.string() + "-sibling/pic.png", std::nullopt},
  };
  // The sibling file has to exist, or its refusal would only show that a missing file is refused.
  // Its path shares the folder's text prefix without lying below the folder.
  write_text(fs::path(f.notes.string() + "-sibling") / "pic.png", "x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested);
    // An admitted link answers with its target, not with the name that was asked for.
    EXPECT_EQ(f.scope.admit(c.requested), c.admitted);
  }
}

TEST(AssetScope, SingleAllowedFilesAreAdmittedOnlyWhileTheyStayTheSameFile) {
  ScopeFixture f;
  fs::path preview = f.outside / "preview.png";
  EXPECT_EQ(f.scope.admit(preview.string()), std::nullopt);
  // Before this call the same file was refused, so the admission that follows comes from this
  // permission alone.
  f.scope.allow_file(preview);
  EXPECT_EQ(f.scope.admit(preview.string()), fs::canonical(preview));
  // Its neighbour is not admitted with it.
  EXPECT_EQ(f.scope.admit((f.outside / "secret.txt").string()), std::nullopt);
  // Replaced by a link to another file, the allowed name no longer reads anything.
  fs::remove(preview);
  // The name is unchanged but now resolves to another file, so a scope comparing only names would
  // hand out the private text.
  fs::create_symlink(f.outside / "secret.txt", preview);
  EXPECT_EQ(f.scope.admit(preview.string()), std::nullopt);
}

// The folder is allowed before it exists, so the scope must not settle for good what it resolves
// to at that moment. The same request is refused first and admitted once the file is there.
TEST(AssetScope, ANotesFolderMadeLaterIsServed) {
  TempHome home;
  AssetScope scope;
  fs::path notes = home.root() / "later" / "notes";
  scope.allow_folder(notes);
  EXPECT_EQ(scope.admit((notes / "a.png").string()), std::nullopt);
  write_text(notes / "a.png", "png");
  EXPECT_EQ(scope.admit((notes / "a.png").string()), fs::canonical(notes / "a.png"));
}

TEST(AssetUrl, DecodesThePathThePageEncoded) {
  struct Case {
    std::string url;
    std::optional<std::string> path;
  };
  // Encoded and plain leading slashes both give one slash, and the query and fragment are cut off.
  // The host must match in full and be followed by a slash. A zero byte, a cut-off escape such as
  // %2 and non-hex digits each reject the whole URL.
  const std::vector<Case> cases = {
      {"asset://localhost/%2Fhome%2Fdev%2Fnotes%2Fa%20b.png", "/home/dev/notes/a b.png"},
      {"asset://localhost/home/dev/notes/a.png", "/home/dev/notes/a.png"},
      {"asset://localhost/%2Fhome%2Fdev%2F%C3%A9t%C3%A9.png?x=1#top", "/home/dev/\xC3\xA9t\xC3\xA9.png"},
      {"asset://localhost/%2Fhome%2F..%2Fetc%2Fpasswd", "/home/../etc/passwd"},  // decoded; the scope refuses it
      {"asset://other/%2Fetc%2Fpasswd", std::nullopt},
      {"asset://localhost.evil/%2Fetc", std::nullopt},
      {"asset://localhost", std::nullopt},
      {"asset://localhost/%2Fa%00b", std::nullopt},
      {"asset://localhost/%2Fa%2", std::nullopt},
      {"asset://localhost/%zz", std::nullopt},
      {"app://localhost/%2Fetc", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(asset_path_from_url(c.url), c.path);
  }
}

TEST(AssetUrl, EncodesAPathSoItDecodesBack) {
  std::string path = "/home/dev/notes/a b+c%d/\xC3\xA9.png";
  std::string url = asset_url_for_path(path);
  // The slashes are encoded too, as are the plus and the percent sign; a bare "%d" would otherwise
  // be read as a broken escape on the way back.
  EXPECT_EQ(url, "asset://localhost/%2Fhome%2Fdev%2Fnotes%2Fa%20b%2Bc%25d%2F%C3%A9.png");
  EXPECT_EQ(asset_path_from_url(url), path);
}

}  // namespace
}  // namespace hk
