/*
 * Runs a cpp-httplib server on its own thread, plain or with TLS from a key and certificate made
 * in memory. The constructor prepares the server and, for https, also writes the certificate to a
 * temporary folder; start() binds the port and launches the thread; the destructor stops the loop,
 * joins and removes the folder. A setup step that fails in require() throws, so a test does not go
 * on with a half-made server.
 */
#include "support/loopback_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace hk::testing {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("loopback server: ") + what);
}

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext
// stores a copy, so the extension made here is freed afterwards; -1 appends it at the end.
void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  require(ext != nullptr, "could not make a certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A self-signed certificate for the loopback address, valid from an hour ago for a day, so a
// clock a little off never makes it "not yet valid".
Certificate make_certificate(EVP_PKEY* key) {
  Certificate cert(X509_new(), X509_free);
  require(cert != nullptr, "could not make a certificate");
  // Version numbers count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  std::uint32_t serial = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
  // Dropping one bit keeps the serial from turning negative even where long has 32 bits:
  // 0xFFFFFFFF becomes 0x7FFFFFFF.
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(serial >> 1));
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                             0);
  X509_set_issuer_name(cert.get(), name);
  add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  // "hash" is computed from the certificate's public key, so the key has to be set before this.
  add_extension(cert.get(), NID_subject_key_identifier, "hash");
  add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  // Signing comes last because the signature covers all the fields and extensions set above.
  require(X509_sign(cert.get(), key, EVP_sha256()) > 0, "could not sign the certificate");
  return cert;
}

}  // namespace

LoopbackServer::LoopbackServer(Scheme scheme) : scheme_(scheme) {
  if (scheme_ == Scheme::Http) {
    server_ = std::make_unique<httplib::Server>();
  } else {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    require(key != nullptr, "could not make a key");
    Certificate cert = make_certificate(key.get());
    std::string pattern = (std::filesystem::temp_directory_path() / "loopback-cert-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name only after
    // this call.
    require(::mkdtemp(pattern.data()) != nullptr, "could not make a folder for the certificate");
    folder_ = pattern;
    certificate_file_ = folder_ / "server.pem";
    FILE* out = std::fopen(certificate_file_.c_str(), "w");
    require(out != nullptr, "could not write the certificate");
    // The result is kept so that the file is closed before a failure throws.
    bool written = PEM_write_X509(out, cert.get()) == 1;
    std::fclose(out);
    require(written, "could not write the certificate");
    // The server takes its own references to both.
    auto tls = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
    require(tls->is_valid(), "the TLS server could not use its certificate");
    server_ = std::move(tls);
  }
  server_->set_keep_alive_max_count(1);
}

LoopbackServer::~LoopbackServer() {
  server_->stop();
  // Without start() there is no thread to join; with it, destroying a thread that is still
  // joinable would end the process.
  if (thread_.joinable()) thread_.join();
  if (!folder_.empty()) {
    std::error_code ec;
    // The error_code form reports a failed removal without throwing out of the destructor.
    std::filesystem::remove_all(folder_, ec);
  }
}

void LoopbackServer::start() {
  // Binding here, ahead of the thread, means the port is known and a failure is thrown to the
  // caller.
  port_ = server_->bind_to_any_port("127.0.0.1");
  require(port_ > 0, "could not bind a loopback port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A bound socket already queues connections; this only makes stop() safe right after.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The port is 0 until start() has bound one, so an address asked for earlier leads nowhere.
std::string LoopbackServer::url(std::string_view path) const {
  return (scheme_ == Scheme::Https ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) +
         std::string(path);
}

}  // namespace hk::testing
