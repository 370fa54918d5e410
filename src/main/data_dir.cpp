#include "main/data_dir.hpp"

#include "core/constants.hpp"
#include "core/data_layout.hpp"
#include "platform/environment.hpp"
#include "platform/home.hpp"

namespace qor {

std::filesystem::path data_dir_for(const char* qor_data, const std::optional<std::filesystem::path>& home) {
  // An empty value names the working folder, as a relative path of no parts would; "." says so
  // in a form every file call takes (an empty path is no folder to the system).
  if (qor_data != nullptr) return *qor_data == '\0' ? std::filesystem::path(".") : std::filesystem::path(qor_data);
  if (home) return default_data_folder(*home);
  return std::filesystem::path(".") / std::string(DATA_FOLDER_NAME);
}

std::filesystem::path resolve_data_dir() {
  const auto qor_data = environment_variable("QOR_DATA");
  return data_dir_for(qor_data ? qor_data->c_str() : nullptr, home_folder());
}

std::filesystem::path absolute_path(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return path;
  // "." (an empty QOR_DATA) names the folder itself, not an entry of it.
  absolute = absolute.lexically_normal();
  if (absolute.filename().empty() && absolute.has_relative_path()) absolute = absolute.parent_path();
  return absolute;
}

}  // namespace qor
