// "update.log" in the data folder: one line per failure of an update check.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace qor {

// Appends one line per error, "{seconds since 1970} {error}", keeping the file small by dropping
// its oldest lines whole. Failing to write it is not reported: the log is bookkeeping.
void append_update_log(const std::filesystem::path& data_dir, const std::vector<std::string>& errors);

}  // namespace qor
