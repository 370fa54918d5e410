// Starting the emulator for play or set-up, and noticing its end without blocking.
#pragma once
#include "core/emulator_types.hpp"
#include "core/outcome.hpp"
#include "core/settings.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace qor {

// A started emulator: the run to watch, and the notice for the player while it runs.
struct EmulatorStarted {
  EmulatorRun run;
  std::string notice;
};

// Brings the DOS-side files into shape (game/dos_files.hpp, without force), writes the emulator's
// configuration for the settings into the data folder and starts the emulator there, for play or
// for set-up. A failure starts nothing and is the text for the player.
std::expected<EmulatorStarted, std::string> run_emulator(const std::filesystem::path& data_dir, Settings& settings,
                                                         const FoundEmulator& emulator, bool setup);

// Called every frame: empties the run once the child has ended and gives the notice for that
// moment, once; nothing while it runs or when none was started.
std::optional<Outcome> poll_emulator(EmulatorRun& run);

}  // namespace qor
