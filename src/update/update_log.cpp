#include "update/update_log.hpp"

#include "core/data_layout.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"

#include <fmt/format.h>

#include <chrono>

namespace qor {

namespace {
constexpr std::size_t UPDATE_LOG_KEEP = 65536;
}

void append_update_log(const std::filesystem::path& data_dir, const std::vector<std::string>& errors) {
  if (errors.empty()) return;
  std::filesystem::path log = update_log(data_dir);
  // Keeps the file small without ever cutting a line: past the limit the old lines go whole, and
  // are never read. Whatever is not a readable regular file (a FIFO, say) is replaced.
  std::string text = read_file(log, UPDATE_LOG_KEEP).value_or(std::string());
  if (!is_valid_utf8(text)) text.clear();
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (seconds < 0) seconds = 0;
  for (const auto& error : errors) text += fmt::format("{} {}\n", seconds, error);
  (void)replace_file(log, text);
}

}  // namespace qor
