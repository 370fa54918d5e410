// One download() in a fresh process, as the update worker makes it, from QOR_UPDATE_BASE:
//   fetch-once PATH LIMIT
// Prints the number of bytes received and its peak memory; exits 1 with the failure text on
// standard error.
#include "measured_run.hpp"
#include "update/download.hpp"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fetch-once PATH LIMIT\n");
    return 2;
  }
  auto got = qor::download(qor::make_update_client(), argv[1], std::strtoull(argv[2], nullptr, 10));
  if (!got) {
    std::fprintf(stderr, "%s\n", got.error().c_str());
    return 1;
  }
  std::printf("%zu\n", got->size());
  qor::bench::print_peak();
  return 0;
}
