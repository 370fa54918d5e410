// Helpers shared by the tests: a temporary folder that cleans up after itself, environment
// variables set for the length of one test, and small file helpers.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qor::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with nothing, unsets) an environment variable and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Writes a file, creating its folders. Aborts the test on failure.
void write(const std::filesystem::path& path, std::string_view bytes);
// Reads a whole file; an empty text when it cannot be read.
std::string slurp(const std::filesystem::path& path);

// Binds the TCP socket `fd` to a free port of 127.0.0.1 and listens there with room for
// `backlog` connections: the port. Throws std::runtime_error when the system refuses.
int listen_on_loopback(int fd, int backlog);

}  // namespace qor::test
