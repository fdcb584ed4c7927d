// Writes a small generated history (Claude Code and Codex transcripts) under the given home.
#include <cstdio>

#include "transcript_generator.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seed_history HOME\n");
    return 2;
  }
  hk::bench::generate_history(argv[1], {2u << 20, 10, false, 7});
  return 0;
}
