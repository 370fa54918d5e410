#include "core/interrupted_writes.hpp"

#include "core/data_layout.hpp"
#include "platform/file_set.hpp"

namespace qor {

std::expected<void, std::string> finish_interrupted_writes(const std::filesystem::path& data_dir) {
  // The data folder first: a pristine copy caught in the middle of its swap gets its name back
  // before anything looks inside it.
  std::expected<void, std::string> outcome;
  for (const auto& folder : {data_dir, original_folder(data_dir), game_folder(data_dir)}) {
    auto finished = finish_temporaries(folder);
    if (!finished && outcome) {
      outcome = std::unexpected("Can't finish writing " + finished.error());
    }
  }
  return outcome;
}

}  // namespace qor
