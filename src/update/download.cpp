#include "update/download.hpp"

#include "core/constants.hpp"
#include "platform/environment.hpp"
#include "platform/text.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace qor::embedded {
extern const unsigned char ca_bundle[];
extern const std::size_t ca_bundle_size;
}  // namespace qor::embedded

namespace qor {

namespace {

constexpr long PIECE_SIZE = 65536;
// The most room a body is given before it arrives; a larger one grows as it comes.
constexpr std::uint64_t MAX_RESERVE = 512ull * 1024 * 1024;

// libcurl's global set-up is not safe to race with itself; downloads start on worker threads.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl reads only the lower-case http_proxy for plain HTTP (a CGI program could get an
// upper-case one from a request header). The launcher is no CGI program, so the upper-case
// name counts too; it yields to the lower-case one, as the usual convention has it.
std::optional<std::string> upper_case_http_proxy(std::string_view url) {
  if (!url.starts_with("http://")) return std::nullopt;
  if (auto lower = environment_variable("http_proxy"); lower && !lower->empty()) return std::nullopt;
  auto upper = environment_variable("HTTP_PROXY");
  if (!upper || upper->empty()) return std::nullopt;
  return upper;
}

// A disk image of many megabytes is written into fresh memory once; where the system offers
// large pages for it, taking them saves a page fault for every 4 KiB of it.
void ask_for_large_pages([[maybe_unused]] char* data, [[maybe_unused]] std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t LARGE_PAGE = 2 * 1024 * 1024;
  if (size < 2 * LARGE_PAGE) return;
  auto begin = (reinterpret_cast<std::uintptr_t>(data) + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(LARGE_PAGE - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

struct Transfer {
  CURL* curl = nullptr;
  std::uint64_t limit = 0;
  DownloadProgress* progress = nullptr;
  std::string body;
  bool too_big = false;
  bool out_of_memory = false;
  bool reserved = false;
};

std::size_t on_piece(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t length = size * count;
  // The piece that crosses the limit is the last one read; it is not kept.
  if (length > t->limit - t->body.size()) {
    t->too_big = true;
    return 0;  // anything but the length ends the transfer
  }
  // Nothing may be thrown through libcurl's C frames.
  try {
    if (!t->reserved) {
      t->reserved = true;
      // Room for the whole body before its first byte: the announced length, or else the
      // caller's limit (a size a signed manifest states, or a small fixed cap). Growing by
      // doubling would copy the body at every step and leave up to twice its size allocated;
      // room beyond a shorter body is address space, as pages are only taken when written.
      std::uint64_t expected = t->limit;
      curl_off_t announced = -1;
      if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0 &&
          static_cast<std::uint64_t>(announced) <= t->limit) {
        expected = static_cast<std::uint64_t>(announced);
      }
      try {
        t->body.reserve(static_cast<std::size_t>(std::min(expected, MAX_RESERVE)));
        ask_for_large_pages(t->body.data(), t->body.capacity());
      } catch (const std::exception&) {
        // Without the room up front the body still grows as it arrives.
      }
    }
    t->body.append(data, length);
  } catch (const std::exception&) {
    t->out_of_memory = true;
    return 0;
  }
  if (t->progress) t->progress->store(t->body.size(), std::memory_order_relaxed);
  return length;
}

// libcurl asks this at least once a second once connected, whether or not bytes flow.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const StopSignal*>(user)->stop_requested() ? 1 : 0;
}

// libcurl asks this once connected, right before it sends the request: a stop given meanwhile
// means the request is never sent.
int before_request(void* user, char*, char*, int, int) {
  return static_cast<const StopSignal*>(user)->stop_requested() ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// The longest a stop waits to be seen while libcurl waits on the network.
constexpr int STOP_CHECK_MS = 200;

// Runs the transfer. One that may be stopped runs on a multi handle of its own, the stop looked at
// between waits: libcurl asks the progress callback only once a connection stands (so in 8.21),
// and a stop given while it connects to an address that never answers would otherwise wait for the
// connect limit. Returns CURLE_ABORTED_BY_CALLBACK for a stop.
CURLcode perform(CURL* curl, const StopSignal& stop) {
  if (!stop.stop_possible()) return curl_easy_perform(curl);
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  CURLcode result = CURLE_OK;
  for (bool done = false; !done;) {
    int running = 0;
    CURLMcode step = curl_multi_perform(multi.get(), &running);
    if (step != CURLM_OK) {
      result = step == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
      if (message->msg == CURLMSG_DONE) {
        result = message->data.result;
        done = true;
      }
    }
    if (done) break;
    if (stop.stop_requested()) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    curl_multi_poll(multi.get(), nullptr, 0, STOP_CHECK_MS, nullptr);
  }
  curl_multi_remove_handle(multi.get(), curl);
  return result;
}

}  // namespace

std::string http_library_versions() { return curl_version(); }

std::string update_base_url() {
  std::string base;
  if (auto value = environment_variable("QOR_UPDATE_BASE"); value && is_valid_utf8(*value)) base = *value;
  else base = fmt::format("https://{}/download/", site_host());
  if (!base.ends_with('/')) base += '/';
  return base;
}

UpdateClient make_update_client() {
  init_curl_once();
  UpdateClient client;
  client.user_agent = fmt::format("QORVarnholt/{} ({})", LAUNCHER_VERSION, UPDATE_PLATFORM);
  return client;
}

std::expected<std::string, DownloadError> download(const UpdateClient& client, std::string_view path,
                                                   std::uint64_t limit, DownloadProgress* progress, StopSignal stop) {
  auto fail = [&](std::string_view why, long http_status = 0) {
    return std::unexpected(DownloadError{fmt::format("{}: {}", path, why), http_status});
  };
  if (stop.stop_requested()) return fail("stopped");
  init_curl_once();
  std::string url = update_base_url();
  url.append(path);

  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return fail("the HTTP client could not start");
  CURL* curl = handle.get();

  Transfer transfer;
  transfer.curl = curl;
  transfer.limit = limit;
  transfer.progress = progress;
  char error[CURL_ERROR_SIZE] = {};

  curl_blob roots{};
  if (client.ca_bundle.empty()) {
    roots.data = const_cast<unsigned char*>(embedded::ca_bundle);
    roots.len = embedded::ca_bundle_size;
  } else {
    roots.data = const_cast<char*>(client.ca_bundle.data());
    roots.len = client.ca_bundle.size();
  }
  roots.flags = CURL_BLOB_NOCOPY;
  auto proxy = upper_case_http_proxy(url);

  // Every option below but a few conveniences is part of what a download is: where the libcurl
  // in use refuses one (an older library, or one built without a feature), the download is not
  // made at all rather than made without it. The first refusal is the one the player is told of.
  std::optional<std::string> refused;
  auto need = [&](CURLcode code, std::string_view option, std::string_view purpose) {
    if (code == CURLE_OK || refused) return;
    refused = fmt::format("this system's libcurl {} lacks {}, which the launcher needs {}",
                          curl_version_info(CURLVERSION_NOW)->version, option, purpose);
  };

  need(curl_easy_setopt(curl, CURLOPT_URL, url.c_str()), "CURLOPT_URL", "to name the address");
  // Without the buffer a failure is still told, by its code's general text.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  // Worker threads: no signals for time limits.
  need(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L), "CURLOPT_NOSIGNAL", "to keep time without signals");
  need(curl_easy_setopt(curl, CURLOPT_USERAGENT, client.user_agent.c_str()), "CURLOPT_USERAGENT",
       "to name itself to the server");
  need(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(client.overall_limit.count() * 1000)),
       "CURLOPT_TIMEOUT_MS", "to limit how long a download takes");
  need(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(client.connect_limit.count() * 1000)),
       "CURLOPT_CONNECTTIMEOUT_MS", "to limit how long connecting takes");
  need(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L), "CURLOPT_FOLLOWLOCATION", "to follow redirects");
  need(curl_easy_setopt(curl, CURLOPT_MAXREDIRS, client.max_redirects), "CURLOPT_MAXREDIRS", "to limit redirects");
  // Web addresses only: a redirect must not lead the launcher into FTP, files or other schemes.
  need(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"), "CURLOPT_PROTOCOLS_STR",
       "to keep downloads to web addresses");
  need(curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"), "CURLOPT_REDIR_PROTOCOLS_STR",
       "to keep redirects to web addresses");
  // Without it a server's error page would be taken for the file.
  need(curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L), "CURLOPT_FAILONERROR", "to tell a refusal from a file");
  // Only a size libcurl reads in; its default works as well.
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, PIECE_SIZE);
  need(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_piece), "CURLOPT_WRITEFUNCTION", "to receive the file");
  need(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer), "CURLOPT_WRITEDATA", "to receive the file");
  if (stop.stop_possible()) {
    need(curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress), "CURLOPT_XFERINFOFUNCTION",
         "to stop a download when asked");
    need(curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stop), "CURLOPT_XFERINFODATA", "to stop a download when asked");
    need(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L), "CURLOPT_NOPROGRESS", "to stop a download when asked");
    // The two conveniences below may be refused: the progress callback above still stops the
    // transfer within about a second, only a little later.
#if LIBCURL_VERSION_NUM >= 0x075000
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, before_request);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &stop);
#endif
#if LIBCURL_VERSION_NUM >= 0x075700
    // A name lookup cannot be cut short: without this, giving up would wait for the lookup to
    // end on its own, which takes tens of seconds when the name server is silent. libcurl lets
    // the lookup finish on a thread of its own instead.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
#endif
  }
  // Only the roots built into the launcher: no certificate file of the machine it was built on.
  constexpr std::string_view OWN_ROOTS = "to trust only its own root certificates";
  need(curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr), "CURLOPT_CAINFO", OWN_ROOTS);
  // A TLS library that reads no folder of certificates refuses the folder as not built in: there
  // is then none to clear.
  CURLcode no_folder = curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  need(no_folder == CURLE_NOT_BUILT_IN ? CURLE_OK : no_folder, "CURLOPT_CAPATH", OWN_ROOTS);
  need(curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &roots), "CURLOPT_CAINFO_BLOB", OWN_ROOTS);
  need(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L), "CURLOPT_SSL_VERIFYPEER",
       "to check the server's certificate");
  need(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L), "CURLOPT_SSL_VERIFYHOST", "to check the server's name");
  std::optional<std::string> no_proxy;
  if (proxy) {
    need(curl_easy_setopt(curl, CURLOPT_PROXY, proxy->c_str()), "CURLOPT_PROXY", "to use the proxy HTTP_PROXY names");
    // An explicit proxy still yields to the no-proxy list, in either case of its name.
    no_proxy = environment_variable("no_proxy");
    if (!no_proxy) no_proxy = environment_variable("NO_PROXY");
    if (no_proxy) {
      need(curl_easy_setopt(curl, CURLOPT_NOPROXY, no_proxy->c_str()), "CURLOPT_NOPROXY",
           "to pass by the proxy for the hosts no_proxy lists");
    }
  }
  if (refused) return fail(*refused);

  CURLcode code = perform(curl, stop);
  if (code == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()) return fail("stopped");
  if (transfer.too_big) return fail("bigger than expected");
  if (transfer.out_of_memory) return fail("out of memory");
  if (code != CURLE_OK) {
    // Only a refusal by status carries one; the code of an earlier redirect is no answer.
    long status = 0;
    if (code == CURLE_HTTP_RETURNED_ERROR) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return fail(error[0] != '\0' ? std::string_view(error) : curl_easy_strerror(code), status);
  }
  return std::move(transfer.body);
}

}  // namespace qor
