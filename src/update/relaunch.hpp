// Starting the freshly installed launcher with the same QOR_ overrides as this one.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace qor {

// The "NAME=VALUE" entries of the environment whose name begins with "QOR_", in the
// environment's order. Entries that are not valid UTF-8 are left out: they cannot travel as
// text, and one odd variable must not stop the relaunch.
std::vector<std::string> relaunch_variables(const char* const* environment);

// The arguments of `open` that start the app as a new instance with those variables:
// "-n", then "--env" "NAME=VALUE" per variable, then the app's path.
std::vector<std::string> relaunch_open_arguments(const std::filesystem::path& app, const char* const* environment);

// The environment for starting the app's executable directly: this one, minus the QOR_
// entries that `relaunch_variables` leaves out, so both ways hand over the same overrides.
std::vector<std::string> relaunch_environment(const char* const* environment);

// Starts the app without waiting for it; the failure text is the system's error text.
std::expected<void, std::string> start_relaunched_app(const std::filesystem::path& app);

}  // namespace qor
