// Marks a file or folder immutable (chattr +i): not even root may then delete it, or anything
// directly in it. Taken off again when the marker goes.
#pragma once
#include "platform/spawn.hpp"

#include <filesystem>
#include <utility>

namespace qor::test {

class Immutable {
 public:
  explicit Immutable(std::filesystem::path path) : path_(std::move(path)) { ok_ = chattr("+i"); }
  ~Immutable() {
    if (ok_) chattr("-i");
  }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  bool ok() const { return ok_; }

 private:
  bool chattr(const char* flag) const {
    auto program = find_on_path("chattr");
    if (!program) return false;
    SpawnRequest request;
    request.program = *program;
    request.args = {flag, path_.string()};
    request.err = StreamTarget::null_device();
    auto end = run_and_wait(request);
    return end && end->exited_cleanly();
  }
  std::filesystem::path path_;
  bool ok_ = false;
};

}  // namespace qor::test
