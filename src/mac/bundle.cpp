#include "mac/bundle.hpp"

#include "platform/exe_path.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace qor {

namespace {

constexpr std::string_view WRITE_TEST_NAME = ".qor-varnholt-write-test";

// Creates (or truncates) the empty test file and deletes it again. Only the creation counts:
// a file that cannot be deleted afterwards still proved the folder writable.
bool folder_accepts_new_files(const std::filesystem::path& folder) {
  std::filesystem::path probe = folder / WRITE_TEST_NAME;
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

}  // namespace

std::optional<std::filesystem::path> find_app_bundle(const std::filesystem::path& executable) {
  std::filesystem::path candidate = executable;
  while (!candidate.empty()) {
    if (candidate.filename().native().ends_with(".app")) return candidate;
    std::filesystem::path parent = candidate.parent_path();
    if (parent == candidate) break;  // the root is its own parent
    candidate = std::move(parent);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_app_bundle() {
  auto executable = executable_path();
  if (!executable) return std::nullopt;
  return find_app_bundle(*executable);
}

std::optional<std::filesystem::path> app_parent_folder(const std::filesystem::path& app) {
  std::filesystem::path parent = app.parent_path();
  if (parent.empty()) return std::nullopt;
  return parent;
}

bool can_update_in_place(const std::filesystem::path& bundle) {
  const std::string& text = bundle.native();
  // The system runs a quarantined app from a read-only random location: a swap there would
  // be lost, so the download page is offered instead.
  if (text.find("/AppTranslocation/") != std::string::npos) return false;
  // Started straight from the disk image (or another volume): the user has not installed it.
  if (text.starts_with("/Volumes/")) return false;
  auto folder = app_parent_folder(bundle);
  if (!folder) return false;
  return folder_accepts_new_files(*folder);
}

bool can_update_in_place() {
  auto bundle = find_app_bundle();
  if (!bundle) return false;
  return can_update_in_place(*bundle);
}

}  // namespace qor
