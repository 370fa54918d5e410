// Prints the known-file table that accepts the benchmarks' game copy at every size:
//   bench_copy_table > table.txt
#include "bench_copy.hpp"

#include <cstdio>

int main() {
  std::fputs(qor::bench::copy_table_text().c_str(), stdout);
  return 0;
}
