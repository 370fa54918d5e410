// Writes the benchmarks' game copy of a given size into a folder, for looking at one add by hand
// (strace, perf) outside the comparison:
//   make-bench-copy FOLDER SIZE_MB
#include "bench_copy.hpp"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make-bench-copy FOLDER SIZE_MB\n");
    return 2;
  }
  const std::size_t size = std::strtoull(argv[2], nullptr, 10) * 1'000'000;
  return qor::bench::write_copy(argv[1], size) ? 0 : 1;
}
