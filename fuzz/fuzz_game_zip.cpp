// read_game_zip over any bytes as an archive: never crashes, and what it accepts holds only
// known files, each within the sizes a real copy never comes near.
#include "driver.hpp"
#include "game/add_copy.hpp"
#include "game/known_files.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// The reader opens a path, so each input goes into one file of this process, written afresh.
const std::filesystem::path& archive_path() {
  static const std::filesystem::path path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-fuzz-zip-XXXXXX";
    int fd = ::mkstemp(pattern.data());
    FUZZ_CHECK(fd >= 0);
    ::close(fd);
    return std::filesystem::path(pattern);
  }();
  return path;
}

void write_whole(const std::filesystem::path& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
  FUZZ_CHECK(std::fclose(file) == 0);
}

struct RemoveAtExit {
  ~RemoveAtExit() { ::unlink(archive_path().c_str()); }
} remove_at_exit;

}  // namespace

void fuzz_one(std::string_view input) {
  using namespace qor;
  write_whole(archive_path(), input);
  auto files = read_game_zip(archive_path());
  if (!files) {
    FUZZ_CHECK(!files.error().empty());
    return;
  }
  std::size_t total = 0;
  for (const auto& [name, content] : *files) {
    FUZZ_CHECK(is_known_name(name));
    FUZZ_CHECK(content.size() <= MAX_ZIP_ENTRY_BYTES);
    total += content.size();
  }
  FUZZ_CHECK(total <= MAX_ZIP_TOTAL_BYTES);
}
