#include "commands.hpp"

#include "core/constants.hpp"
#include "core/version.hpp"
#include "keys.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "update/digest.hpp"
#include "update/fetch_manifest.hpp"
#include "update/manifest.hpp"
#include "update/release_key.hpp"
#include "update/signature.hpp"

#include <fmt/format.h>

namespace qor::release {

namespace {

std::string path_of(const std::filesystem::path& p) { return path_text(p); }

// The biggest file a release holds is the launcher's disk image, far below this.
constexpr std::size_t MAX_RELEASE_FILE_BYTES = std::size_t{4} << 30;

std::expected<std::string, std::string> read(const std::filesystem::path& p) {
  auto bytes = read_file(p, MAX_RELEASE_FILE_BYTES);
  if (!bytes) return std::unexpected(fmt::format("{}: {}", path_of(p), bytes.error()));
  return bytes;
}

// The key the launcher will check with: a key text given at run time, or the built-in one.
struct PublicKey {
  std::string text;
  unsigned exponent = 0;
};

std::expected<PublicKey, std::string> launcher_key(const std::optional<std::filesystem::path>& public_text) {
  if (!public_text) return PublicKey{std::string(release_key_text()), release_key_exponent()};
  auto text = read(*public_text);
  if (!text) return std::unexpected(text.error());
  auto exponent = key_text_exponent(*text);
  if (!exponent) return std::unexpected(fmt::format("{}: {}", path_of(*public_text), exponent.error()));
  if (key_modulus(*text).size() != SIGNATURE_SIZE)
    return std::unexpected(fmt::format("{}: no \"n=\" line with a 2048-bit modulus", path_of(*public_text)));
  return PublicKey{std::move(*text), *exponent};
}

// Where a manifest is published decides what it must be: the launcher fetches exactly two.
struct Place {
  std::string_view header;     // the header the launcher expects there
  std::string_view published;  // its path on the update source, as the launcher names it
  bool is_launcher = false;
};

constexpr Place LAUNCHER_PLACE{LAUNCHER_MANIFEST_HEADER, LAUNCHER_MANIFEST_PATH, true};
constexpr Place GAME_PLACE{GAME_MANIFEST_HEADER, GAME_MANIFEST_PATH, false};

std::expected<Place, std::string> place_of(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  if (ec) full = path;
  full = full.lexically_normal();
  if (full.filename() == "launcher.txt") return LAUNCHER_PLACE;
  if (full.filename() == "manifest.txt" && full.parent_path().filename() == "release") return GAME_PLACE;
  return std::unexpected(
      fmt::format("{}: the launcher reads only \"{}\" (the launcher manifest) and \"{}\" (the game-file manifest) "
                  "from the update source; name the manifest after the place it is published at",
                  path_of(path), LAUNCHER_MANIFEST_PATH, GAME_MANIFEST_PATH));
}

// The manifest the launcher would read from these bytes at this place, or why it would not.
std::expected<Manifest, std::string> read_manifest(const std::filesystem::path& path, const std::string& bytes,
                                                   const Place& place) {
  if (bytes.size() > MANIFEST_LIMIT)
    return std::unexpected(
        fmt::format("{}: over {} bytes, the launcher would not take it", path_of(path), MANIFEST_LIMIT));
  if (!is_valid_utf8(bytes)) return std::unexpected(fmt::format("{}: not text", path_of(path)));
  if (auto parsed = parse_manifest(bytes, place.header)) return std::move(*parsed);
  const Place& other = place.is_launcher ? GAME_PLACE : LAUNCHER_PLACE;
  if (parse_manifest(bytes, other.header))
    return std::unexpected(fmt::format(
        "{}: a \"{}\" manifest where the launcher expects \"{}\"; every launcher would log \"{}: not a manifest\"",
        path_of(path), other.header, place.header, place.published));
  return std::unexpected(fmt::format("{}: not a manifest", path_of(path)));
}

bool is_manifest_path(const std::filesystem::path& path) { return path.filename().string().ends_with(".txt"); }

// What players would ignore. Without --force each is a refusal; with it, a warning.
std::expected<std::vector<std::string>, std::string> judge(const Place& place, const Manifest& m, bool force,
                                                           const std::optional<Manifest>& replaced = std::nullopt) {
  std::vector<std::string> problems;
  if (place.is_launcher) {
    for (const auto& entry : m.entries) {
      if (entry.platform != UPDATE_PLATFORM) {
        problems.push_back(fmt::format(
            "platform \"{}\" is not one the launcher knows (\"{}\"); launchers would log \"launcher {} has nothing "
            "for {}\"",
            entry.platform, UPDATE_PLATFORM, m.version, UPDATE_PLATFORM));
        break;
      }
    }
    if (is_newer(LAUNCHER_VERSION, m.version))
      problems.push_back(fmt::format("version {} is below this launcher's own ({}); launchers of {} would ignore it",
                                     m.version, LAUNCHER_VERSION, LAUNCHER_VERSION));
  } else if (is_newer(DOS_FILES_VERSION, m.version)) {
    problems.push_back(fmt::format(
        "version {} is below the DOS files this launcher ships ({}); launchers that ship them would ignore it",
        m.version, DOS_FILES_VERSION));
  }
  if (replaced && !is_newer(m.version, replaced->version))
    problems.push_back(
        fmt::format("version {} is not newer than the {} it replaces; players who have that would ignore it", m.version,
                    replaced->version));
  if (!problems.empty() && !force) return std::unexpected(problems.front() + " (--force publishes it anyway)");
  return problems;
}

}  // namespace

Outcome keygen(const std::filesystem::path& private_pem, const std::filesystem::path& public_text) {
  auto made = make_key_pair(private_pem, public_text, "QOR Varnholt release key");
  if (!made) return std::unexpected(made.error());
  return Report{fmt::format("private key: {} (keep it secret and off the web host)\npublic key text: {}",
                            path_of(private_pem), path_of(public_text)),
                {}};
}

Outcome manifest(const std::string& version, const std::optional<std::string>& platform,
                 const std::filesystem::path& out, const std::vector<std::filesystem::path>& files, bool force) {
  if (!parse_version(version))
    return std::unexpected(fmt::format("\"{}\" is not a version the launcher can compare", version));
  if (files.empty()) return std::unexpected(std::string("a manifest lists at least one file"));
  if (!is_manifest_path(out))
    return std::unexpected(fmt::format("{}: a manifest's name ends in \".txt\"", path_of(out)));
  auto place = place_of(out);
  if (!place) return std::unexpected(place.error());
  if (place->is_launcher && !platform)
    return std::unexpected(fmt::format("{}: the launcher manifest names each file's platform: give --platform {}",
                                       path_of(out), UPDATE_PLATFORM));
  if (!place->is_launcher && platform)
    return std::unexpected(
        fmt::format("{}: the game-file manifest names no platform: leave out --platform", path_of(out)));
  if (platform && (platform->find_first_of(" \n") != std::string::npos || !is_valid_utf8(*platform)))
    return std::unexpected(fmt::format("\"{}\" is not a platform name", *platform));

  Manifest m{version, {}};
  for (const auto& file : files) {
    std::string name = file.filename().string();
    if (!is_valid_manifest_name(name))
      return std::unexpected(fmt::format(
          "{}: \"{}\" is not a name the launcher takes (ASCII letters, digits, \".\", \"_\", \"-\"; no leading \".\")",
          path_of(file), path_text(file.filename())));
    auto bytes = read(file);
    if (!bytes) return std::unexpected(bytes.error());
    m.entries.push_back({platform.value_or(""), name, sha256_hex(*bytes), bytes->size()});
  }
  // A signed manifest already there is what players may have installed; an unsigned one is a
  // draft being redone.
  std::optional<Manifest> replaced;
  const std::filesystem::path old_sig = out.parent_path() / signature_path(out.filename().string());
  if (std::error_code ec; std::filesystem::exists(old_sig, ec)) {
    if (auto old = read_file(out, MANIFEST_LIMIT)) {
      if (auto parsed = read_manifest(out, *old, *place)) replaced = std::move(*parsed);
    }
  }
  auto warnings = judge(*place, m, force, replaced);
  if (!warnings) return std::unexpected(fmt::format("{}: {}", path_of(out), warnings.error()));

  std::string text = manifest_text(m, place->header);
  auto check = read_manifest(out, text, *place);
  if (!check || *check != m)
    return std::unexpected(check ? fmt::format("{}: the launcher would read it differently", path_of(out))
                                 : check.error());
  if (auto written = replace_file(out, text); !written)
    return std::unexpected(fmt::format("{}: {}", path_of(out), written.error()));
  return Report{fmt::format("{}: {} {} with {} file(s)", path_of(out), place->header, version, m.entries.size()),
                std::move(*warnings)};
}

Outcome sign(const std::filesystem::path& private_pem, const std::filesystem::path& manifest_path,
             const std::optional<std::filesystem::path>& public_text, bool force) {
  if (!is_manifest_path(manifest_path))
    return std::unexpected(fmt::format("{}: a manifest's name ends in \".txt\"", path_of(manifest_path)));
  auto place = place_of(manifest_path);
  if (!place) return std::unexpected(place.error());
  auto key = launcher_key(public_text);
  if (!key) return std::unexpected(key.error());
  auto bytes = read(manifest_path);
  if (!bytes) return std::unexpected(bytes.error());
  auto parsed = read_manifest(manifest_path, *bytes, *place);
  if (!parsed) return std::unexpected(parsed.error());
  auto warnings = judge(*place, *parsed, force);
  if (!warnings) return std::unexpected(fmt::format("{}: {}", path_of(manifest_path), warnings.error()));
  auto signature = sign_bytes(private_pem, *bytes);
  if (!signature) return std::unexpected(signature.error());
  if (!verify_signature_with(key->text, key->exponent, *bytes, *signature))
    return std::unexpected(
        std::string("the signature would not verify in the launcher: the private key does not match its public key"));
  std::filesystem::path sig_path = manifest_path.parent_path() / signature_path(manifest_path.filename().string());
  if (auto written = replace_file(sig_path, *signature); !written)
    return std::unexpected(fmt::format("{}: {}", path_of(sig_path), written.error()));
  return Report{fmt::format("{}: signed", path_of(sig_path)), std::move(*warnings)};
}

Outcome verify(const std::filesystem::path& manifest_path, const std::optional<std::filesystem::path>& public_text,
               bool force) {
  if (!is_manifest_path(manifest_path))
    return std::unexpected(fmt::format("{}: a manifest's name ends in \".txt\"", path_of(manifest_path)));
  auto place = place_of(manifest_path);
  if (!place) return std::unexpected(place.error());
  auto key = launcher_key(public_text);
  if (!key) return std::unexpected(key.error());
  auto bytes = read(manifest_path);
  if (!bytes) return std::unexpected(bytes.error());
  std::filesystem::path sig_path = manifest_path.parent_path() / signature_path(manifest_path.filename().string());
  auto signature = read(sig_path);
  if (!signature) return std::unexpected(signature.error());
  if (bytes->size() > MANIFEST_LIMIT || signature->size() > SIGNATURE_LIMIT)
    return std::unexpected(fmt::format("{}: too big for the launcher", path_of(manifest_path)));
  if (!verify_signature_with(key->text, key->exponent, *bytes, *signature))
    return std::unexpected(fmt::format("{}: the signature doesn't verify - not installed", path_of(manifest_path)));
  auto parsed = read_manifest(manifest_path, *bytes, *place);
  if (!parsed) return std::unexpected(parsed.error());
  auto warnings = judge(*place, *parsed, force);
  if (!warnings) return std::unexpected(fmt::format("{}: {}", path_of(manifest_path), warnings.error()));
  for (const auto& entry : parsed->entries) {
    std::filesystem::path file = manifest_path.parent_path() / entry.name;
    auto content = read(file);
    if (!content) return std::unexpected(content.error());
    if (!matches_entry(*content, entry))
      return std::unexpected(fmt::format("{}: doesn't match the manifest", path_of(file)));
  }
  return Report{fmt::format("{}: {} {}, signature and {} file(s) verified", path_of(manifest_path), place->header,
                            parsed->version, parsed->entries.size()),
                std::move(*warnings)};
}

}  // namespace qor::release
