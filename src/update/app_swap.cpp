#include "update/app_swap.hpp"

#include "platform/files.hpp"

#include <cstdio>
#include <string>

namespace qor {

namespace fs = std::filesystem;

fs::path new_app_copy(const fs::path& app) { return app.parent_path() / ("." + app.filename().string() + ".new"); }

fs::path old_app_copy(const fs::path& app) { return app.parent_path() / ("." + app.filename().string() + ".old"); }

fs::path app_own_path(const fs::path& running) {
  const std::string name = running.filename().string();
  for (const std::string_view suffix : {".new", ".old"}) {
    if (name.size() > 1 + suffix.size() && name.front() == '.' && name.ends_with(suffix)) {
      return running.parent_path() / name.substr(1, name.size() - 1 - suffix.size());
    }
  }
  return running;
}

fs::path put_app_back_under_its_name(const fs::path& running) {
  const fs::path app = app_own_path(running);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(app, ec))) return app;
  const fs::path old_copy = old_app_copy(app);
  if (!fs::is_directory(fs::symlink_status(old_copy, ec))) return running;
  if (std::rename(old_copy.c_str(), app.c_str()) != 0) return running;
  (void)flush_folder(app.parent_path());
  return app;
}

}  // namespace qor
