// A real install and restart: a program installs a "new binary" (a script that prints its
// version) named by a signed manifest over itself from a loopback https server and execs into
// it; the same process then runs the new binary and the old one is gone.
#include <fmt/format.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <mutex>

#include "core/files.h"
#include "core/process.h"
#include "support/loopback_server.h"
#include "support/temp_home.h"
#include "support/waiting.h"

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

TEST(UpdateRestart, RestartsIntoTheInstalledBinary) {
  hk::testing::TempHome home;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                           EVP_PKEY_free);
  ASSERT_TRUE(key);
  std::string raw(32, '\0');
  std::size_t raw_len = raw.size();
  ASSERT_EQ(EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &raw_len), 1);
  const std::string script = "#!/bin/sh\necho \"version 9.9.9 pid $$\"\n";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_len = 0;
  ASSERT_EQ(EVP_Digest(script.data(), script.size(), digest, &digest_len, EVP_sha256(), nullptr), 1);
  std::string sha256;
  for (unsigned int i = 0; i < digest_len; ++i) sha256 += fmt::format("{:02x}", digest[i]);

  // The manifest names the server's own address, so it is made once the server listens.
  std::mutex mutex;  // guards the two below; the server's threads read them
  std::string manifest, signature;
  hk::testing::LoopbackServer server(hk::testing::LoopbackServer::Scheme::Https);
  server.routes().Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex);
    res.set_content(manifest, "application/json");
  });
  server.routes().Get("/latest.json.sig", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex);
    res.set_content(signature, "text/plain");
  });
  server.routes().Get("/build", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(script, "application/octet-stream");
  });
  server.start();
  std::unique_lock lock(mutex);
  manifest = fmt::format(
      R"({{"version":"9.9.9","notes":"","platforms":{{"linux-x86_64":{{"url":"{}","size":{},"sha256":"{}"}}}}}})",
      server.url("/build"), script.size(), sha256);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  ASSERT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()), 1);
  std::string sig(64, '\0');
  std::size_t sig_len = sig.size();
  ASSERT_EQ(EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &sig_len,
                           reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size()),
            1);
  signature = base64(sig);
  lock.unlock();

  // The stand-in application runs from a folder of its own, as an unpacked download would.
  std::filesystem::path app = home.root() / "app" / "harborkit";
  std::filesystem::create_directories(app.parent_path());
  std::filesystem::copy_file(HK_UPDATE_RESTART_HELPER, app);
  ProcessOptions o;
  o.argv = {app.string(), server.url("/latest.json"), base64(raw), server.certificate_file().string()};
  o.limit = 60s;
  auto ran = run_process(o);
  ASSERT_TRUE(ran) << ran.error().text;
  SCOPED_TRACE(ran->err);
  EXPECT_EQ(ran->code, 0);
  // One process: the old program printed its pid, then the new binary printed its version
  // under the same pid, so the old program no longer runs.
  int old_pid = 0, new_pid = 0;
  ASSERT_EQ(std::sscanf(ran->out.c_str(), "old %d\nversion 9.9.9 pid %d", &old_pid, &new_pid), 2) << ran->out;
  EXPECT_EQ(old_pid, new_pid);
  EXPECT_EQ(read_file(app), script);
  struct stat st{};
  ASSERT_EQ(::stat(app.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // Nothing is left running from the old binary (its file would show as deleted).
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink(entry.path() / "exe", ec);
    if (!ec) {
      EXPECT_FALSE(exe.string().starts_with(app.string())) << entry.path();
    }
  }
}

}  // namespace
}  // namespace hk
