#include "update/fetch_manifest.hpp"

#include "platform/text.hpp"
#include "update/signature.hpp"

#include <fmt/format.h>

namespace qor {

std::string signature_path(std::string_view manifest_path) {
  std::string path(manifest_path);
  if (path.ends_with(".txt")) path.resize(path.size() - 4);
  return path + ".sig";
}

ManifestFetch fetch_manifest(const UpdateClient& client, std::string_view path, std::string_view header,
                             StopSignal stop) {
  using Failed = ManifestFetch::Failed;
  auto manifest = download(client, path, MANIFEST_LIMIT, nullptr, stop);
  if (!manifest) {
    // Not published means the server said so; any other failure is worth a line in the log.
    if (manifest.error().http_status == 404) return {ManifestFetch::NotPublished{}};
    return {Failed{std::move(manifest.error().text)}};
  }
  auto signature = download(client, signature_path(path), SIGNATURE_LIMIT, nullptr, stop);
  if (!signature) return {Failed{std::move(signature.error().text)}};
  if (!verify_signature(*manifest, *signature))
    return {Failed{fmt::format("{}: the signature doesn't verify - not installed", path)}};
  if (!is_valid_utf8(*manifest)) return {Failed{fmt::format("{}: not text", path)}};
  auto parsed = parse_manifest(*manifest, header);
  if (!parsed) return {Failed{fmt::format("{}: not a manifest", path)}};
  return {ManifestFetch::Found{std::move(*parsed)}};
}

}  // namespace qor
