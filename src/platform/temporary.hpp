// The one pattern of the launcher's temporary names, so that start-up can find what a crash or
// a full disk left behind without ever touching a player's own files.
#pragma once
#include <filesystem>
#include <string_view>

namespace qor {

// Every temporary is named "{final name}.qor-tmp-{tag}": the tag is this process's id, with a
// purpose after it where one operation needs two temporaries beside the same target.
inline constexpr std::string_view TEMPORARY_MARK = ".qor-tmp-";

// A temporary name beside the target, in the same folder (so a rename can put it in place).
std::filesystem::path temporary_path(const std::filesystem::path& target, std::string_view purpose = {});

// True for a name made by temporary_path, whatever process made it.
bool is_temporary_name(std::string_view file_name);

}  // namespace qor
