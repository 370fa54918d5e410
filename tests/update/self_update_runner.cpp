// One self-update in a process of its own, so a test can make its system calls fail, or end the
// process at any of them, from outside (strace's fault injection) and then look at what is left.
//
//   self-update-runner DATA_DIR APP IMAGE_NAME SHA256 SIZE
//
// The update source and the tools come from the environment (QOR_UPDATE_BASE, PATH). Prints
// "ok" or the error text; exits 0 on success, 1 on an error result.
#include "update/self_update.hpp"

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s DATA_DIR APP IMAGE_NAME SHA256 SIZE\n", argv[0]);
    return 2;
  }
  std::filesystem::path data_dir = argv[1];
  std::filesystem::path app = argv[2];
  qor::LauncherUpdate update{"0.3.0", {"macos", argv[3], argv[4], std::stoull(argv[5])}};

  qor::SelfUpdateSetup setup = qor::default_self_update_setup();
  setup.client.overall_limit = 30s;
  setup.client.connect_limit = 5s;
  setup.find_app = [app] { return std::optional<std::filesystem::path>(app); };

  auto [sender, receiver] = qor::make_channel<qor::SelfUpdateResult>();
  qor::run_self_update(data_dir, update, std::make_shared<qor::DownloadProgress>(0), std::move(sender),
                       std::move(setup));
  auto result = receiver.try_receive();
  if (!result) return 3;
  if (*result) {
    std::printf("ok\n");
    return 0;
  }
  std::printf("%s\n", result->error().text.c_str());
  return 1;
}
