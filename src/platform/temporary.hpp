// The one pattern of the launcher's temporary names, so that start-up can find what a crash or
// a full disk left behind without ever touching a player's own files.
#pragma once
#include <filesystem>
#include <string_view>

namespace qor {

// Every temporary is named "{final name}.qor-tmp-{tag}": the tag is this process's id, with a
// purpose after it where one operation needs two temporaries beside the same target.
inline constexpr std::string_view TEMPORARY_MARK = ".qor-tmp-";

// Purposes that tell start-up what to do with a temporary it finds; any other is deleted.
inline constexpr std::string_view READY_PURPOSE = "ready";  // a set of files complete on disk
inline constexpr std::string_view ASIDE_PURPOSE = "aside";  // a folder moved aside by a swap

// A temporary name beside the target, in the same folder (so a rename can put it in place).
std::filesystem::path temporary_path(const std::filesystem::path& target, std::string_view purpose = {});

// True for a name made by temporary_path, whatever process made it.
bool is_temporary_name(std::string_view file_name);

// True for a temporary name made with this purpose.
bool is_temporary_for(std::string_view file_name, std::string_view purpose);

// The name a temporary stands in for: "GEO.DAX" for "GEO.DAX.qor-tmp-12". Only for names that
// is_temporary_name accepts.
std::string_view temporary_target(std::string_view file_name);

}  // namespace qor
