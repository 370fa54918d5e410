#include "update/app_swap.hpp"

#include "platform/files.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

namespace fs = std::filesystem;

namespace {

// What a name beside the app says when it is one of the self-update's copies.
struct CopyName {
  std::string app_name;
  bool is_old = false;
  unsigned number = 1;
};

std::optional<CopyName> read_copy_name(std::string_view name) {
  CopyName copy;
  // A number is written from 2 on, without leading zeros: each name stands for one number only.
  if (const auto dash = name.rfind('-'); dash != std::string_view::npos) {
    const std::string_view digits = name.substr(dash + 1);
    unsigned number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error == std::errc{} && end == digits.data() + digits.size() && number >= 2 && digits.front() != '0') {
      copy.number = number;
      name = name.substr(0, dash);
    }
  }
  for (const std::string_view suffix : {".new", ".old"}) {
    if (name.size() > 1 + suffix.size() && name.front() == '.' && name.ends_with(suffix)) {
      copy.app_name = std::string(name.substr(1, name.size() - 1 - suffix.size()));
      copy.is_old = suffix == ".old";
      return copy;
    }
  }
  return std::nullopt;
}

fs::path copy_path(const fs::path& app, std::string_view suffix, unsigned number) {
  std::string name = "." + app.filename().string() + std::string(suffix);
  if (number >= 2) name += "-" + std::to_string(number);
  return app.parent_path() / name;
}

// Anything at all, a dangling symbolic link included, takes the name.
bool something_is_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The copies of this app now beside it, in the order of their numbers.
std::vector<std::pair<CopyName, fs::path>> copies_beside(const fs::path& app) {
  std::vector<std::pair<CopyName, fs::path>> copies;
  std::error_code ec;
  for (fs::directory_iterator it(app.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    auto copy = read_copy_name(it->path().filename().string());
    if (copy && copy->app_name == app.filename().string()) copies.emplace_back(*copy, it->path());
  }
  std::ranges::sort(copies, {}, [](const auto& entry) { return entry.first.number; });
  return copies;
}

}  // namespace

fs::path new_app_copy(const fs::path& app, unsigned number) { return copy_path(app, ".new", number); }

fs::path old_app_copy(const fs::path& app, unsigned number) { return copy_path(app, ".old", number); }

AppCopies free_app_copies(const fs::path& app) {
  for (const auto& [copy, path] : copies_beside(app)) {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  // Ends: what holds a name is among the folder's entries, and those are only so many.
  for (unsigned number = 1;; ++number) {
    AppCopies copies{new_app_copy(app, number), old_app_copy(app, number)};
    if (!something_is_at(copies.new_copy) && !something_is_at(copies.old_copy)) return copies;
  }
}

fs::path app_own_path(const fs::path& running) {
  if (auto copy = read_copy_name(running.filename().string())) return running.parent_path() / copy->app_name;
  return running;
}

fs::path put_app_back_under_its_name(const fs::path& running) {
  const fs::path app = app_own_path(running);
  if (something_is_at(app)) return app;
  std::vector<fs::path> old_copies;
  if (auto copy = read_copy_name(running.filename().string())) old_copies.push_back(old_app_copy(app, copy->number));
  for (const auto& [copy, path] : copies_beside(app)) {
    if (copy.is_old) old_copies.push_back(path);
  }
  for (const fs::path& old_copy : old_copies) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(old_copy, ec))) continue;
    if (std::rename(old_copy.c_str(), app.c_str()) != 0) continue;
    (void)flush_folder(app.parent_path());
    return app;
  }
  return running;
}

}  // namespace qor
