#include "update/manifest.hpp"

#include "core/version.hpp"
#include "platform/numbers.hpp"

namespace qor {

namespace {

constexpr std::string_view FILE_PREFIX = "FILE ";
constexpr std::string_view SHA_PREFIX = "SHA ";
constexpr std::string_view VERSION_PREFIX = "VERSION ";

bool is_ascii_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_sha_line(std::string_view line) {
  if (line.size() != SHA_PREFIX.size() + 64 || !line.starts_with(SHA_PREFIX)) return false;
  for (char c : line.substr(SHA_PREFIX.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Splits at every LF; "a\n\nb" gives three lines, the middle one empty.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

bool is_valid_manifest_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  for (char c : name)
    if (!is_ascii_letter_or_digit(c) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

std::optional<std::uint64_t> parse_manifest_size(std::string_view text) { return parse_decimal(text); }

std::optional<Manifest> parse_manifest(std::string_view text, std::string_view header) {
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);

  auto first_end = text.find('\n');
  if (first_end == std::string_view::npos || text.substr(0, first_end) != header) return std::nullopt;
  text.remove_prefix(first_end + 1);

  auto second_end = text.find('\n');
  std::string_view version_line = text.substr(0, second_end);
  if (!version_line.starts_with(VERSION_PREFIX)) return std::nullopt;
  Manifest manifest;
  manifest.version = std::string(version_line.substr(VERSION_PREFIX.size()));
  if (!parse_version(manifest.version)) return std::nullopt;
  if (second_end == std::string_view::npos) return std::nullopt;  // no files listed
  text.remove_prefix(second_end + 1);

  auto lines = split(text, '\n');
  if (lines.size() < 2 || lines.size() % 2 != 0) return std::nullopt;
  const bool launcher = header == LAUNCHER_MANIFEST_HEADER;
  const std::size_t field_count = launcher ? 3 : 2;
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    std::string_view file_line = lines[i];
    std::string_view sha_line = lines[i + 1];
    if (!file_line.starts_with(FILE_PREFIX) || !is_sha_line(sha_line)) return std::nullopt;
    auto fields = split(file_line.substr(FILE_PREFIX.size()), ' ');
    if (fields.size() != field_count) return std::nullopt;
    ManifestEntry entry;
    std::size_t next = 0;
    if (launcher) entry.platform = std::string(fields[next++]);
    if (!is_valid_manifest_name(fields[next])) return std::nullopt;
    entry.name = std::string(fields[next++]);
    auto size = parse_manifest_size(fields[next]);
    if (!size) return std::nullopt;
    entry.size = *size;
    entry.sha256 = std::string(sha_line.substr(SHA_PREFIX.size()));
    manifest.entries.push_back(std::move(entry));
  }
  return manifest;
}

std::string manifest_text(const Manifest& manifest, std::string_view header) {
  const bool launcher = header == LAUNCHER_MANIFEST_HEADER;
  std::string text;
  text.append(header).append("\n");
  text.append(VERSION_PREFIX).append(manifest.version).append("\n");
  for (const auto& entry : manifest.entries) {
    text.append(FILE_PREFIX);
    if (launcher) text.append(entry.platform).append(" ");
    text.append(entry.name).append(" ").append(std::to_string(entry.size)).append("\n");
    text.append(SHA_PREFIX).append(entry.sha256).append("\n");
  }
  return text;
}

}  // namespace qor
