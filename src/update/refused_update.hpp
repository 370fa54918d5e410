// A new launcher this Mac cannot run, remembered in the data folder: later starts neither offer
// it in place nor fetch it again, for as long as it is the version on offer and this Mac is as it
// was when it was refused (no macOS update, no Rosetta installed since).
#pragma once
#include "update/app_runnable.hpp"
#include "update/host_facts.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qor {

struct RefusedUpdate {
  std::string version;  // the launcher manifest's version text
  MacLacks lacks;
  HostFacts host;  // this Mac then: its macOS, processor and Rosetta
};

// The record's text: one "name value" line each for the version, what this Mac lacked ("needs
// macOS 99.0" or "needs processor"), its macOS, its processor and Rosetta ("yes" or "no").
std::string refused_update_text(const RefusedUpdate& refused);
// The record from its text; nothing for anything but such a text.
std::optional<RefusedUpdate> parse_refused_update(std::string_view text);

// Writes the record into the data folder in place of any earlier one, as every file is written.
std::expected<void, std::string> remember_refused_update(const std::filesystem::path& data_dir,
                                                         const RefusedUpdate& refused);

// Why the launcher `version` cannot run on `host`, in the refusal's words ("needs macOS 99.0; this
// Mac has 12.0"), while the record in the data folder holds: the same version, this Mac's macOS,
// processor and Rosetta unchanged. A record that cannot be read counts as none.
std::optional<std::string> remembered_refusal(const std::filesystem::path& data_dir, std::string_view version,
                                              const HostFacts& host);

}  // namespace qor
