// Makes one download, as the launcher does, and prints how it went: "ok {bytes}" or
// "failed {text}". The tests run it with a libcurl made to refuse options, which can only be
// arranged when a process starts (LD_PRELOAD).
//   download_probe <path>     the base is QOR_UPDATE_BASE, as for the launcher
#include "update/download.hpp"

#include <fmt/format.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fmt::print(stderr, "usage: download_probe <path>\n");
    return 2;
  }
  // Stoppable, as on the launcher's worker threads, so the options a stop needs are set too.
  auto got = qor::download(qor::make_update_client(), argv[1], 1 << 20, nullptr, qor::StopSignal::make());
  if (got) fmt::print("ok {}\n", got->size());
  else fmt::print("failed {}\n", got.error().text);
  return 0;
}
