// One self-update in a process of its own, so a test can make its system calls fail, or end the
// process at any of them, from outside (strace's fault injection) and then look at what is left.
//
//   self-update-runner [--as UID:GID] DATA_DIR APP IMAGE_NAME SHA256 SIZE
//
// With --as, a runner started by root gives up root for that user and group first, as another
// user of the Mac would run the update. The update source and the tools come from the
// environment (QOR_UPDATE_BASE, PATH). Prints "ok" or the error text; exits 0 on success, 1 on an
// error result.
#include "update/self_update.hpp"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <grp.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// Becomes the user and group "UID:GID" for good; false where that cannot be done.
bool become(std::string_view ids) {
  const auto colon = ids.find(':');
  if (colon == std::string_view::npos) return false;
  unsigned uid = 0;
  unsigned gid = 0;
  const std::string_view uid_text = ids.substr(0, colon);
  const std::string_view gid_text = ids.substr(colon + 1);
  if (std::from_chars(uid_text.data(), uid_text.data() + uid_text.size(), uid).ec != std::errc{}) return false;
  if (std::from_chars(gid_text.data(), gid_text.data() + gid_text.size(), gid).ec != std::errc{}) return false;
  // Groups first: once the user is given up, nothing else may be changed.
  if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) return false;
  return ::getuid() == uid && ::geteuid() == uid && ::getegid() == gid;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  int first = 1;
  if (argc > 2 && std::string_view(argv[1]) == "--as") {
    if (!become(argv[2])) {
      std::perror("self-update-runner: --as");
      return 2;
    }
    first = 3;
  }
  if (argc - first != 5) {
    std::fprintf(stderr, "usage: %s [--as UID:GID] DATA_DIR APP IMAGE_NAME SHA256 SIZE\n", argv[0]);
    return 2;
  }
  std::filesystem::path data_dir = argv[first];
  std::filesystem::path app = argv[first + 1];
  qor::LauncherUpdate update{"0.3.0", {"macos", argv[first + 2], argv[first + 3], std::stoull(argv[first + 4])}};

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
