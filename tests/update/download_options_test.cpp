// A libcurl that refuses an option (older than the option, or built without a feature) must not
// make a download without it: the root certificates, the certificate checks, the protocol limit
// and every option that makes a download what it is fail the download before any request is
// sent, naming the option and the library's version. Only conveniences may go missing.
//
// The refusal is real libcurl behaviour brought about from outside: a preloaded library answers
// curl_easy_setopt for the named options as such a libcurl does, in a program that makes one
// download against the local server.
#include "local_server.hpp"
#include "platform/spawn.hpp"
#include "support/test_support.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace qor {
namespace {

using ::testing::StartsWith;

const std::string PATH = "release/QOR.COM";
const std::string BODY(5000, 'q');

struct Case {
  std::string name;      // the option as the player's text names it
  std::string refused;   // QOR_CURL_REFUSE: "{option}" or "{option}={answer}"
  bool proxy = false;    // the download goes through HTTP_PROXY (and NO_PROXY is set)
};

class DownloadOptionsTest : public ::testing::Test {
 protected:
  test::TempDir dir;

  // Runs one download from `server` with the options refused; what the program printed.
  std::string download_refusing(const Case& c, test::LocalServer& server) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string_view text(*entry);
      if (text.starts_with("LD_PRELOAD=") || text.starts_with("QOR_") || text.find("_proxy=") != text.npos ||
          text.find("_PROXY=") != text.npos) {
        continue;
      }
      env.emplace_back(text);
    }
    env.push_back(std::string("LD_PRELOAD=") + QOR_CURL_OPTION_SHIM);
    env.push_back("QOR_CURL_REFUSE=" + c.refused);
    env.push_back("QOR_UPDATE_BASE=" + server.base());
    if (c.proxy) {
      env.push_back("HTTP_PROXY=" + server.base());
      env.push_back("NO_PROXY=proxy-free.invalid");
    }
    const auto out = dir / "out.txt";
    int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    SpawnRequest request;
    request.program = QOR_DOWNLOAD_PROBE;
    request.args = {PATH};
    request.out = StreamTarget::descriptor(out_fd);
    request.environment = env;
    auto end = run_and_wait(request);
    ::close(out_fd);
    if (!end) return "could not start: " + end.error();
    if (!end->exited_cleanly()) return fmt::format("ended with status {}: {}", end->wait_status, test::slurp(out));
    return test::slurp(out);
  }
};

std::string option(CURLoption number) { return std::to_string(static_cast<int>(number)); }

TEST_F(DownloadOptionsTest, ARequiredOptionRefusedFailsTheDownloadBeforeAnyRequest) {
  const std::string version = curl_version_info(CURLVERSION_NOW)->version;
  const std::vector<Case> cases = {
      {"CURLOPT_CAINFO_BLOB", option(CURLOPT_CAINFO_BLOB)},
      // A libcurl whose TLS library takes no file of roots at all answers "not built in".
      {"CURLOPT_CAINFO_BLOB", fmt::format("{}={}", option(CURLOPT_CAINFO_BLOB), static_cast<int>(CURLE_NOT_BUILT_IN))},
      {"CURLOPT_CAINFO", option(CURLOPT_CAINFO)},
      {"CURLOPT_CAPATH", option(CURLOPT_CAPATH)},
      {"CURLOPT_SSL_VERIFYPEER", option(CURLOPT_SSL_VERIFYPEER)},
      {"CURLOPT_SSL_VERIFYHOST", option(CURLOPT_SSL_VERIFYHOST)},
      {"CURLOPT_PROTOCOLS_STR", option(CURLOPT_PROTOCOLS_STR)},
      {"CURLOPT_REDIR_PROTOCOLS_STR", option(CURLOPT_REDIR_PROTOCOLS_STR)},
      {"CURLOPT_URL", option(CURLOPT_URL)},
      {"CURLOPT_NOSIGNAL", option(CURLOPT_NOSIGNAL)},
      {"CURLOPT_USERAGENT", option(CURLOPT_USERAGENT)},
      {"CURLOPT_TIMEOUT_MS", option(CURLOPT_TIMEOUT_MS)},
      {"CURLOPT_CONNECTTIMEOUT_MS", option(CURLOPT_CONNECTTIMEOUT_MS)},
      {"CURLOPT_FOLLOWLOCATION", option(CURLOPT_FOLLOWLOCATION)},
      {"CURLOPT_MAXREDIRS", option(CURLOPT_MAXREDIRS)},
      {"CURLOPT_FAILONERROR", option(CURLOPT_FAILONERROR)},
      {"CURLOPT_WRITEFUNCTION", option(CURLOPT_WRITEFUNCTION)},
      {"CURLOPT_WRITEDATA", option(CURLOPT_WRITEDATA)},
      {"CURLOPT_XFERINFOFUNCTION", option(CURLOPT_XFERINFOFUNCTION)},
      {"CURLOPT_XFERINFODATA", option(CURLOPT_XFERINFODATA)},
      {"CURLOPT_NOPROGRESS", option(CURLOPT_NOPROGRESS)},
      {"CURLOPT_PROXY", option(CURLOPT_PROXY), true},
      {"CURLOPT_NOPROXY", option(CURLOPT_NOPROXY), true},
      // Of several refused, the first set is named.
      {"CURLOPT_PROTOCOLS_STR", option(CURLOPT_CAINFO_BLOB) + "," + option(CURLOPT_PROTOCOLS_STR)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    test::LocalServer server;
    server.put("/" + PATH, BODY);
    std::string got = download_refusing(c, server);
    EXPECT_THAT(got, StartsWith(fmt::format("failed {}: this system's libcurl {} lacks {}, which the launcher needs ",
                                            PATH, version, c.name)));
    // Nothing at all reached the server (through the proxy, the path would be a whole address).
    EXPECT_FALSE(server.wait_for_request(std::chrono::milliseconds(0)));
  }
}

TEST_F(DownloadOptionsTest, AConvenienceRefusedLeavesTheDownloadWhole) {
  const std::vector<Case> cases = {
      {"CURLOPT_BUFFERSIZE", option(CURLOPT_BUFFERSIZE)},
      {"CURLOPT_ERRORBUFFER", option(CURLOPT_ERRORBUFFER)},
      {"CURLOPT_PREREQFUNCTION", option(CURLOPT_PREREQFUNCTION) + "," + option(CURLOPT_PREREQDATA)},
      {"CURLOPT_QUICK_EXIT", option(CURLOPT_QUICK_EXIT)},
      // A TLS library that reads no folder of roots has none to clear.
      {"CURLOPT_CAPATH", fmt::format("{}={}", option(CURLOPT_CAPATH), static_cast<int>(CURLE_NOT_BUILT_IN))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LocalServer server;
    server.put("/" + PATH, BODY);
    EXPECT_EQ(download_refusing(c, server), fmt::format("ok {}\n", BODY.size()));
    EXPECT_EQ(server.hits("/" + PATH), 1);
  }
}

}  // namespace
}  // namespace qor
