// read_game_zip over any bytes as an archive: never crashes, and what it accepts holds only
// known files, each within the sizes a real copy never comes near.
#include "driver.hpp"
#include "game/game_zip.hpp"
#include "game/known_files.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// The reader opens a path, so each input goes into a file of its own for the length of the
// run; only a run that crashes leaves its file behind.
class ArchiveFile {
 public:
  explicit ArchiveFile(std::string_view bytes) {
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-fuzz-zip-XXXXXX";
    int fd = ::mkstemp(name.data());
    FUZZ_CHECK(fd >= 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      FUZZ_CHECK(n > 0);
      done += static_cast<std::size_t>(n);
    }
    FUZZ_CHECK(::close(fd) == 0);
    path_ = name;
  }
  ~ArchiveFile() { ::unlink(path_.c_str()); }
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

void fuzz_one(std::string_view input) {
  using namespace qor;
  const ArchiveFile archive(input);
  auto files = read_game_zip(archive.path());
  if (!files) {
    FUZZ_CHECK(!files.error().empty());
    return;
  }
  std::size_t total = 0;
  for (const auto& [name, content] : *files) {
    FUZZ_CHECK(is_known_name(name));
    FUZZ_CHECK(content.size() <= MAX_GAME_FILE_BYTES);
    total += content.size();
  }
  FUZZ_CHECK(total <= MAX_GAME_COPY_BYTES);
}
