#include "meters/update_check.h"

#include <httplib.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "core/files.h"
#include "core/runtime.h"
#include "platform/testing/fake_host.h"
#include "support/temp_home.h"

namespace hk {
namespace {

using namespace std::chrono_literals;

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// A fresh Ed25519 key pair for each test, made with OpenSSL.
class KeyPair {
 public:
  KeyPair() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {}
  std::string public_b64() const {
    std::string raw(32, '\0');
    std::size_t len = raw.size();
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &len);
    return base64(raw);
  }
  std::string sign(std::string_view bytes) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
    std::string sig(64, '\0');
    std::size_t len = sig.size();
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                   reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return base64(sig);
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

// A loopback update server: the manifest and one build, each answered from what the test set.
class UpdateServer {
 public:
  UpdateServer() {
    server_.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      ++manifest_requests_;
      auto delay = manifest_delay_;
      res.status = manifest_status_;
      res.set_content(manifest_, "application/json");
      lock.unlock();
      std::this_thread::sleep_for(delay);
    });
    server_.Get("/build", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      ++build_requests_;
      auto data = std::make_shared<std::string>(build_);
      std::size_t sent_limit = truncate_at_ ? *truncate_at_ : data->size();
      auto delay = chunk_delay_;
      res.set_content_provider(data->size(), "application/octet-stream",
                               [data, sent_limit, delay](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 if (offset >= sent_limit) return false;  // drops the connection early
                                 std::size_t n = std::min({length, std::size_t(65536), sent_limit - offset});
                                 std::this_thread::sleep_for(delay);
                                 sink.write(data->data() + offset, n);
                                 return true;
                               });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::async(std::launch::async, [this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~UpdateServer() {
    server_.stop();
    thread_.wait();
  }
  std::string manifest_url() const { return fmt::format("http://127.0.0.1:{}/latest.json", port_); }
  std::string build_url() const { return fmt::format("http://127.0.0.1:{}/build", port_); }
  void set_manifest(int status, std::string body, std::chrono::milliseconds delay = 0ms) {
    std::lock_guard lock(mutex_);
    manifest_status_ = status;
    manifest_ = std::move(body);
    manifest_delay_ = delay;
  }
  void set_build(std::string bytes, std::optional<std::size_t> truncate_at = std::nullopt,
                 std::chrono::milliseconds chunk_delay = 0ms) {
    std::lock_guard lock(mutex_);
    build_ = std::move(bytes);
    truncate_at_ = truncate_at;
    chunk_delay_ = chunk_delay;
  }
  int manifest_requests() {
    std::lock_guard lock(mutex_);
    return manifest_requests_;
  }
  int build_requests() {
    std::lock_guard lock(mutex_);
    return build_requests_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::future<void> thread_;
  std::mutex mutex_;
  int manifest_status_ = 200;
  std::string manifest_ = "{}";
  std::chrono::milliseconds manifest_delay_{0}, chunk_delay_{0};
  std::string build_;
  std::optional<std::size_t> truncate_at_;
  int manifest_requests_ = 0, build_requests_ = 0;
};

std::string manifest(std::string_view version, std::string_view extra = "", std::string_view platforms = "") {
  return fmt::format(R"({{"version":"{}","notes":"Faster","pub_date":"2026-12-01T00:00:00Z"{}{}}})", version, extra,
                     platforms);
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home.set_env("HARBORKIT_FAKE_UPDATE", std::nullopt);
    {
      auto state = lock_update_state();
      *state = UpdateState{};
      state->current = "1.2.3";
      state.pending().reset();
    }
    binary = home.root() / "app" / "harborkit";
    std::filesystem::create_directories(binary.parent_path());
    ASSERT_TRUE(write_file_atomic(binary, "old binary"));
    ::chmod(binary.c_str(), 0755);
    deps.endpoints = {server.manifest_url()};
    deps.public_key = keys.public_b64();
    deps.executable = binary;
    deps.now_ms = [] { return std::int64_t(1'800'000'000'000); };
    deps.emit = [this](const UpdateState& s) {
      std::lock_guard lock(mutex);
      events.push_back(s);
    };
    deps.on_required = [this] { ++required_calls; };
    deps.restart = [this](const std::filesystem::path& b) { restarted = b; };
    deps.pause = [](std::chrono::milliseconds) {};
  }
  std::string platforms(std::string_view signature) {
    return fmt::format(R"(,"platforms":{{"linux-x86_64":{{"url":"{}","signature":"{}"}}}})", server.build_url(),
                       signature);
  }
  std::vector<UpdateState> emitted() {
    std::lock_guard lock(mutex);
    return events;
  }
  // Offers 1.3.0 signed over `bytes` and runs a check so the install has something to fetch.
  void offer(const std::string& bytes, const std::string& signed_bytes) {
    server.set_manifest(200, manifest("1.3.0", "", platforms(keys.sign(signed_bytes))));
    server.set_build(bytes);
    auto state = check_for_update(deps);
    ASSERT_TRUE(state.available) << state.error.value_or("");
    std::lock_guard lock(mutex);
    events.clear();
  }

  hk::testing::TempHome home;
  UpdateServer server;
  KeyPair keys;
  UpdateDeps deps;
  std::filesystem::path binary;
  std::mutex mutex;
  std::vector<UpdateState> events;
  std::atomic<int> required_calls{0};
  std::optional<std::filesystem::path> restarted;
};

TEST(ParseVersion, TakesThreeNumericPieces) {
  using V = std::array<std::uint64_t, 3>;
  const std::pair<const char*, V> cases[] = {{"1.2.3", {1, 2, 3}},       {"1.2.3-beta.4", {1, 2, 3}},
                                             {"2", {2, 0, 0}},           {"v1.2", {0, 2, 0}},
                                             {" 1.10.0+b7 ", {1, 10, 0}}, {"99999999999999999999.1", {0, 1, 0}},
                                             {"", {0, 0, 0}}};
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_version(text), want);
  }
}

TEST_F(UpdateCheckTest, ChecksAgainstTheManifest) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool closed_port;
    std::optional<std::string> available, error_prefix, required;
    const char* log;
  };
  std::string sig = keys.sign("x");
  const Case cases[] = {
      {"up to date", 200, manifest("1.2.3", "", platforms(sig)), false, {}, {}, {}, "updates: up to date"},
      {"newer", 200, manifest("1.3.0", "", platforms(sig)), false, "1.3.0", {}, {}, "updates: 1.3.0 is available"},
      {"mandatory", 200, manifest("1.3.0", R"(,"min_version":" 1.3.0 ")", platforms(sig)), false, "1.3.0", {},
       "1.3.0", "updates: 1.3.0 is mandatory, this is 1.2.3"},
      {"minimum beyond the offer", 200, manifest("1.2.9", R"(,"min_version":"1.3.0")", platforms(sig)), false,
       "1.2.9", {}, {}, "updates: 1.2.9 is available"},
      {"no linux build", 200,
       manifest("1.3.0", "", R"(,"platforms":{"darwin-aarch64":{"url":"x","signature":"y"}})"), false, {},
       "The latest update has no build for this computer yet", {}, "updates: check failed: The latest update"},
      {"status 500", 500, "oops", false, {}, "Could not reach the update server: latest.json answered 500", {},
       "updates: could not read the mandatory version: latest.json answered 500"},
      {"not json", 200, "<html>", false, {}, "The update server's manifest could not be read: ", {},
       "updates: check failed: The update server's manifest could not be read"},
      {"unreachable", 200, "", true, {}, "Could not reach the update server: ", {},
       "updates: could not read the mandatory version: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    required_calls = 0;
    server.set_manifest(c.status, c.body);
    if (c.closed_port) deps.endpoints = {"http://127.0.0.1:1/latest.json"};
    ::testing::internal::CaptureStderr();
    UpdateState state = check_for_update(deps);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(state.checking);
    EXPECT_EQ(state.checked, 1'800'000'000'000);
    EXPECT_EQ(state.available ? std::optional(state.available->version) : std::nullopt, c.available);
    if (c.available) {
      EXPECT_EQ(state.available->notes, "Faster");
      EXPECT_EQ(state.available->date, "2026-12-01T00:00:00Z");
      EXPECT_TRUE(lock_update_state().pending());
    }
    if (c.error_prefix) {
      ASSERT_TRUE(state.error);
      EXPECT_TRUE(state.error->starts_with(*c.error_prefix)) << *state.error;
    } else {
      EXPECT_EQ(state.error, std::nullopt);
    }
    EXPECT_EQ(state.required, c.required);
    // The gate's effect: the launcher hides and the main window comes forward once.
    EXPECT_EQ(required_calls.load(), c.required ? 1 : 0);
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    auto sent = emitted();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_TRUE(sent.front().checking);
    EXPECT_FALSE(sent.back().checking);
  }
}

TEST_F(UpdateCheckTest, AFailedCheckKeepsTheOfferAndTheRequirement) {
  server.set_manifest(200, manifest("1.3.0", R"(,"min_version":"1.3.0")", platforms(keys.sign("x"))));
  ASSERT_EQ(check_for_update(deps).required, "1.3.0");
  server.set_manifest(404, "");
  auto state = check_for_update(deps);
  EXPECT_EQ(state.required, "1.3.0");
  ASSERT_TRUE(state.available);
  EXPECT_EQ(state.available->version, "1.3.0");
  EXPECT_EQ(state.error, "Could not reach the update server: latest.json answered 404");
  // Once the running version meets the minimum, it is no longer required.
  lock_update_state()->current = "1.3.0";
  server.set_manifest(200, manifest("1.3.0", R"(,"min_version":"1.3.0")", platforms(keys.sign("x"))));
  ::testing::internal::CaptureStderr();
  state = check_for_update(deps);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("updates: no longer mandatory"), std::string::npos);
  EXPECT_EQ(state.required, std::nullopt);
  EXPECT_EQ(state.available, std::nullopt);
  EXPECT_EQ(required_calls.load(), 1);
}

TEST_F(UpdateCheckTest, WithoutAKeyACheckAnswersTheNote) {
  deps.public_key = "";
  auto state = check_for_update(deps);
  EXPECT_EQ(state.note, "Updates aren't set up in this build yet");
  EXPECT_EQ(server.manifest_requests(), 0);
}

TEST_F(UpdateCheckTest, ABuildWithoutAnAddressSaysSo) {
  deps.endpoints.clear();
  ::testing::internal::CaptureStderr();
  auto state = check_for_update(deps);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(state.error, "This build has no update address");
  EXPECT_NE(log.find("updates: could not read the mandatory version: This build has no update address"),
            std::string::npos);
}

TEST_F(UpdateCheckTest, TwoQuickChecksRunOneCheck) {
  server.set_manifest(200, manifest("1.3.0", "", platforms(keys.sign("x"))), 300ms);
  std::promise<UpdateState> first;
  auto first_done = first.get_future();
  spawn_blocking([&] { first.set_value(check_for_update(deps)); });
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!lock_update_state()->checking && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  std::size_t before = emitted().size();
  UpdateState second = check_for_update(deps);
  EXPECT_TRUE(second.checking);  // answered at once, unchanged
  EXPECT_EQ(emitted().size(), before);
  ASSERT_EQ(first_done.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(first_done.get().available);
  // One check: one mandatory read and one update read.
  EXPECT_EQ(server.manifest_requests(), 2);
}

TEST_F(UpdateCheckTest, InstallsWithProgressAndRestarts) {
  std::string build(30'000'000, '\0');
  for (std::size_t i = 0; i < build.size(); ++i) build[i] = static_cast<char>(i * 7);
  offer(build, build);
  ::testing::internal::CaptureStderr();
  auto answer = install_update(deps);
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(answer) << answer.error();
  auto sent = emitted();
  EXPECT_LE(sent.size(), 120u);
  ASSERT_GE(sent.size(), 100u);
  EXPECT_EQ(sent.front().progress->done, 0u);
  EXPECT_EQ(sent.front().progress->total, std::nullopt);
  for (std::size_t i = 1; i + 1 < sent.size(); ++i) {
    ASSERT_TRUE(sent[i].progress);
    EXPECT_GE(sent[i].progress->done - sent[i - 1].progress->done, 262'144u);
  }
  EXPECT_EQ(sent.back().progress->done, 30'000'000u);
  EXPECT_EQ(sent.back().progress->total, 30'000'000u);
  EXPECT_EQ(restarted, binary);
  EXPECT_EQ(read_file(binary), build);
  struct stat st{};
  ASSERT_EQ(::stat(binary.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  for (const char* line : {"updates: downloading 1.3.0", "updates: downloaded, installing",
                           "updates: installed 1.3.0, restarting"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

TEST_F(UpdateCheckTest, RefusedInstallsReplaceNothing) {
  struct Case {
    const char* name;
    bool bad_signature;
    std::optional<std::size_t> truncate_at;
    std::string error;
  };
  const Case cases[] = {
      {"bad signature", true, std::nullopt, "the update's signature does not match; nothing was installed"},
      {"truncated", false, 100'000, "the download ended before all of it came"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::string build(400'000, 'n');
    offer(build, c.bad_signature ? std::string("something else") : build);
    server.set_build(build, c.truncate_at);
    auto answer = install_update(deps);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(read_file(binary), "old binary");
    EXPECT_EQ(restarted, std::nullopt);
    auto state = *lock_update_state();
    EXPECT_EQ(state.progress, std::nullopt);
    EXPECT_EQ(state.error, "Could not install 1.3.0: " + c.error);
    // The kept update can be tried again.
    EXPECT_TRUE(lock_update_state().pending());
  }
}

TEST_F(UpdateCheckTest, AFolderItCannotWriteDownloadsNothing) {
  offer("new", "new");
  deps.folder_writable = [](const std::filesystem::path&) { return false; };
  auto answer = install_update(deps);
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("update it through your package manager"), std::string::npos);
  EXPECT_EQ(server.build_requests(), 0);
  EXPECT_EQ(lock_update_state()->progress, std::nullopt);
  EXPECT_EQ(read_file(binary), "old binary");
}

TEST_F(UpdateCheckTest, InstallNeedsAnOfferAndRunsOnce) {
  auto none = install_update(deps);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Check for updates first");
  EXPECT_TRUE(emitted().empty());

  std::string build(2'000'000, 'b');
  offer(build, build);
  server.set_build(build, std::nullopt, 20ms);
  std::promise<std::expected<Json, std::string>> first;
  auto first_done = first.get_future();
  spawn_blocking([&] { first.set_value(install_update(deps)); });
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!lock_update_state()->progress && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  auto second = install_update(deps);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "The update is already downloading");
  UpdateState during = check_for_update(deps);  // a check while downloading answers at once
  EXPECT_FALSE(during.checking);
  EXPECT_TRUE(during.progress);
  ASSERT_EQ(first_done.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(first_done.get());
  EXPECT_EQ(server.build_requests(), 1);
}

TEST_F(UpdateCheckTest, FakeModes) {
  struct Case {
    const char* mode;
    std::optional<std::string> required, error;
    bool offers;
  };
  const Case cases[] = {
      {"1", std::nullopt, std::nullopt, true},
      {"mandatory", "9.9.9", std::nullopt, true},
      {"broken", "9.9.9", "Could not reach the update server: faked by HARBORKIT_FAKE_UPDATE=broken", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    SetUp();
    home.set_env("HARBORKIT_FAKE_UPDATE", c.mode);
    deps.public_key = "";  // the fake mode runs without a key
    auto state = check_for_update(deps);
    EXPECT_EQ(state.required, c.required);
    EXPECT_EQ(state.error, c.error);
    EXPECT_EQ(state.available.has_value(), c.offers);
    if (c.offers) {
      EXPECT_EQ(state.available->version, "9.9.9");
      EXPECT_EQ(state.available->date, std::nullopt);
    }
    std::lock_guard lock(mutex);
    events.clear();
  }
  // A fake install plays 21 steps and a last event with the note, and never restarts.
  std::vector<std::chrono::milliseconds> pauses;
  deps.pause = [&](std::chrono::milliseconds p) { pauses.push_back(p); };
  auto answer = install_update(deps);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, Json(nullptr));
  auto sent = emitted();
  ASSERT_EQ(sent.size(), 22u);
  for (std::uint64_t n = 0; n <= 20; ++n) {
    EXPECT_EQ(sent[n].progress->done, n * 1'500'000);
    EXPECT_EQ(sent[n].progress->total, 30'000'000u);
  }
  EXPECT_EQ(sent.back().progress, std::nullopt);
  EXPECT_EQ(sent.back().note, "Fake update: everything ran except the install and the restart");
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(21, 150ms));
  EXPECT_EQ(restarted, std::nullopt);
  EXPECT_EQ(server.manifest_requests(), 0);
  EXPECT_EQ(server.build_requests(), 0);
}

TEST_F(UpdateCheckTest, TheLoopWaitsAMinuteThenChecksEverySixHours) {
  struct Case {
    std::optional<std::string> fake;
    std::string manifest_body;
    std::vector<std::chrono::milliseconds> waits;
  };
  const Case cases[] = {
      {std::nullopt, manifest("1.2.3"), {60'000ms, 21'600'000ms, 21'600'000ms}},
      {"1", "", {5'000ms, 21'600'000ms, 21'600'000ms}},
      {std::nullopt, manifest("1.3.0", R"(,"min_version":"1.3.0")", platforms(keys.sign("x"))), {21'600'000ms, 21'600'000ms, 21'600'000ms}},
      {"mandatory", "", {21'600'000ms, 21'600'000ms, 21'600'000ms}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fake.value_or("real"));
    SetUp();
    home.set_env("HARBORKIT_FAKE_UPDATE", c.fake);
    server.set_manifest(200, c.manifest_body);
    std::vector<std::chrono::milliseconds> waits;
    std::vector<int> checks_before_wait;
    ::testing::internal::CaptureStderr();
    run_update_loop(deps, [&](std::chrono::milliseconds w) {
      waits.push_back(w);
      return waits.size() == 3;  // the fake clock stops the loop after three waits
    });
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(waits, c.waits);
    // A check runs before each six-hour wait, each with its own log line.
    std::string line = c.fake ? "updates: 9.9.9 is available"
                       : c.waits.front() == 60'000ms ? "updates: up to date" : "updates: 1.3.0 is available";
    std::size_t checks = 0;
    for (std::size_t at = 0; (at = log.find(line, at)) != std::string::npos; ++at) ++checks;
    std::size_t periods = 0;
    for (auto w : waits) periods += w == 21'600'000ms;
    EXPECT_EQ(checks, periods) << log;
    if (c.waits.front() == 21'600'000ms && !c.fake) {
      EXPECT_NE(log.find("updates: 1.3.0 is mandatory, this is 1.2.3"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace hk
