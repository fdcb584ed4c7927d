#include "platform/secret_service.h"

#include <libsecret/secret.h>

#include <fmt/format.h>

#include "core/system_library.h"

namespace hk {
namespace {

// The keyring's calls. libsecret comes with GLib, GIO and libgcrypt, which a browser host
// that never touches a token has no use for, so it is loaded on the first call instead of
// linked (the desktop host has most of it loaded already). Declared from libsecret's and
// GLib's own headers, so every call keeps its type.
struct SecretCalls {
  decltype(secret_password_store_sync)* store = nullptr;
  decltype(secret_password_lookup_sync)* lookup = nullptr;
  decltype(secret_password_clear_sync)* clear = nullptr;
  decltype(secret_password_free)* free = nullptr;
  decltype(g_clear_error)* clear_error = nullptr;
  decltype(g_dbus_error_quark)* dbus_error_quark = nullptr;
  decltype(g_io_error_quark)* io_error_quark = nullptr;
};

// The soname libsecret has kept since its first stable release.
constexpr const char* kSecretSoname = "libsecret-1.so.0";

std::expected<SecretCalls, std::string> load_secret_calls() {
  return SystemLibrary::load<SecretCalls>(kSecretSoname, [](SystemLibrary& library, SecretCalls& calls) {
    library.find(calls.store, "secret_password_store_sync");
    library.find(calls.lookup, "secret_password_lookup_sync");
    library.find(calls.clear, "secret_password_clear_sync");
    library.find(calls.free, "secret_password_free");
    library.find(calls.clear_error, "g_clear_error");
    library.find(calls.dbus_error_quark, "g_dbus_error_quark");
    library.find(calls.io_error_quark, "g_io_error_quark");
  });
}

// Loaded once, also when two calls come together; fails, on every call, with the loader's
// reason in a sentence.
std::expected<const SecretCalls*, std::string> secret_calls() {
  static const std::expected<SecretCalls, std::string> loaded = load_secret_calls();
  if (!loaded) return std::unexpected(fmt::format("the keyring library could not be loaded ({})", loaded.error()));
  return &*loaded;
}

const SecretSchema* secret_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.plumwick.qz.harborkit-next.Secret";
    // Items are found by their two attributes alone, whichever program wrote them.
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0].name = "service";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    s.attributes[1].name = "account";
    s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

// True when the failure means that nothing on the session bus keeps secrets: no bus at all,
// or no Secret Service on it.
bool no_keyring(const SecretCalls& api, const GError* error) {
  if (error->domain == api.dbus_error_quark()) {
    return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
           error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND || error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED ||
           error->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED || error->code == G_DBUS_ERROR_NO_SERVER ||
           error->code == G_DBUS_ERROR_FILE_NOT_FOUND || error->code == G_DBUS_ERROR_DISCONNECTED;
  }
  // Without a session bus GIO fails before any message is sent.
  return error->domain == api.io_error_quark();
}

std::string error_text(const SecretCalls& api, GError* error) {
  std::string text = error && error->message ? error->message : "no reason given";
  if (error && no_keyring(api, error)) {
    text = fmt::format(
        "no keyring answers on the session bus ({}). Start one, for example gnome-keyring "
        "(gnome-keyring-daemon --start --components=secrets), and try again",
        text);
  }
  api.clear_error(&error);
  return text;
}

}  // namespace

std::expected<void, std::string> keyring_store(const std::string& service, const std::string& account,
                                               const std::string& secret) {
  auto api = secret_calls();
  if (!api) return std::unexpected(api.error());
  GError* error = nullptr;
  std::string label = fmt::format("Harborkit Voza: {} ({})", account, service);
  if ((*api)->store(secret_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                 &error, "service", service.c_str(), "account", account.c_str(), nullptr)) {
    return {};
  }
  return std::unexpected(error_text(**api, error));
}

std::expected<std::optional<std::string>, std::string> keyring_lookup(const std::string& service,
                                                                      const std::string& account) {
  auto api = secret_calls();
  if (!api) return std::unexpected(api.error());
  GError* error = nullptr;
  gchar* found = (*api)->lookup(secret_schema(), nullptr, &error, "service", service.c_str(), "account",
                                             account.c_str(), nullptr);
  if (error) return std::unexpected(error_text(**api, error));
  if (!found) return std::optional<std::string>();
  std::string out = found;
  (*api)->free(found);
  return std::optional<std::string>(std::move(out));
}

std::expected<void, std::string> keyring_clear(const std::string& service, const std::string& account) {
  auto api = secret_calls();
  if (!api) return std::unexpected(api.error());
  GError* error = nullptr;
  (*api)->clear(secret_schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(),
                             nullptr);
  if (error) return std::unexpected(error_text(**api, error));
  return {};
}

}  // namespace hk
