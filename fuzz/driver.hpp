// The shared main() of the fuzz targets. Built with AFL++'s compiler plugin (QOR_FUZZ_PERSISTENT)
// the input comes from shared memory in a persistent loop; otherwise (afl-g++, whose runtime has
// no such loop, or a plain build used to replay a crash) each run reads one input from the files
// named on the command line, or from stdin.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>  // AFL++'s input macros fall back to read()

// Defined by each target: must return normally for every input, and abort on a broken invariant.
void fuzz_one(std::string_view input);

// Aborts with a note when an invariant does not hold, so the fuzzer records the input as a crash.
#define FUZZ_CHECK(condition)                                                                \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)

#ifdef QOR_FUZZ_PERSISTENT
__AFL_FUZZ_INIT();
#endif

namespace qor::fuzz {
inline std::string read_all(std::FILE* file) {
  std::string bytes;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  return bytes;
}
}  // namespace qor::fuzz

int main(int argc, char** argv) {
#ifdef QOR_FUZZ_PERSISTENT
  (void)argc;
  (void)argv;
  __AFL_INIT();
  const unsigned char* buffer = __AFL_FUZZ_TESTCASE_BUF;
  while (__AFL_LOOP(10000)) {
    fuzz_one(
        std::string_view(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(__AFL_FUZZ_TESTCASE_LEN)));
  }
#else
  if (argc < 2) {
    fuzz_one(qor::fuzz::read_all(stdin));
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    std::FILE* file = std::fopen(argv[i], "rb");
    if (!file) {
      std::perror(argv[i]);
      return 2;
    }
    std::string input = qor::fuzz::read_all(file);
    std::fclose(file);
    fuzz_one(input);
  }
#endif
  return 0;
}
