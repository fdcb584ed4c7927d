// browser_answers.h: get_sessions through the browser host, against the same bytes sent ready
// and against an independent static-file server on loopback; and the launch to the first
// complete answer.
//
// Calls go the way the interface's calls go: POST /invoke to the browser host, the body run on
// the elastic blocking pool, the answer written back. The static server is cpp-httplib serving
// the very bytes of one answer from memory, with GET. The client is a bare socket that counts
// and drops what it reads, so the process's memory is the application's own.
#pragma once

#include <cstddef>

namespace hk::bench {

struct AnswerFigures {
  std::size_t bytes = 0;         // of one answer's body
  double answer_ms = 0;          // median get_sessions
  double join_ms = 0;            // median get_sessions itself, in the process
  double ready_ms = 0;           // median for the same bytes ready to send
  double static_ms = 0;          // median for the same bytes from a static-file server
  double rss_after_one_mb = 0;   // resident memory after the first get_sessions
  double rss_after_ten_mb = 0;   // and after the tenth
  double rss_before_mb = 0;      // before the first
};

/// Measures against the sessions registry as it is now; rounds calls of each kind.
AnswerFigures measure_browser_answers(int rounds);

struct LaunchFigures {
  double complete_s = 0;     // from the watcher's start to the last byte of a ready answer
  double ready_call_ms = 0;  // that answer's own call, request to last byte
  double first_byte_ms = 0;  // and to its first byte
  double last_call_ms = 0;   // one more call after it
  int calls = 0;             // get_sessions calls made until then
  std::size_t bytes = 0;     // of the ready answer
};

/// In a fresh child process: starts the browser host and the sessions watcher over home and
/// calls get_sessions (one at a time, as a page that polls would) until an answer says it is
/// ready; times that from the watcher's start.
LaunchFigures measure_launch(const char* home);
/// The process's resident memory now, in megabytes.
double resident_mb();

}  // namespace hk::bench
