// line_walk_portable.cpp: the line walk for any x86-64 CPU (simdjson's portable kernel).
#define HK_LINE_KERNEL portable_walk
#define HK_LINE_KERNEL_NAME "fallback"
#include "sessions/line_walk.inc"

namespace hk::sessions {

std::unique_ptr<LineWalker> make_portable_walker() { return std::make_unique<portable_walk::Walker>(); }

}  // namespace hk::sessions
