// log_capture.h: what the code under test wrote to the application's log.
//
// A test starts a capture, runs the code, and reads the lines it logged, each as standard
// error shows it ("[harborkit] …\n"). Lines still reach standard error too. Only the log is
// captured: output of child processes and of other writers to standard error is not.
#pragma once

#include <string>

namespace hk::testing {

/// Starts collecting the log's lines (a capture already running starts over).
void capture_log();
/// Stops collecting and answers the lines logged since capture_log.
std::string captured_log();

}  // namespace hk::testing
