// Where the launcher keeps everything it stores.
#pragma once
#include <filesystem>
#include <optional>

namespace qor {

// QOR_DATA verbatim when set ("." when it is set but empty: the working folder), else home/"Library/Application
// Support"/"QOR Varnholt", else "./QOR Varnholt". The folder is not created here.
std::filesystem::path resolve_data_dir();

// The same decision from its inputs: QOR_DATA's value (nullptr when unset) and the home folder.
std::filesystem::path data_dir_for(const char* qor_data, const std::optional<std::filesystem::path>& home);

// The path made absolute against the working folder now, so that it keeps naming the same place
// when the working folder moves; as it is when the working folder cannot be read.
std::filesystem::path absolute_path(const std::filesystem::path& path);

}  // namespace qor
