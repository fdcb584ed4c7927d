// browser_answers.h: get_sessions through the browser host, against the same bytes sent ready.
//
// Both go the way the interface's calls go: POST /invoke to the browser host, the body run on
// the elastic blocking pool, the answer written back. The client is a bare socket that counts
// and drops what it reads, so the process's memory is the application's own.
#pragma once

#include <cstddef>

namespace hk::bench {

struct AnswerFigures {
  std::size_t bytes = 0;         // of one answer's body
  double answer_ms = 0;          // median get_sessions
  double join_ms = 0;            // median get_sessions itself, in the process
  double ready_ms = 0;           // median for the same bytes ready to send
  double rss_after_one_mb = 0;   // resident memory after the first get_sessions
  double rss_after_ten_mb = 0;   // and after the tenth
  double rss_before_mb = 0;      // before the first
};

/// Measures against the sessions registry as it is now; rounds calls of each kind.
AnswerFigures measure_browser_answers(int rounds);
/// The process's resident memory now, in megabytes.
double resident_mb();

}  // namespace hk::bench
