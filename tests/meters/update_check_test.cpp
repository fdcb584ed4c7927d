/*
 * Checks updating from end to end against a loopback https server: reading a signed manifest,
 * keeping the offer, downloading the build, replacing the binary and asking for a restart. The
 * fixture makes a key pair, a server that signs with it and an old binary in a temporary home, and
 * passes them to the tested functions through deps. A check leaves its offer in the shared state
 * behind lock_update_state(), where a real install picks it up, so the check has to come first and
 * SetUp has to clear that state between cases. Server handlers and some installs run on other
 * threads, so shared records are locked.
 */
#include "meters/update_check.h"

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
#include "support/loopback_server.h"
#include "support/temp_home.h"
#include "support/waiting.h"
#include "support/log_capture.h"

namespace hk::meters {
namespace {

using namespace std::chrono_literals;
using hk::testing::LoopbackServer;

// Base64 turns each started group of 3 bytes into 4 characters, so a 32-byte key gives 44 and a
// 64-byte signature gives 88. EVP_EncodeBlock also writes a closing zero that its count leaves
// out; it lands on the string's own terminator.
std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  // The two-digit format keeps leading zeros: a byte of 10 becomes "0a". Without it the text could
  // fall short of the 64 characters of a SHA-256.
  for (unsigned int i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// A fresh Ed25519 key pair, made with OpenSSL: the maker's key of one test.
class KeyPair {
 public:
  KeyPair() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {}
  // An Ed25519 public key is 32 raw bytes. It is exported without any wrapping and encoded, which
  // is the form deps.public_key takes.
  std::string public_b64() const {
    std::string raw(32, '\0');
    std::size_t len = raw.size();
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &len);
    return base64(raw);
  }
  // Signs the bytes exactly as given and returns the 64-byte signature as base64, the text served
  // as latest.json.sig. A change of a single byte in the manifest afterwards makes the signature
  // fail.
  std::string sign(std::string_view bytes) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The digest argument is null because Ed25519 does its own hashing. It also has no piecewise
    // signing, so the whole message goes into the single EVP_DigestSign call below.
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

// How the build is served: its bytes, where the connection drops, whether its length is
// announced, and a pause before each 64 KiB.
struct BuildAnswer {
  std::string bytes;
  // The offset at which the connection is dropped; without a value the build is served whole. The
  // announced length stays that of all the bytes, so a cut looks like a broken transfer and not
  // like a short file.
  std::optional<std::size_t> cut_at = std::nullopt;
  // When false the build goes out in chunked encoding, so the client cannot know the size before
  // the end.
  bool announce_length = true;
  std::chrono::milliseconds chunk_delay{0};
};

// A loopback update server (https unless told otherwise): the manifest, its signature beside
// it and one build, each answered from what the test set.
class UpdateServer {
 public:
  // The key pair is held by reference and has to outlive the server. The routes are set before
  // start(), so no request can arrive without a handler.
  explicit UpdateServer(const KeyPair& keys, LoopbackServer::Scheme scheme = LoopbackServer::Scheme::Https)
      : keys_(keys), server_(scheme) {
    auto& routes = server_.routes();
    routes.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      // A unique_lock, so that it can be released before the pause. Sleeping under the mutex would
      // also hold up the test's own calls, such as manifest_requests(), for the length of the
      // delay.
      std::unique_lock lock(mutex_);
      ++manifest_requests_;
      auto delay = manifest_delay_;
      res.status = manifest_status_;
      res.set_content(manifest_, "application/json");
      lock.unlock();
      std::this_thread::sleep_for(delay);
    });
    routes.Get("/latest.json.sig", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.status = signature_status_;
      res.set_content(signature_, "text/plain");
    });
    routes.Get("/build", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      ++build_requests_;
      // The library asks for the body after this handler has returned and its lock is gone, so the
      // answer is copied into shared ownership. A later set_build then leaves a download in
      // progress as it was.
      auto answer = std::make_shared<BuildAnswer>(build_);
      auto provide = [answer](std::size_t offset, httplib::DataSink& sink) {
        std::size_t end = answer->cut_at.value_or(answer->bytes.size());
        // At the end there are two ways out: a chunked answer without a cut is closed with done(),
        // and an answer with a cut returns false. For a build of 400,000 bytes cut at 100,000, two
        // writes of 65,536 and 34,464 bytes go out before the drop.
        if (offset >= end) {
          if (!answer->announce_length && !answer->cut_at) sink.done();
          return !answer->cut_at.has_value();  // false drops the connection
        }
        std::this_thread::sleep_for(answer->chunk_delay);
        // The step size also sets the pace of a slow download: 2,000,000 bytes take 31 writes, so
        // a pause of 20 ms makes the transfer last at least 0.6 seconds.
        return sink.write(answer->bytes.data() + offset, std::min<std::size_t>(65536, end - offset));
      };
      if (answer->bytes.empty()) {
        res.set_content("", "application/octet-stream");
      } else if (answer->announce_length) {
        res.set_content_provider(answer->bytes.size(), "application/octet-stream",
                                 [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   return provide(offset, sink);
                                 });
      } else {
        res.set_chunked_content_provider("application/octet-stream", provide);
      }
    });
    server_.start();
  }
  std::string manifest_url() const { return server_.url("/latest.json"); }
  std::string build_url() const { return server_.url("/build"); }
  const std::filesystem::path& certificate() const { return server_.certificate_file(); }
  /// Serves the manifest with a signature made by the test's key over its exact bytes.
  void publish(std::string manifest, std::chrono::milliseconds delay = 0ms) {
    // The signature has to be made first, because the next line moves the manifest away.
    std::string signature = keys_.sign(manifest);
    serve(200, std::move(manifest), std::move(signature), 200, delay);
  }
  /// Serves the manifest and the signature as given.
  void serve(int status, std::string manifest, std::string signature, int signature_status = 200,
             std::chrono::milliseconds delay = 0ms) {
    // The five values change under one lock, so no handler sees half of a new answer.
    std::lock_guard lock(mutex_);
    manifest_status_ = status;
    manifest_ = std::move(manifest);
    signature_ = std::move(signature);
    signature_status_ = signature_status;
    manifest_delay_ = delay;
  }
  void set_build(BuildAnswer answer) {
    std::lock_guard lock(mutex_);
    build_ = std::move(answer);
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
  const KeyPair& keys_;
  std::mutex mutex_;  // guards the answers and counts below; the server's threads read them
  int manifest_status_ = 200, signature_status_ = 200;
  std::string manifest_ = "{}", signature_;
  std::chrono::milliseconds manifest_delay_{0};
  BuildAnswer build_;
  int manifest_requests_ = 0, build_requests_ = 0;
  LoopbackServer server_;  // last: it stops before the answers it reads go
};

// What the install command answered: its error, or "null".
std::string install_answer(const UpdateDeps& deps) {
  auto answer = install_update(deps);
  return answer ? "null" : answer.error();
}

// Builds the manifest text. The extra and platforms arguments are raw JSON that must bring its own
// leading comma, such as ,"min_version":"1.3.0"; the doubled braces are how fmt writes a single
// one. Equal arguments give equal bytes, so a test can sign one call's text and serve another's.
std::string manifest(std::string_view version, std::string_view extra = "", std::string_view platforms = "") {
  return fmt::format(R"({{"version":"{}","notes":"Faster","pub_date":"2026-12-01T00:00:00Z"{}{}}})", version, extra,
                     platforms);
}

// The shared setting of the update tests. Its SetUp is also called by hand at the top of a loop
// over cases, to give each row a clean start. It does not reset required_calls, the server's
// request counts or what the server serves, so tests that depend on those zero them, compare
// differences or serve anew.
class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      // The inner block ends the hold on the shared state before the rest of the setup runs.
      auto state = lock_update_state();
      *state = LockedUpdateState{};
      state->current = "1.2.3";
      state->pending.reset();
    }
    binary = home.root() / "app" / "harborkit";
    std::filesystem::create_directories(binary.parent_path());
    ASSERT_TRUE(write_file_atomic(binary, "old binary"));
    ::chmod(binary.c_str(), 0755);
    // Starts from fresh defaults, so an override from an earlier case, such as fake, max_download
    // or another endpoint, does not carry over.
    deps = UpdateDeps{};
    deps.endpoints = {server.manifest_url()};
    deps.public_key = keys.public_b64();
    deps.executable = binary;
    // The loopback server shows its own certificate, so the client is given that file to verify it
    // against; without it the https connection would be refused.
    deps.http.ca_file = server.certificate().string();
    deps.now_ms = [] { return std::int64_t(1'800'000'000'000); };
    // Called on whichever thread runs the check or the install, hence the lock around the list
    // that emitted() copies.
    deps.emit = [this](const UpdateState& s) {
      std::lock_guard lock(mutex);
      events.push_back(s);
    };
    deps.on_required = [this] { ++required_calls; };
    deps.restart = [this](const std::filesystem::path& b) { restarted = b; };
    deps.pause = [](std::chrono::milliseconds) {};
    restarted.reset();
    std::lock_guard lock(mutex);
    events.clear();
  }
  // The platform entry of a build with these bytes, at the server's build address.
  std::string platforms(std::string_view bytes, std::string url = "") {
    // Makes the fragment for the third argument of manifest(), comma included. The size and the
    // hash come from the bytes passed in, so a test that serves different bytes gets a build that
    // does not match its signed description.
    return fmt::format(R"(,"platforms":{{"linux-x86_64":{{"url":"{}","size":{},"sha256":"{}"}}}})",
                       url.empty() ? server.build_url() : url, bytes.size(), sha256_hex(bytes));
  }
  std::vector<UpdateState> emitted() {
    std::lock_guard lock(mutex);
    return events;
  }
  // Offers 1.3.0 signed for `signed_bytes`, serves `served`, and runs a check so the install
  // has something to fetch.
  void offer(const std::string& signed_bytes, BuildAnswer served) {
    server.publish(manifest("1.3.0", "", platforms(signed_bytes)));
    server.set_build(std::move(served));
    auto state = check_for_update(deps);
    // A failed ASSERT leaves only this helper and not the test that called it, so the steps after
    // offer() still run.
    ASSERT_TRUE(state.available) << state.error.value_or("");
    std::lock_guard lock(mutex);
    // Drops the events of the check, so that emitted() afterwards holds the install's alone.
    events.clear();
  }
  // The files in the binary's folder other than the binary: a download's leftovers.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(binary.parent_path())) {
      if (entry.path() != binary) names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // The order counts: server keeps a reference to keys, so keys is made before it and destroyed
  // after it.
  hk::testing::TempHome home;
  KeyPair keys;
  UpdateServer server{keys};
  UpdateDeps deps;
  std::filesystem::path binary;
  std::mutex mutex;
  std::vector<UpdateState> events;
  std::atomic<int> required_calls{0};
  std::optional<std::filesystem::path> restarted;
};

TEST(ParseVersion, TakesThreeNumericPieces) {
  using V = std::array<std::uint64_t, 3>;
  // Each piece is read on its own, and one that is not a number gives 0 without spoiling the rest:
  // "v1.2" is 0, 2, 0. A piece too large for 64 bits also gives 0, missing pieces are filled with
  // 0, and outer spaces and anything from "-" or "+" on are dropped.
  const std::pair<const char*, V> cases[] = {{"1.2.3", {1, 2, 3}},       {"1.2.3-beta.4", {1, 2, 3}},
                                             {"2", {2, 0, 0}},           {"v1.2", {0, 2, 0}},
                                             {" 1.10.0+b7 ", {1, 10, 0}}, {"99999999999999999999.1", {0, 1, 0}},
                                             {"", {0, 0, 0}}};
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_version(text), want);
  }
}

TEST_F(UpdateCheckTest, ChecksAgainstTheSignedManifest) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool closed_port;
    std::optional<std::string> available, error_prefix, required;
    const char* log;
  };
  std::string build = "new build";
  // The running version is 1.2.3. A minimum becomes a requirement only if the offer can meet it:
  // with 1.3.0 demanded and 1.2.9 offered, the update is available but not required. The spaces
  // around " 1.3.0 " are trimmed. The minimum is read separately from the offer, which is why an
  // unreachable server is logged as a failure to read the mandatory version.
  const Case cases[] = {
      {"up to date", 200, manifest("1.2.3", "", platforms(build)), false, {}, {}, {}, "updates: up to date"},
      {"older", 200, manifest("1.2.0", "", platforms(build)), false, {}, {}, {}, "updates: up to date"},
      {"newer", 200, manifest("1.3.0", "", platforms(build)), false, "1.3.0", {}, {}, "updates: 1.3.0 is available"},
      {"mandatory", 200, manifest("1.3.0", R"(,"min_version":" 1.3.0 ")", platforms(build)), false, "1.3.0", {},
       "1.3.0", "updates: 1.3.0 is mandatory, this is 1.2.3"},
      {"minimum beyond the offer", 200, manifest("1.2.9", R"(,"min_version":"1.3.0")", platforms(build)), false,
       "1.2.9", {}, {}, "updates: 1.2.9 is available"},
      {"no linux build", 200,
       manifest("1.3.0", "", R"(,"platforms":{"darwin-aarch64":{"url":"https://x/y","size":1,"sha256":"00"}})"),
       false, {}, "The latest update has no build for this computer yet", {},
       "updates: check failed: The latest update"},
      {"a build without a hash", 200,
       manifest("1.3.0", "", fmt::format(R"(,"platforms":{{"linux-x86_64":{{"url":"{}","size":9}}}})",
                                         server.build_url())),
       false, {}, "The update server's manifest has no address, size or hash for this computer", {},
       "updates: check failed: The update server's manifest has no address"},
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
    // Plants an older offer, so that the checks below can tell a pending update that was replaced
    // or dropped from one that was never there.
    lock_update_state()->pending = PendingUpdate{"1.2.9", server.build_url(), 1, std::string(64, '0')};
    // Even the bodies that are not manifests get a matching signature, so these rows fail for
    // their status or their content and not for the signature.
    server.serve(c.status, c.body, keys.sign(c.body));
    if (c.closed_port) deps.endpoints = {"https://127.0.0.1:1/latest.json"};
    hk::testing::capture_log();
    UpdateState state = check_for_update(deps);
    std::string log = hk::testing::captured_log();
    EXPECT_FALSE(state.checking);
    EXPECT_EQ(state.checked, 1'800'000'000'000);
    EXPECT_EQ(state.available ? std::optional(state.available->version) : std::nullopt, c.available);
    if (c.available) {
      EXPECT_EQ(state.available->notes, "Faster");
      EXPECT_EQ(state.available->date, "2026-12-01T00:00:00Z");
      auto pending = lock_update_state()->pending;
      // The install works from this kept record, so its size and hash must be the signed ones and
      // not the planted values.
      ASSERT_TRUE(pending);
      EXPECT_EQ(pending->version, *c.available);
      EXPECT_EQ(pending->size, build.size());
      EXPECT_EQ(pending->sha256, sha256_hex(build));
    }
    if (c.error_prefix) {
      ASSERT_TRUE(state.error);
      EXPECT_TRUE(state.error->starts_with(*c.error_prefix)) << *state.error;
    } else {
      EXPECT_EQ(state.error, std::nullopt);
    }
    // Nothing newer on offer leaves nothing to install; a failed check keeps what was kept.
    if (!c.available && !c.error_prefix) {
      EXPECT_FALSE(lock_update_state()->pending);
    }
    EXPECT_EQ(state.required, c.required);
    // The gate's effect: the launcher hides and the main window comes forward once.
    EXPECT_EQ(required_calls.load(), c.required ? 1 : 0);
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    auto sent = emitted();
    // A check reports at least twice, once as it starts and once with its result, so that a window
    // can show and then clear its busy sign.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_TRUE(sent.front().checking);
    EXPECT_FALSE(sent.back().checking);
  }
}

// Nothing of a manifest is used unless its signature over its exact bytes is the maker's:
// not the offer, not the minimum version, not the build's hash.
TEST_F(UpdateCheckTest, AManifestNotSignedByTheKeyIsNotUsed) {
  std::string build = "new build";
  std::string good = manifest("1.2.3", "", platforms(build));
  std::string good_signature = keys.sign(good);
  KeyPair other;
  const std::string mismatch =
      "The update server's manifest was refused: its signature does not match this build's key; nothing in it was "
      "used.";
  const std::string unusable =
      "The update server's manifest was refused: its signature is not usable (not base64); nothing in it was used.";
  struct Case {
    const char* name;
    std::string body, signature;
    int signature_status;
    std::string error, mandatory_error;
  };
  // The first three rows pair an altered manifest with the signature of the untouched one. The
  // fourth is correctly signed, but by a key this build does not have. When the signature cannot
  // be fetched, the state's error carries an introduction that the log line for the minimum lacks,
  // hence the two expected texts.
  const Case cases[] = {
      {"version raised after signing", manifest("9.9.9", "", platforms(build)), good_signature, 200, mismatch,
       mismatch},
      {"minimum added after signing", manifest("1.2.3", R"(,"min_version":"1.2.4")", platforms(build)),
       good_signature, 200, mismatch, mismatch},
      {"hash changed after signing", manifest("1.2.3", "", platforms("other build")), good_signature, 200, mismatch,
       mismatch},
      {"signed by another key", manifest("9.9.9", R"(,"min_version":"9.9.9")", platforms(build)),
       other.sign(manifest("9.9.9", R"(,"min_version":"9.9.9")", platforms(build))), 200, mismatch, mismatch},
      {"signature not base64", manifest("9.9.9", "", platforms(build)), "not a signature!", 200, unusable, unusable},
      {"no signature", manifest("9.9.9", "", platforms(build)), "", 404,
       "Could not reach the update server: latest.json.sig answered 404", "latest.json.sig answered 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    required_calls = 0;
    server.serve(200, c.body, c.signature, c.signature_status);
    hk::testing::capture_log();
    UpdateState state = check_for_update(deps);
    std::string log = hk::testing::captured_log();
    EXPECT_EQ(state.error, c.error);
    EXPECT_EQ(state.available, std::nullopt);
    EXPECT_EQ(state.required, std::nullopt);
    EXPECT_EQ(required_calls.load(), 0);
    EXPECT_FALSE(lock_update_state()->pending);
    EXPECT_NE(log.find("updates: could not read the mandatory version: " + c.mandatory_error), std::string::npos)
        << log;
    // No offer was kept, so an install straight after the refusal has nothing to work from.
    EXPECT_EQ(install_answer(deps), "Check for updates first");
  }
  // The same bytes with their own signature are used.
  server.serve(200, good, good_signature);
  // This manifest names the running version, so success here means no error and no offer.
  EXPECT_EQ(check_for_update(deps).error, std::nullopt);
}

// A plain http address is refused before anything is asked of it: the manifest's address, or
// a build address inside a signed manifest.
TEST_F(UpdateCheckTest, PlainHttpIsRefused) {
  // This server signs with the same key the build expects, so the scheme is the one thing left to
  // refuse.
  UpdateServer plain(keys, LoopbackServer::Scheme::Http);
  std::string build = "new build";
  plain.publish(manifest("1.3.0", R"(,"min_version":"1.3.0")", platforms(build)));
  deps.endpoints = {plain.manifest_url()};
  hk::testing::capture_log();
  UpdateState state = check_for_update(deps);
  std::string log = hk::testing::captured_log();
  std::string sentence =
      fmt::format("The update address {} is not https; updates are only fetched over https.", plain.manifest_url());
  EXPECT_EQ(state.error, sentence);
  EXPECT_EQ(state.available, std::nullopt);
  EXPECT_EQ(state.required, std::nullopt);
  // A count of zero shows that the address was judged before any connection was made.
  EXPECT_EQ(plain.manifest_requests(), 0);
  EXPECT_NE(log.find("updates: could not read the mandatory version: " + sentence), std::string::npos) << log;

  // Points deps back at the https server. The manifest is now fetched and verified, and the
  // refusal has to come from the plain build address inside it.
  SetUp();
  server.publish(manifest("1.3.0", "", platforms(build, plain.build_url())));
  state = check_for_update(deps);
  EXPECT_EQ(state.error, fmt::format("The update's download address {} is not https; updates are only fetched "
                                     "over https.",
                                     plain.build_url()));
  EXPECT_EQ(state.available, std::nullopt);
  EXPECT_FALSE(lock_update_state()->pending);
  EXPECT_EQ(install_answer(deps), "Check for updates first");
  EXPECT_EQ(plain.build_requests(), 0);
}

TEST_F(UpdateCheckTest, AFailedCheckKeepsTheOfferAndTheRequirement) {
  server.publish(manifest("1.3.0", R"(,"min_version":"1.3.0")", platforms("x")));
  ASSERT_EQ(check_for_update(deps).required, "1.3.0");
  // The server now fails. The error is reported, but the earlier offer and requirement must
  // survive, or a user could get past a mandatory update by going offline.
  server.serve(404, "", "");
  auto state = check_for_update(deps);
  EXPECT_EQ(state.required, "1.3.0");
  ASSERT_TRUE(state.available);
  EXPECT_EQ(state.available->version, "1.3.0");
  EXPECT_EQ(state.error, "Could not reach the update server: latest.json answered 404");
  // Once the running version meets the minimum, it is no longer required.
  lock_update_state()->current = "1.3.0";
  server.publish(manifest("1.3.0", R"(,"min_version":"1.3.0")", platforms("x")));
  hk::testing::capture_log();
  state = check_for_update(deps);
  EXPECT_NE(hk::testing::captured_log().find("updates: no longer mandatory"), std::string::npos);
  EXPECT_EQ(state.required, std::nullopt);
  // The offer goes too, because 1.3.0 is not newer than a running 1.3.0.
  EXPECT_EQ(state.available, std::nullopt);
  // One call over three checks: the requirement is announced when it first appears and not
  // repeated while it stands.
  EXPECT_EQ(required_calls.load(), 1);
}

TEST_F(UpdateCheckTest, WithoutAKeyACheckAnswersTheNote) {
  // Without a key no signature could be verified, so the check stops before it asks the server.
  // This is reported as a note and not as an error.
  deps.public_key = "";
  auto state = check_for_update(deps);
  EXPECT_EQ(state.note, "Updates aren't set up in this build yet");
  EXPECT_EQ(server.manifest_requests(), 0);
}

TEST_F(UpdateCheckTest, ABuildWithoutAnAddressSaysSo) {
  deps.endpoints.clear();
  hk::testing::capture_log();
  auto state = check_for_update(deps);
  std::string log = hk::testing::captured_log();
  // The sentence stands alone, without the introduction about reaching the server, since there was
  // no server to try.
  EXPECT_EQ(state.error, "This build has no update address");
  EXPECT_NE(log.find("updates: could not read the mandatory version: This build has no update address"),
            std::string::npos);
}

TEST_F(UpdateCheckTest, TwoQuickChecksRunOneCheck) {
  // The pause holds each manifest answer for 300 ms, which keeps the first check running long
  // enough for the second to meet it.
  server.publish(manifest("1.3.0", "", platforms("x")), 300ms);
  std::promise<UpdateState> first;
  auto first_done = first.get_future();
  spawn_blocking([&] { first.set_value(check_for_update(deps)); });
  // Waits until the first check has marked the state as checking. Without this the second call
  // could come first and become the real check.
  ASSERT_TRUE(hk::testing::eventually([] { return lock_update_state()->checking; }));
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
  // Varied content, repeating every 256 bytes, so that misplaced data is more likely to show than
  // in a file of zeros.
  for (std::size_t i = 0; i < build.size(); ++i) build[i] = static_cast<char>(i * 7);
  offer(build, {build});
  hk::testing::capture_log();
  auto answer = install_update(deps);
  std::string log = hk::testing::captured_log();
  ASSERT_TRUE(answer) << answer.error();
  auto sent = emitted();
  // Progress is published at steps of at least 262,144 bytes, so 30,000,000 bytes allow at most
  // 114 full steps, plus the opening event and the last one. The lower bound leaves room for steps
  // that overshoot, since network reads need not end on a boundary.
  EXPECT_LE(sent.size(), 120u);
  ASSERT_GE(sent.size(), 100u);
  EXPECT_EQ(sent.front().progress->done, 0u);
  // The opening event goes out before the server has answered, when no total is known yet.
  EXPECT_EQ(sent.front().progress->total, std::nullopt);
  // The last event is left out of the spacing rule, because it reports whatever remains: after 114
  // exact steps that would be 115,584 bytes.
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
  // The new file has to take over the mode of the old one; without the execute bits the restart
  // would have nothing it can run. The mask removes the file type from the mode.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  for (const char* line : {"updates: downloading 1.3.0", "updates: downloaded, installing",
                           "updates: installed 1.3.0, restarting"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

// The download goes to a file beside the binary while it comes, not into memory.
TEST_F(UpdateCheckTest, TheDownloadIsWrittenBesideTheBinaryAsItComes) {
  std::string build(2'000'000, 'b');
  // The pause stretches the download to over half a second, which gives the polling below time to
  // catch it halfway.
  offer(build, {build, std::nullopt, true, 20ms});
  std::promise<std::expected<Json, std::string>> done;
  auto finished = done.get_future();
  spawn_blocking([&] { done.set_value(install_update(deps)); });
  // A published progress means those bytes are in the file already.
  std::uintmax_t seen = 0;
  EXPECT_TRUE(hk::testing::eventually([&] {
    // The progress is copied out, so the shared state is not locked while the folder is read.
    auto progress = lock_update_state()->progress;
    if (!progress || progress->done < 262'144) return false;
    for (const auto& name : leftovers()) {
      std::error_code ec;
      // The temporary file can be gone between the listing and this question once the install
      // finishes, so the error is taken as a code and that name is passed over.
      auto size = std::filesystem::file_size(binary.parent_path() / name, ec);
      if (!ec && name.starts_with(".harborkit.tmp-") && size >= 262'144) seen = size;
    }
    return seen > 0;
  }));
  EXPECT_EQ(read_file(binary), "old binary");  // nothing is in place before the whole file is checked
  ASSERT_EQ(finished.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(finished.get());
  EXPECT_EQ(read_file(binary), build);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(UpdateCheckTest, RefusedInstallsReplaceNothing) {
  struct Case {
    const char* name;
    BuildAnswer served;
    std::uint64_t max_download;
    std::string error;
    int build_requests;
  };
  std::string build(400'000, 'n');
  std::string tampered = build;
  // One byte differs and the size stays the same, so the size comparison passes and the hash has
  // to catch it.
  tampered[123'456] = 'x';
  std::string longer = build + std::string(100'000, 'n');
  // Each row is stopped at a different point. An announced excess can be seen from the length, an
  // unannounced one only by counting the bytes as they come. The 300,000-byte file arrives
  // complete and fails on its size, whereas the cut one announces 400,000 and breaks off, which is
  // a transfer error. The last row exceeds the build's own limit of 1000, so the signed size alone
  // refuses it and no request is made.
  const Case cases[] = {
      {"another file of the same size", {tampered}, 1u << 30,
       "the download's SHA-256 is not the one the manifest signed; nothing was installed", 1},
      {"longer than signed, length announced", {longer}, 1u << 30,
       "the download is larger than the 400000 bytes the manifest signed; nothing was installed", 1},
      {"longer than signed, length not announced", {longer, std::nullopt, false}, 1u << 30,
       "the download is larger than the 400000 bytes the manifest signed; nothing was installed", 1},
      {"shorter than signed", {build.substr(0, 300'000)}, 1u << 30,
       "the download is 300000 bytes, not the 400000 the manifest signed; nothing was installed", 1},
      {"cut short", {build, 100'000}, 1u << 30, "the download ended before all of it came", 1},
      {"larger than this build takes", {build}, 1000,
       "the update is 400000 bytes, more than the 1000 this build takes; nothing was downloaded", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    deps.max_download = c.max_download;
    // The server and its counts live on across the rows, so each row is judged by the difference.
    int requests_before = server.build_requests();
    offer(build, c.served);
    auto answer = install_update(deps);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(server.build_requests() - requests_before, c.build_requests);
    EXPECT_EQ(read_file(binary), "old binary");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    EXPECT_EQ(restarted, std::nullopt);
    auto state = *lock_update_state();
    EXPECT_EQ(state.progress, std::nullopt);
    // The caller gets the bare reason, while the state adds which version failed, because it is
    // shown without that context.
    EXPECT_EQ(state.error, "Could not install 1.3.0: " + c.error);
    // The kept update can be tried again.
    EXPECT_TRUE(lock_update_state()->pending);
  }
}

// An install only ever moves forward: a kept update that is not newer than the running
// version (older or the same) is refused before anything is downloaded.
TEST_F(UpdateCheckTest, AnInstallNeverGoesBackOrSideways) {
  const std::pair<const char*, const char*> cases[] = {{"1.3.0", "the same"}, {"1.4.0", "older"}};
  for (const auto& [running, name] : cases) {
    SCOPED_TRACE(name);
    SetUp();
    offer("new", {"new"});
    // Raised after the offer was made: the check saw 1.2.3 and accepted 1.3.0, so the install
    // itself has to compare the versions again.
    lock_update_state()->current = running;
    auto answer = install_update(deps);
    ASSERT_FALSE(answer);
    std::string why = fmt::format("1.3.0 is not newer than the running {}; nothing was installed", running);
    EXPECT_EQ(answer.error(), why);
    EXPECT_EQ(lock_update_state()->error, "Could not install 1.3.0: " + why);
    EXPECT_EQ(lock_update_state()->progress, std::nullopt);
    EXPECT_EQ(server.build_requests(), 0);
    EXPECT_EQ(read_file(binary), "old binary");
    EXPECT_EQ(restarted, std::nullopt);
  }
}

TEST_F(UpdateCheckTest, AFolderItCannotWriteDownloadsNothing) {
  offer("new", {"new"});
  // Answers for the folder in place of a real permission test, so the result does not depend on
  // the rights of the user who runs the tests.
  deps.folder_writable = [](const std::filesystem::path&) { return false; };
  auto answer = install_update(deps);
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().find("update it through your package manager"), std::string::npos);
  EXPECT_EQ(server.build_requests(), 0);
  EXPECT_EQ(lock_update_state()->progress, std::nullopt);
  EXPECT_EQ(read_file(binary), "old binary");
}

TEST_F(UpdateCheckTest, InstallNeedsAnOfferAndRunsOnce) {
  // Nothing has been checked yet, so the install refuses at once and emits no event.
  auto none = install_update(deps);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Check for updates first");
  EXPECT_TRUE(emitted().empty());

  std::string build(2'000'000, 'b');
  offer(build, {build, std::nullopt, true, 20ms});
  std::promise<std::expected<Json, std::string>> first;
  auto first_done = first.get_future();
  spawn_blocking([&] { first.set_value(install_update(deps)); });
  // Progress being present is what marks an install as running, so the second call must wait for
  // it to appear.
  ASSERT_TRUE(hk::testing::eventually([] { return lock_update_state()->progress.has_value(); }));
  auto second = install_update(deps);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "The update is already downloading");
  UpdateState during = check_for_update(deps);  // a check while downloading answers at once
  EXPECT_FALSE(during.checking);
  EXPECT_TRUE(during.progress);
  ASSERT_EQ(first_done.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(first_done.get());
  // The refused second install must not have fetched the build as well.
  EXPECT_EQ(server.build_requests(), 1);
}

TEST_F(UpdateCheckTest, FakeModes) {
  struct Case {
    const char* mode;
    std::optional<std::string> required, error;
    bool offers;
  };
  // The "broken" mode sets a requirement and an error but no offer, the state of a user who must
  // update and cannot.
  const Case cases[] = {
      {"1", std::nullopt, std::nullopt, true},
      {"mandatory", "9.9.9", std::nullopt, true},
      {"broken", "9.9.9", "Could not reach the update server: faked by HARBORKIT_FAKE_UPDATE=broken", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    SetUp();
    deps.fake = c.mode;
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
  // Records the pauses instead of taking them; played for real, 21 of 150 ms would add over 3
  // seconds.
  deps.pause = [&](std::chrono::milliseconds p) { pauses.push_back(p); };
  // The loop left deps in the "broken" mode, which has no offer, and the fake install plays all
  // the same.
  auto answer = install_update(deps);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, Json(nullptr));
  auto sent = emitted();
  ASSERT_EQ(sent.size(), 22u);
  // Steps 0 to 20 of 1,500,000 bytes each end exactly at the total of 30,000,000. The 22nd event
  // clears the progress and brings the note.
  for (std::uint64_t n = 0; n <= 20; ++n) {
    EXPECT_EQ(sent[n].progress->done, n * 1'500'000);
    EXPECT_EQ(sent[n].progress->total, 30'000'000u);
  }
  EXPECT_EQ(sent.back().progress, std::nullopt);
  EXPECT_EQ(sent.back().note, "Fake update: everything ran except the install and the restart");
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(21, 150ms));
  EXPECT_EQ(restarted, std::nullopt);
  // These counts cover the whole test, so neither the fake checks nor the fake install asked the
  // server for anything.
  EXPECT_EQ(server.manifest_requests(), 0);
  EXPECT_EQ(server.build_requests(), 0);
}

TEST_F(UpdateCheckTest, TheLoopWaitsAMinuteThenChecksEverySixHours) {
  struct Case {
    std::optional<std::string> fake;
    std::string manifest_body;
    std::vector<std::chrono::milliseconds> waits;
  };
  // An ordinary start waits a minute, or 5 seconds in fake mode, before its first check. When the
  // update is mandatory the first wait is skipped and the check runs at once, so three six-hour
  // waits then mean three checks instead of two.
  const Case cases[] = {
      {std::nullopt, manifest("1.2.3"), {60'000ms, 21'600'000ms, 21'600'000ms}},
      {"1", "", {5'000ms, 21'600'000ms, 21'600'000ms}},
      {std::nullopt, manifest("1.3.0", R"(,"min_version":"1.3.0")", platforms("x")),
       {21'600'000ms, 21'600'000ms, 21'600'000ms}},
      {"mandatory", "", {21'600'000ms, 21'600'000ms, 21'600'000ms}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fake.value_or("real"));
    SetUp();
    deps.fake = c.fake;
    server.publish(c.manifest_body);
    std::vector<std::chrono::milliseconds> waits;
    hk::testing::capture_log();
    // The loop takes its waiting as a function and ends when that returns true. Returning at once
    // lets hours pass without any real delay, and stopping inside the third wait means no check
    // follows it.
    run_update_loop(deps, [&](std::chrono::milliseconds w) {
      waits.push_back(w);
      return waits.size() == 3;  // the fake clock stops the loop after three waits
    });
    std::string log = hk::testing::captured_log();
    EXPECT_EQ(waits, c.waits);
    // A check runs before each six-hour wait, each with its own log line.
    std::string line = c.fake ? "updates: 9.9.9 is available"
                       : c.waits.front() == 60'000ms ? "updates: up to date" : "updates: 1.3.0 is available";
    std::size_t checks = 0;
    // Moving on by one after each hit keeps find from returning the same place forever.
    for (std::size_t at = 0; (at = log.find(line, at)) != std::string::npos; ++at) ++checks;
    std::size_t periods = 0;
    // Each comparison adds 0 or 1, so this counts the six-hour waits.
    for (auto w : waits) periods += w == 21'600'000ms;
    EXPECT_EQ(checks, periods) << log;
    // Picks the real mandatory row: the ordinary one begins with a minute, and the fake ones name
    // 9.9.9 instead.
    if (c.waits.front() == 21'600'000ms && !c.fake) {
      EXPECT_NE(log.find("updates: 1.3.0 is mandatory, this is 1.2.3"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace hk::meters
