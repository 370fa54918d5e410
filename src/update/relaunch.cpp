#include "update/relaunch.hpp"

#include "platform/text.hpp"

#include <string_view>

namespace qor {

namespace {

bool is_qor_entry(std::string_view entry) { return entry.starts_with("QOR_"); }

// A variable that can be handed on: "NAME=VALUE" as valid text.
bool travels_as_text(std::string_view entry) {
  return entry.find('=') != std::string_view::npos && is_valid_utf8(entry);
}

}  // namespace

std::vector<std::string> relaunch_variables(const char* const* environment) {
  std::vector<std::string> out;
  if (environment == nullptr) return out;
  for (const char* const* entry = environment; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (is_qor_entry(text) && travels_as_text(text)) out.emplace_back(text);
  }
  return out;
}

std::vector<std::string> relaunch_open_arguments(const std::filesystem::path& app, const char* const* environment) {
  std::vector<std::string> args{"-n"};
  for (auto& variable : relaunch_variables(environment)) {
    args.emplace_back("--env");
    args.push_back(std::move(variable));
  }
  args.push_back(app.string());
  return args;
}

std::vector<std::string> relaunch_environment(const char* const* environment) {
  std::vector<std::string> out;
  if (environment == nullptr) return out;
  for (const char* const* entry = environment; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (is_qor_entry(text) && !travels_as_text(text)) continue;
    out.emplace_back(text);
  }
  return out;
}

}  // namespace qor
