// Every byte the launcher fetches from the update source comes through here.
#pragma once
#include "core/update_types.hpp"
#include "platform/stop_signal.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qor {

// One task's HTTP client settings. The limits are fields so tests can shorten them.
struct UpdateClient {
  std::string user_agent;
  std::chrono::seconds overall_limit{600};
  std::chrono::seconds connect_limit{10};
  long max_redirects = 10;
  // PEM root certificates to trust for HTTPS; empty means the set built into the launcher.
  std::string ca_bundle;
};

// Why a download failed. The text is what the player or "update.log" sees ("{path}: {error}");
// the status is the server's answer when it refused the request with one (404 and the like),
// 0 for every other failure, so "not there" is told apart from a failure that merely mentions
// the same digits (a port, a host name, a byte count).
struct DownloadError {
  std::string text;
  long http_status = 0;
};

// "https://{site_host}/download/", or QOR_UPDATE_BASE (read afresh each call) with a "/" added.
std::string update_base_url();

UpdateClient make_update_client();

// The HTTP library in use and what it was built with, as it names them ("libcurl/8.21.0
// OpenSSL/3.5.7 zlib/1.3.1"): a support question's first answer, and what a release is checked by.
std::string http_library_versions();

// Fetches base + path into memory. Fails with "{path}: {error}", or "{path}: bigger than
// expected" once more than `limit` bytes arrive. `progress`, when given, follows the byte total.
// A stop given through `stop` gives the transfer up within about a second, at any stage of it
// (the name lookup and connecting included), with "{path}: stopped"; given before the call, no
// request is made at all.
std::expected<std::string, DownloadError> download(const UpdateClient& client, std::string_view path,
                                                   std::uint64_t limit, DownloadProgress* progress = nullptr,
                                                   StopSignal stop = {});

}  // namespace qor
