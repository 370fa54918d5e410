// The version check's hashing alone, in a fresh process: each file read whole and put through
// md5_hex, the digests printed as md5sum prints them, then its peak memory.
//   md5-once FILE...
#include "game/add_copy.hpp"
#include "game/known_files.hpp"
#include "measured_run.hpp"
#include "platform/files.hpp"

#include <cstdio>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // The bound a game file is read with when a copy is added.
    auto bytes = qor::read_file(argv[i], qor::MAX_GAME_FILE_BYTES);
    if (!bytes) {
      std::fprintf(stderr, "%s: %s\n", argv[i], bytes.error().c_str());
      return 1;
    }
    std::printf("%s  %s\n", qor::md5_hex(*bytes).c_str(), argv[i]);
  }
  qor::bench::print_peak();
  return 0;
}
