// keyring_session.h: running tests of this binary inside a private session bus with a keyring.
//
// Tracker tokens live only in the Secret Service, so an end-to-end test that connects an
// account needs one. The outer test starts this same test binary again under
// dbus-run-session with a gnome-keyring unlocked by a throwaway password, limited to the inner
// tests it names; the inner tests skip themselves unless HK_KEYRING_INSIDE is set.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace hk::testing {

/// Whether this process is the inner run (HK_KEYRING_INSIDE is set).
bool inside_keyring_session();
/// Runs the tests that the gtest filter names inside a fresh session bus and keyring and
/// expects exactly `count` of them to pass; the inner output is shown on failure.
void run_inside_keyring_session(const std::string& filter, std::size_t count,
                                std::chrono::seconds limit = std::chrono::seconds(240));

}  // namespace hk::testing
