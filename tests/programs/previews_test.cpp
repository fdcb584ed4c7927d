/*
 * Checks the preview code from the cache file name through to the removal of old pictures. The
 * Previews tests share PreviewHome, which points the data folders at a temporary tree and leaves a
 * fake thumbnailer to do the rendering. The fake's behaviour is chosen through environment
 * variables, which must be set before the request. Its records are counted afterwards to tell a
 * cached answer from a fresh run. An answer has three outcomes: an error for a path or folder that
 * is refused, an empty value when there is no picture, and otherwise the path of the cached
 * picture.
 */
#include "programs/previews.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <future>

#include "core/paths.h"
#include "core/text.h"
#include "support/fake_programs.h"
#include "platform/testing/fake_host.h"
#include "programs/known_folders.h"
#include "programs/siphash.h"
#include "support/log_capture.h"

namespace hk {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_text;
using testing::TempHome;
using testing::write_text;

// A temporary home with a project folder that the task store knows, a MIME glob list and the
// fake thumbnailer as the only thumbnailer, and a recording host.
struct PreviewHome {
  TempHome t;
  // The fake program leaves its records in rec. The previews folder is only named here and never
  // created, so the code under test has to make it.
  fs::path project, rec, previews;
  testing::FakeHost fake;
  PreviewOptions options;

  PreviewHome() {
    project = t.root() / "project";
    rec = t.root() / "rec";
    previews = t.root() / "cache-previews";
    fs::create_directories(project);
    fs::create_directories(rec);
    auto share = t.root() / "share";
    // Each line holds a weight, a type and a pattern. README* has the low weight 10 and a type
    // that the thumbnailer below does not list, which the README check relies on.
    write_text(share / "mime" / "globs2",
               "# comment\n50:text/plain:*.txt\n50:text/markdown:*.md\n50:image/png:*.png\n10:text/x-readme:README*\n");
    auto fake_thumbnailer = (testing::fakes_dir() / "fake-thumbnailer").string();
    // %s, %i and %o stand for the size, the input and the output, so one run records exactly three
    // arguments.
    write_text(share / "thumbnailers" / "fake.thumbnailer",
               "[Thumbnailer Entry]\nTryExec=" + fake_thumbnailer + "\nExec=" + fake_thumbnailer +
                   " %s %i %o\nMimeType=text/plain;image/png;text/markdown;\n");
    t.set_env("XDG_DATA_DIRS", share.string());
    // This folder is never created, which keeps the types and thumbnailers of the real user out of
    // the lookup.
    t.set_env("XDG_DATA_HOME", (t.root() / "data-home").string());
    t.set_env("HK_FAKE_DIR", rec.string());
    // The check keeps its own copy of the string and compares it exactly, so the same folder with
    // a trailing slash is unknown to it.
    std::string known = project.string();
    set_task_folder_check([known](const std::string& folder) { return folder == known; });
    set_host(&fake);
    options.dir = previews;
    options.limit = 8s;
  }
  // The host pointer refers to the fake member. The body of a destructor runs before the members
  // are destroyed, so the pointer is cleared while the fake still exists.
  ~PreviewHome() {
    set_task_folder_check(nullptr);
    set_host(nullptr);
  }
  // Passes the project folder exactly as the check knows it, so an error from here concerns the
  // path and not the folder.
  std::expected<std::optional<std::string>, std::string> preview(const std::string& path) {
    return file_preview_blocking(project.string(), path, options);
  }
  // The fake leaves one argv record for each start, so the number of files is the number of
  // thumbnailer processes so far.
  std::size_t runs() { return testing::files_like(rec, "thumb-", ".argv").size(); }
  // Works out the expected name from the file's present size and modification time. Call it after
  // the last write to the file, because a later write leads to another name.
  fs::path cache_path_of(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return previews / preview_cache_name(fs::canonical(file).string(), static_cast<std::uint64_t>(st.st_size),
                                         static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                                         static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
  }
};


TEST(PreviewCacheName, MatchesTheKnownValue) {
  EXPECT_EQ(preview_cache_name("/Users/dev/project/README.md", 1234, 1700000000, 500000000), "dcbbc8a364a1be11.png");
  // Doubled separators and "." components do not change the name.
  EXPECT_EQ(preview_cache_name("//Users/./dev//project/README.md", 1234, 1700000000, 500000000),
            "dcbbc8a364a1be11.png");
  // One more byte in the size must give another name, or a changed file would be shown with its
  // old picture.
  EXPECT_NE(preview_cache_name("/Users/dev/project/README.md", 1235, 1700000000, 500000000), "dcbbc8a364a1be11.png");
}

TEST(PreviewCacheName, HasherGivesTheSameResultForAnySplit) {
  std::string data = "UsersdevprojectREADME.md and some more bytes to cover several words";
  SipHasher13 whole;
  whole.write(data);
  // SipHash takes its input in words of eight bytes. A cut at 5 leaves an unfinished word that the
  // second write has to complete, while the cut at 0 makes the first write empty. Finishing the
  // whole hash again on every pass also requires that finish() leaves its state as it was.
  for (std::size_t cut = 0; cut <= data.size(); cut += 5) {
    SipHasher13 parts;
    parts.write(std::string_view(data).substr(0, cut));
    parts.write(std::string_view(data).substr(cut));
    EXPECT_EQ(parts.finish(), whole.finish()) << cut;
  }
}

TEST(SkipPreview, SecretsArchivesAndExecutablesAreNeverRendered) {
  // Case does not matter, as ID_ED25519 shows. Only the last extension counts, so notes.key.txt is
  // a text file and ..zip is an archive. After .env the name must end or go on with a dot:
  // .env.local is skipped, .envrc is not.
  struct Case {
    std::string name;
    bool skipped;
  } cases[] = {
      {".env", true},          {".env.local", true},     {".ENV.production", true}, {".envrc", false},
      {"config.env", false},   {"id_rsa.pub", true},     {"ID_ED25519", true},      {"id_ecdsa", true},
      {"server.PEM", true},    {"release.Keystore", true}, {"bundle.tar.gz", true}, {"lib.so", true},
      {"app.wasm", true},      {".bashrc", false},       {"README.md", false},      {"photo.png", false},
      {"notes.key.txt", false}, {"archive.zip", true},   {"..zip", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(skip_preview(c.name), c.skipped);
  }
}

TEST(Previews, OnlyFilesInsideKnownFolders) {
  PreviewHome h;
  auto file = write_text(h.project / "src" / "main.txt", "hello\n");
  write_text(h.t.root() / "outside.txt", "secret\n");
  // The link lies inside the project but its target does not. It must be refused, so the
  // containment check has to look at the resolved path.
  fs::create_symlink(h.t.root() / "outside.txt", h.project / "link.txt");
  fs::create_directories(h.project / "folder");

  // The line and column after the name are dropped before the file is looked up.
  EXPECT_EQ(h.preview("src/main.txt:12:5").value(), h.cache_path_of(file).string());
  EXPECT_EQ(file_preview_blocking(h.project.string() + "/", "src/main.txt", h.options).error(),
            "This folder does not belong to a task");
  EXPECT_EQ(file_preview_blocking((h.t.root() / "elsewhere").string(), "x", h.options).error(),
            "This folder does not belong to a task");
  // A missing file, a folder and a file outside all give the same message, so the answer does not
  // tell whether an outside file exists. The message repeats the path as it was asked for,
  // including a suffix such as :3.
  for (std::string path : std::vector<std::string>{"missing.txt:3", "folder", "../outside.txt", (h.t.root() / "outside.txt").string(),
                           "link.txt", " "}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(h.preview(path).error(), path + " was not found");
    EXPECT_EQ(reveal_file_blocking(h.project.string(), path).error(), path + " was not found");
  }
  EXPECT_EQ(reveal_file_blocking("/nowhere", "x").error(), "This folder does not belong to a task");
  // Blanks around the path and the :4 are removed, and the host receives the canonical path.
  ASSERT_TRUE(reveal_file_blocking(h.project.string(), " src/main.txt:4 "));
  EXPECT_EQ(h.fake.calls().back(), "reveal " + fs::canonical(file).string());
}

TEST(Previews, RendersOnceIntoTheCacheAndAllowsIt) {
  PreviewHome h;
  auto file = write_text(h.project / "notes.txt", "some notes\n");
  auto answer = h.preview("notes.txt");
  ASSERT_TRUE(answer) << answer.error();
  auto cache = h.cache_path_of(file);
  EXPECT_EQ(*answer, cache.string());
  // The fake writes its input path and size as text in place of a real picture, so the content
  // proves which file was rendered and at what size.
  EXPECT_EQ(read_text(cache), "PNG of " + fs::canonical(file).string() + " at 960\n");
  EXPECT_TRUE(h.fake.asset_allowed(cache));
  auto argv = testing::read_argv(testing::files_like(h.rec, "thumb-", ".argv")[0]);
  ASSERT_EQ(argv.size(), 3u);
  EXPECT_EQ(argv[0], "960");
  EXPECT_EQ(argv[1], fs::canonical(file).string());
  EXPECT_EQ(fs::path(argv[2]).filename(), "notes.txt.png");
  // The thumbnailer writes into a work folder of its own rather than to the cache name, and that
  // folder must be gone once the answer is given.
  EXPECT_TRUE(fs::path(argv[2]).parent_path().filename().string().starts_with("tmp-"));
  EXPECT_FALSE(fs::exists(fs::path(argv[2]).parent_path()));

  // The second request finds the cached picture, so the count of runs stays at one.
  EXPECT_EQ(h.preview("notes.txt").value(), cache.string());
  EXPECT_EQ(h.runs(), 1u);
}

TEST(Previews, ExitWithErrorThatWroteThePictureIsASuccess) {
  PreviewHome h;
  h.t.set_env("HK_FAKE_THUMB_MODE", "fail-but-write");
  auto file = write_text(h.project / "a.md", "# A\n");
  // The picture that was written decides the outcome, not the exit status of the program.
  EXPECT_EQ(h.preview("a.md").value(), h.cache_path_of(file).string());
}

TEST(Previews, FailedVersionIsNotTriedAgainUntilTheFileChanges) {
  PreviewHome h;
  h.t.set_env("HK_FAKE_THUMB_MODE", "fail");
  auto file = write_text(h.project / "b.txt", "b\n");
  // A failed render is an empty value and not an error. The second request must remember this,
  // since it starts no further process.
  EXPECT_EQ(h.preview("b.txt").value(), std::nullopt);
  EXPECT_EQ(h.preview("b.txt").value(), std::nullopt);
  EXPECT_EQ(h.runs(), 1u);
  h.t.set_env("HK_FAKE_THUMB_MODE", "ok");
  // The file grows from 2 to 10 bytes, so its cache name changes even if the clock is too coarse
  // to show a new modification time. The remembered failure belongs to the old version only.
  write_text(file, "b changed\n");
  EXPECT_EQ(h.preview("b.txt").value(), h.cache_path_of(file).string());
  EXPECT_EQ(h.runs(), 2u);
}

TEST(Previews, SkippedAndUnknownTypesStartNoProcess) {
  PreviewHome h;
  // The first three names are skipped by rule, while the last matches no pattern in the glob list.
  // Both cases have to end before a process is started.
  for (std::string name : {".env.local", "ID_ED25519", "bundle.tar.gz", "data.unknownext"}) {
    SCOPED_TRACE(name);
    write_text(h.project / name, "x\n");
    EXPECT_EQ(h.preview(name).value(), std::nullopt);
  }
  EXPECT_EQ(h.runs(), 0u);
  // README matches a lower-weight pattern with no thumbnailer: nothing either.
  write_text(h.project / "README", "x\n");
  EXPECT_EQ(h.preview("README").value(), std::nullopt);
  EXPECT_EQ(h.runs(), 0u);
}

TEST(Previews, SlowThumbnailerIsKilledAndRemembered) {
  PreviewHome h;
  h.options.limit = 1s;
  h.t.set_env("HK_FAKE_THUMB_MODE", "slow");
  auto file = write_text(h.project / "slow.txt", "zzz\n");
  hk::testing::capture_log();
  auto answer = h.preview("slow.txt");
  std::string log = hk::testing::captured_log();
  ASSERT_TRUE(answer);
  // Running out of time is treated like a failed render: an empty value, no error.
  EXPECT_EQ(*answer, std::nullopt);
  EXPECT_NE(log.find("previews: the thumbnailer took too long on " + fs::canonical(file).string() + ", skipped"),
            std::string::npos)
      << log;
  // On a loaded machine the limit may end the program before it wrote its pid; then there is
  // no process left to look for.
  std::string pid = read_text(h.rec / "thumb.pid");
  if (!pid.empty()) {
    EXPECT_TRUE(testing::process_gone(std::stoi(pid)));
  }
  // The killed program cannot tidy up after itself, so the work folder has to be removed for it.
  EXPECT_TRUE(testing::files_like(h.previews, "tmp-", "").empty());
  EXPECT_EQ(h.preview("slow.txt").value(), std::nullopt);
  EXPECT_EQ(h.runs(), 1u);
}

TEST(Previews, CachedAnswerWhileBothSlotsAreBusy) {
  PreviewHome h;
  auto cached = write_text(h.project / "cached.txt", "c\n");
  // This picture must be in the cache before the mode changes, because in gate mode a render waits
  // until the release file appears.
  ASSERT_EQ(h.preview("cached.txt").value(), h.cache_path_of(cached).string());
  h.t.set_env("HK_FAKE_THUMB_MODE", "gate");
  write_text(h.project / "one.txt", "1\n");
  write_text(h.project / "two.txt", "2\n");
  write_text(h.project / "three.txt", "3\n");
  auto one = std::async(std::launch::async, [&] { return h.preview("one.txt"); });
  auto two = std::async(std::launch::async, [&] { return h.preview("two.txt"); });
  // The third request may start only when both slots are really taken. Otherwise it could win a
  // slot and one of the first two would be the one that waits.
  ASSERT_TRUE(testing::eventually([&] { return testing::files_like(h.rec / "running", "", "").size() == 2; }));
  auto three = std::async(std::launch::async, [&] { return h.preview("three.txt"); });
  // A cached answer needs no slot, so it returns although both renders are held.
  EXPECT_EQ(h.preview("cached.txt").value(), h.cache_path_of(cached).string());
  // The third render waits for a slot: no third thumbnailer starts meanwhile.
  EXPECT_EQ(three.wait_for(300ms), std::future_status::timeout);
  EXPECT_EQ(testing::files_like(h.rec / "running", "", "").size(), 2u);
  // Lets the held programs finish. This has to come before the get() calls, which wait for them.
  write_text(h.rec / "release", "");
  EXPECT_TRUE(one.get().value().has_value());
  EXPECT_TRUE(two.get().value().has_value());
  EXPECT_TRUE(three.get().value().has_value());
}

TEST(Previews, NeverMoreThanTwoThumbnailersAtOnce) {
  PreviewHome h;
  // The delay makes the runs overlap, so that a missing limit would show up in the counts.
  h.t.set_env("HK_FAKE_THUMB_DELAY", "0.1");
  std::vector<std::future<std::expected<std::optional<std::string>, std::string>>> requests;
  for (int i = 0; i < 20; ++i) {
    std::string name = "file" + std::to_string(i) + ".txt";
    write_text(h.project / name, name);
    // The name is copied into the task because the loop variable ends with this pass, possibly
    // before the thread reads it.
    requests.push_back(std::async(std::launch::async, [&h, name] { return h.preview(name); }));
  }
  // Waits for all requests, so the counts file is complete when it is read below.
  for (auto& r : requests) EXPECT_TRUE(r.get().value().has_value());
  std::string counts = read_text(h.rec / "counts");
  int highest = 0, lines = 0;
  // Each run adds one line with the number of thumbnailers running at that moment. Twenty lines
  // show that every file was rendered, and the largest number is the peak.
  for (auto line : split(counts, '\n')) {
    if (line.empty()) continue;
    ++lines;
    highest = std::max(highest, std::stoi(std::string(trim(line))));
  }
  EXPECT_EQ(lines, 20);
  EXPECT_LE(highest, 2);
  EXPECT_GE(highest, 1);
}

TEST(Previews, FirstPreviewCreatesTheCacheFolder) {
  PreviewHome h;
  auto dir = previews_dir();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, h.t.root() / "cache" / std::string(kAppIdentifier) / "previews");
  // Asking for the folder only gives its name; creating it is left to the first render.
  EXPECT_FALSE(fs::exists(*dir));
  auto file = write_text(h.project / "x.txt", "x\n");
  // No options are passed, so the default cache folder is used instead of the one in PreviewHome.
  auto answer = file_preview_blocking(h.project.string(), "x.txt");
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ(fs::path(**answer).parent_path(), *dir);
}

TEST(Previews, TheCacheIsTheUsersAlone) {
  PreviewHome h;
  ::umask(022);  // the usual mask, under which plain creation gives 0755 folders and 0644 files
  auto dir = previews_dir();
  ASSERT_TRUE(dir);
  // An earlier run left the folders open to everyone.
  fs::create_directories(*dir);
  // Both levels start at 0755, so it is not enough to create folders privately: existing ones have
  // to be tightened as well.
  fs::permissions(dir->parent_path(), fs::perms(0755));
  fs::permissions(*dir, fs::perms(0755));
  write_text(h.project / "private.txt", "secret\n");
  auto answer = file_preview_blocking(h.project.string(), "private.txt");
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(answer->has_value());
  // Keeps only the read, write and execute bits, so that the comparison is with plain 0700 and
  // 0600.
  auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  EXPECT_EQ(mode(dir->parent_path()), fs::perms::owner_all);
  EXPECT_EQ(mode(*dir), fs::perms::owner_all);
  EXPECT_EQ(mode(**answer), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Previews, RealImageThumbnailerWhenInstalled) {
  if (!fs::exists("/usr/bin/gdk-pixbuf-thumbnailer") || !fs::exists("/usr/share/mime/globs2")) {
    GTEST_SKIP() << "gdk-pixbuf-thumbnailer or the shared MIME-info glob list is not installed";
  }
  PreviewHome h;
  // Replaces the fake data folder set by PreviewHome, so it has to come after that object is
  // built.
  h.t.set_env("XDG_DATA_DIRS", "/usr/share");
  static constexpr unsigned char kOnePixelPng[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
      0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00,
      0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01,
      0x0D, 0x0A, 0x2D, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  // The blank in the name checks that the path reaches the thumbnailer as one argument.
  auto file = write_text(h.project / "pixel one.png",
                         std::string(reinterpret_cast<const char*>(kOnePixelPng), sizeof kOnePixelPng));
  auto answer = h.preview("pixel one.png");
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(answer->has_value());
  // A PNG file starts with the byte 0x89 followed by the letters PNG, hence the offset of 1.
  EXPECT_EQ(read_text(**answer).substr(1, 3), "PNG");
}

// Splits the time into whole seconds and the remaining nanoseconds, as timespec needs: 1.5 s
// becomes 1 and 500000000. Access and modification time both get this value.
void set_mtime(const fs::path& path, std::chrono::system_clock::time_point when) {
  auto since = when.time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  timespec times[2] = {{secs.count(), nanos.count()}, {secs.count(), nanos.count()}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(CleanPreviews, RemovesOldThumbnailsAndEarlierWorkFolders) {
  TempHome t;
  auto dir = t.root() / "previews";
  auto now = std::chrono::system_clock::now();
  auto started = now - 1h;
  // Seven days are 604800 s. A file of exactly that age stays and one second more removes it.
  // Folders follow another rule: only tmp- folders from before the start go, so with a start one
  // hour ago tmp-1 at 2 h is removed and tmp-2 at 10 min stays. The folder olddir stays whatever
  // its age.
  struct Entry {
    std::string name;
    std::chrono::system_clock::duration age;
    bool folder;
    bool stays;
  } entries[] = {
      {"old.png", 604801s, false, false},      {"exact.png", 604800s, false, true},
      {"new.png", 10s, false, true},           {"future.png", -1h, false, true},
      {"olddir", 700000s, true, true},         {"tmp-1", 2h, true, false},
      {"tmp-2", 10min, true, true},            {"older.png", 800000s, false, false},
  };
  for (const auto& e : entries) {
    if (e.folder) write_text(dir / e.name / "inner.png", "x");
    else write_text(dir / e.name, "x");
    // The time is set after the write, because creating inner.png gives its folder a new
    // modification time.
    set_mtime(dir / e.name, now - e.age);
  }
  hk::testing::capture_log();
  clean_previews(dir, now, started);
  std::string log = hk::testing::captured_log();
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(fs::exists(dir / e.name), e.stays);
  }
  // Only old.png and older.png are counted; the removed work folder is not a preview.
  EXPECT_NE(log.find("previews: removed 2 previews older than 7 days"), std::string::npos) << log;

  hk::testing::capture_log();
  clean_previews(t.root() / "missing", now, started);
  // A missing folder and a second pass with nothing left to remove must both stay silent in the
  // log.
  clean_previews(dir, now, started);
  EXPECT_EQ(hk::testing::captured_log().find("previews:"), std::string::npos);
}

}  // namespace
}  // namespace hk
