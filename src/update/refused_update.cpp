#include "update/refused_update.hpp"

#include "core/data_layout.hpp"
#include "core/version.hpp"
#include "platform/files.hpp"

#include <array>
#include <fmt/format.h>

namespace qor {

namespace {

// Five short lines; anything longer is no record of ours.
constexpr std::size_t RECORD_LIMIT = 1024;

constexpr std::string_view PROCESSOR_LACKED = "processor";

std::string_view processor_name(Processor processor) {
  switch (processor) {
    case Processor::x86_64:
      return "x86_64";
    case Processor::arm64:
      return "arm64";
    case Processor::other:
      break;
  }
  return "other";
}

std::optional<Processor> processor_named(std::string_view name) {
  for (Processor processor : {Processor::x86_64, Processor::arm64, Processor::other}) {
    if (name == processor_name(processor)) return processor;
  }
  return std::nullopt;
}

// A version text as the manifest and the system give one: no spaces, no line breaks.
bool is_version_text(std::string_view text) { return parse_version(text).has_value(); }

// The value of the line "{name} {value}", or nothing when the line is another.
std::optional<std::string_view> value_of(std::string_view line, std::string_view name) {
  if (!line.starts_with(name) || line.substr(name.size(), 1) != " ") return std::nullopt;
  const std::string_view value = line.substr(name.size() + 1);
  if (value.empty()) return std::nullopt;
  return value;
}

// The same Mac as far as running an app goes. The program format is the build's own.
bool same_mac(const HostFacts& then, const HostFacts& now) {
  return then.os_version == now.os_version && then.processor == now.processor &&
         then.translates_intel == now.translates_intel;
}

}  // namespace

std::string refused_update_text(const RefusedUpdate& refused) {
  const std::string needs = refused.lacks.macos ? fmt::format("macOS {}", *refused.lacks.macos)
                                                : std::string(PROCESSOR_LACKED);
  return fmt::format("version {}\nneeds {}\nmacOS {}\nprocessor {}\nRosetta {}\n", refused.version, needs,
                     refused.host.os_version, processor_name(refused.host.processor),
                     refused.host.translates_intel ? "yes" : "no");
}

std::optional<RefusedUpdate> parse_refused_update(std::string_view text) {
  std::array<std::string_view, 5> lines;
  for (std::string_view& line : lines) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    line = text.substr(0, end);
    text.remove_prefix(end + 1);
  }
  if (!text.empty()) return std::nullopt;

  RefusedUpdate refused;
  const auto version = value_of(lines[0], "version");
  if (!version || !is_version_text(*version)) return std::nullopt;
  refused.version = std::string(*version);

  const auto needs = value_of(lines[1], "needs");
  if (!needs) return std::nullopt;
  if (*needs != PROCESSOR_LACKED) {
    const auto macos = value_of(*needs, "macOS");
    if (!macos || !is_version_text(*macos)) return std::nullopt;
    refused.lacks.macos = std::string(*macos);
  }

  const auto macos = value_of(lines[2], "macOS");
  if (!macos || !is_version_text(*macos)) return std::nullopt;
  refused.host.os_version = std::string(*macos);

  const auto processor = value_of(lines[3], "processor");
  if (!processor) return std::nullopt;
  const auto named = processor_named(*processor);
  if (!named) return std::nullopt;
  refused.host.processor = *named;

  const auto rosetta = value_of(lines[4], "Rosetta");
  if (!rosetta || (*rosetta != "yes" && *rosetta != "no")) return std::nullopt;
  refused.host.translates_intel = *rosetta == "yes";
  return refused;
}

std::expected<void, std::string> remember_refused_update(const std::filesystem::path& data_dir,
                                                         const RefusedUpdate& refused) {
  return replace_file(refused_update_file(data_dir), refused_update_text(refused));
}

std::optional<std::string> remembered_refusal(const std::filesystem::path& data_dir, std::string_view version,
                                              const HostFacts& host) {
  auto text = read_file(refused_update_file(data_dir), RECORD_LIMIT);
  if (!text) return std::nullopt;
  auto refused = parse_refused_update(*text);
  if (!refused || refused->version != version || !same_mac(refused->host, host)) return std::nullopt;
  return lack_words(refused->lacks, host);
}

}  // namespace qor
