// hidden_sessions.h: keeps the cards the user hid in the task store.
#pragma once

namespace hk {

/// Lets set_hidden_sessions replace the store's hidden keys; set-up installs it once the
/// store is loaded.
void install_hidden_sessions_store();

}  // namespace hk
