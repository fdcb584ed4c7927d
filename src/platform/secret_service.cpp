#include "platform/secret_service.h"

#include <libsecret/secret.h>

#include <fmt/format.h>

namespace hk {
namespace {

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
bool no_keyring(const GError* error) {
  if (error->domain == G_DBUS_ERROR) {
    return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
           error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND || error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED ||
           error->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED || error->code == G_DBUS_ERROR_NO_SERVER ||
           error->code == G_DBUS_ERROR_FILE_NOT_FOUND || error->code == G_DBUS_ERROR_DISCONNECTED;
  }
  // Without a session bus GIO fails before any message is sent.
  return error->domain == G_IO_ERROR;
}

std::string error_text(GError* error) {
  std::string text = error && error->message ? error->message : "no reason given";
  if (error && no_keyring(error)) {
    text = fmt::format(
        "no keyring answers on the session bus ({}). Start one, for example gnome-keyring "
        "(gnome-keyring-daemon --start --components=secrets), and try again",
        text);
  }
  g_clear_error(&error);
  return text;
}

}  // namespace

std::expected<void, std::string> keyring_store(const std::string& service, const std::string& account,
                                               const std::string& secret) {
  GError* error = nullptr;
  std::string label = fmt::format("Harborkit Voza: {} ({})", account, service);
  if (secret_password_store_sync(secret_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                 &error, "service", service.c_str(), "account", account.c_str(), nullptr)) {
    return {};
  }
  return std::unexpected(error_text(error));
}

std::expected<std::optional<std::string>, std::string> keyring_lookup(const std::string& service,
                                                                      const std::string& account) {
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(secret_schema(), nullptr, &error, "service", service.c_str(), "account",
                                             account.c_str(), nullptr);
  if (error) return std::unexpected(error_text(error));
  if (!found) return std::optional<std::string>();
  std::string out = found;
  secret_password_free(found);
  return std::optional<std::string>(std::move(out));
}

std::expected<void, std::string> keyring_clear(const std::string& service, const std::string& account) {
  GError* error = nullptr;
  secret_password_clear_sync(secret_schema(), nullptr, &error, "service", service.c_str(), "account", account.c_str(),
                             nullptr);
  if (error) return std::unexpected(error_text(error));
  return {};
}

}  // namespace hk
