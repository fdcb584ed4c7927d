// line_walk_haswell.cpp: the line walk for AVX2 CPUs. CMake compiles this file alone with
// -mavx2 -mbmi -mpclmul -mlzcnt, which makes simdjson's On-Demand code use its "haswell"
// kernel; line_walk.h says why nothing else may be compiled with those flags.
#if defined(__AVX2__)
#define HK_LINE_KERNEL haswell_walk
#define HK_LINE_KERNEL_NAME "haswell"
#include "sessions/line_walk.inc"

namespace hk::sessions {

std::unique_ptr<LineWalker> make_haswell_walker() { return std::make_unique<haswell_walk::Walker>(); }

}  // namespace hk::sessions
#else
#include "sessions/line_walk.h"

namespace hk::sessions {

std::unique_ptr<LineWalker> make_haswell_walker() { return nullptr; }

}  // namespace hk::sessions
#endif
