// Starting a helper program that the launcher never waits for.
#pragma once
#include "platform/spawn.hpp"

#include <expected>
#include <string>

namespace qor {

// Starts the program and returns at once. A detached thread waits for that one child, so it
// never lingers as a zombie, while the caller (the UI thread) never blocks. The failure text is
// the system's error text when the program could not be started.
std::expected<void, std::string> start_detached(const SpawnRequest& request);

}  // namespace qor
