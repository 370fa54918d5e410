#include "update/download.hpp"

#include "local_server.hpp"
#include "test_keys.hpp"
#include "support/test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/constants.hpp"

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

namespace qor {
namespace {

using test::LocalServer;
using test::ScopedEnv;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The machine's own proxy settings must not leak into requests to 127.0.0.1.
struct NoProxies {
  ScopedEnv a{"http_proxy", std::nullopt}, b{"HTTP_PROXY", std::nullopt}, c{"https_proxy", std::nullopt},
      d{"HTTPS_PROXY", std::nullopt}, e{"all_proxy", std::nullopt}, f{"ALL_PROXY", std::nullopt},
      g{"no_proxy", std::nullopt}, h{"NO_PROXY", std::nullopt};
};

class DownloadTest : public ::testing::Test {
 protected:
  NoProxies no_proxies;
  LocalServer server;
  ScopedEnv base{"QOR_UPDATE_BASE", server.base()};
  UpdateClient client = make_update_client();
};

TEST_F(DownloadTest, ReturnsTheBodyAndTheProgressEndsAtItsLength) {
  std::string body(200000, 'q');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  server.put("/release/QOR.COM", body);
  DownloadProgress progress{0};
  auto got = download(client, "release/QOR.COM", body.size(), &progress);
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, body);
  EXPECT_EQ(progress.load(), body.size());
}

TEST_F(DownloadTest, AcceptsExactlyTheLimitAndRefusesOneByteMore) {
  server.put("/exact", std::string(1000, 'a'));
  server.put("/over", std::string(1001, 'a'));
  auto exact = download(client, "exact", 1000);
  ASSERT_TRUE(exact) << exact.error().text;
  EXPECT_EQ(exact->size(), 1000u);
  auto over = download(client, "over", 1000);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text, "over: bigger than expected");
}

TEST_F(DownloadTest, AnEndlessBodyStopsAtTheFirstPiecePastTheLimit) {
  std::string piece(65536, 'x');
  server.http().Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [piece](std::size_t, httplib::DataSink& sink) {
      return sink.write(piece.data(), piece.size());
    });
  });
  DownloadProgress progress{0};
  auto got = download(client, "endless", 300000, &progress);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "endless: bigger than expected");
  // What was kept never passes the limit.
  EXPECT_LE(progress.load(), 300000u);
}

// Without a Content-Length the body is given room from the limit: whatever the limit, exactly
// the bytes sent come back, and the limit still holds to the byte.
TEST_F(DownloadTest, AChunkedBodyComesBackWholeWhateverTheLimit) {
  std::string body(150001, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 13 + i / 251);
  server.http().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= body.size()) {
        sink.done();
        return true;
      }
      // Pieces of uneven sizes, as a server streaming a file would send them.
      const std::size_t length = std::min<std::size_t>(body.size() - offset, 777 + offset % 40000);
      return sink.write(body.data() + offset, length);
    });
  });
  for (std::uint64_t limit : {std::uint64_t{150001}, std::uint64_t{10'000'000}, std::uint64_t{1} << 40}) {
    DownloadProgress progress{0};
    auto got = download(client, "chunked", limit, &progress);
    ASSERT_TRUE(got) << limit << ": " << got.error().text;
    EXPECT_EQ(*got, body) << limit;
    EXPECT_EQ(progress.load(), body.size()) << limit;
  }
  auto over = download(client, "chunked", 150000);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text, "chunked: bigger than expected");
}

TEST_F(DownloadTest, StatusFailuresCarryTheCode) {
  server.put_status("/launcher.txt", 404);
  server.put_status("/broken", 500);
  auto missing = download(client, "launcher.txt", 16384);
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().text, StartsWith("launcher.txt: "));
  EXPECT_THAT(missing.error().text, HasSubstr("404"));
  auto broken = download(client, "broken", 16384);
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error().text, StartsWith("broken: "));
  EXPECT_THAT(broken.error().text, HasSubstr("500"));
  EXPECT_EQ(missing.error().http_status, 404);
  EXPECT_EQ(broken.error().http_status, 500);
}

TEST_F(DownloadTest, FailuresOtherThanARefusalCarryNoStatus) {
  // The server said 200 and then the body broke off: that is no answer of "not there".
  server.http().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(2000, "application/octet-stream",
                             [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset > 0) return false;
                               std::string half(1000, 'h');
                               return sink.write(half.data(), half.size());
                             });
  });
  auto cut = download(client, "cut", 5000);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().http_status, 0);
  server.put("/over", std::string(1001, 'a'));
  auto over = download(client, "over", 1000);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().http_status, 0);
  ScopedEnv refused("QOR_UPDATE_BASE", "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/");
  auto nobody = download(client, "launcher.txt", 100);
  ASSERT_FALSE(nobody);
  EXPECT_EQ(nobody.error().http_status, 0);
}

TEST_F(DownloadTest, FollowsTenRedirectsButNotEleven) {
  server.http().Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    int left = std::stoi(req.matches[1]);
    if (left == 0) res.set_content("arrived", "text/plain");
    else res.set_redirect("/hop/" + std::to_string(left - 1));
  });
  auto ten = download(client, "hop/10", 100);
  ASSERT_TRUE(ten) << ten.error().text;
  EXPECT_EQ(*ten, "arrived");
  auto eleven = download(client, "hop/11", 100);
  ASSERT_FALSE(eleven);
  EXPECT_THAT(eleven.error().text, StartsWith("hop/11: "));
}

TEST_F(DownloadTest, ARedirectToAnotherSchemeIsNotFollowed) {
  server.http().Get("/elsewhere",
                    [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });
  auto got = download(client, "elsewhere", 100000);
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().text, StartsWith("elsewhere: "));
}

TEST_F(DownloadTest, SendsTheLaunchersUserAgent) {
  server.put("/launcher.txt", "x");
  ASSERT_TRUE(download(client, "launcher.txt", 10));
  EXPECT_EQ(server.last_user_agent(), "QORVarnholt/0.2.2 (macos)");
}

TEST_F(DownloadTest, AStalledServerIsEndedByTheOverallLimit) {
  server.http().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    server.wait_for_stop();
    res.set_content("late", "text/plain");
  });
  client.overall_limit = std::chrono::seconds(1);
  auto start = std::chrono::steady_clock::now();
  auto got = download(client, "stall", 100);
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().text, StartsWith("stall: "));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST_F(DownloadTest, ASlowDripOfBytesIsEndedByTheOverallLimit) {
  server.http().Get("/drip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return sink.write("d", 1);
    });
  });
  client.overall_limit = std::chrono::seconds(1);
  DownloadProgress progress{0};
  auto got = download(client, "drip", 1000000, &progress);
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().text, StartsWith("drip: "));
  EXPECT_GT(progress.load(), 0u) << "some bytes had arrived before the limit ended it";
}

TEST_F(DownloadTest, ABodyCutOffMidwayFails) {
  server.http().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100000, "application/octet-stream",
                             [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset > 0) return false;  // the connection drops after the first half
                               std::string half(50000, 'h');
                               return sink.write(half.data(), half.size());
                             });
  });
  auto got = download(client, "cut", 200000);
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().text, StartsWith("cut: "));
}

TEST(Download, ARefusedConnectionFails) {
  NoProxies no_proxies;
  ScopedEnv base("QOR_UPDATE_BASE", "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/");
  auto got = download(make_update_client(), "launcher.txt", 16384);
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().text, StartsWith("launcher.txt: "));
}

TEST(UpdateClient, TheLaunchersClientHasTheLaunchersLimits) {
  UpdateClient client = make_update_client();
  EXPECT_EQ(client.overall_limit, std::chrono::seconds(600));
  EXPECT_EQ(client.connect_limit, std::chrono::seconds(10));
  EXPECT_EQ(client.max_redirects, 10);
  EXPECT_EQ(client.user_agent, "QORVarnholt/0.2.2 (macos)");
  EXPECT_TRUE(client.ca_bundle.empty()) << "the roots built into the launcher";
}

// The connect limit is its own: a server that never answers the connection is given up on
// after it, long before the overall limit.
TEST(UpdateClient, AConnectionNeverAnsweredEndsAtTheConnectLimit) {
  NoProxies no_proxies;
  test::UnansweredPort unanswered;
  ScopedEnv base("QOR_UPDATE_BASE", "http://127.0.0.1:" + std::to_string(unanswered.port()) + "/");
  UpdateClient client = make_update_client();
  client.connect_limit = std::chrono::seconds(1);
  client.overall_limit = std::chrono::seconds(120);
  auto start = std::chrono::steady_clock::now();
  auto got = download(client, "launcher.txt", 100);
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().text, StartsWith("launcher.txt: "));
  EXPECT_THAT(got.error().text, HasSubstr("onnect")) << "ended while connecting";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// A stop gives the transfer up wherever it is: waiting for a connection or for the body.
TEST(Download, AStopGivesTheTransferUp) {
  NoProxies no_proxies;
  LocalServer stalled;
  stalled.http().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    stalled.wait_for_stop();
    res.set_content("late", "text/plain");
  });
  test::UnansweredPort unanswered;
  struct Case {
    const char* what;
    std::string url;
  };
  const Case cases[] = {
      {"the server never answers", stalled.base() + "stall"},
      {"the connection is never answered", "http://127.0.0.1:" + std::to_string(unanswered.port()) + "/stall"},
  };
  for (const auto& c : cases) {
    std::string base = c.url.substr(0, c.url.size() - 5);
    ScopedEnv env("QOR_UPDATE_BASE", base);
    UpdateClient client = make_update_client();
    client.overall_limit = std::chrono::seconds(120);
    client.connect_limit = std::chrono::seconds(120);
    StopSignal stop = StopSignal::make();
    std::thread closer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      stop.request_stop();
    });
    auto got = download(client, "stall", 100, nullptr, stop);
    closer.join();
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().text, "stall: stopped") << c.what;
    EXPECT_EQ(got.error().http_status, 0) << c.what;
  }
}

TEST(UpdateBase, DefaultsToTheSiteAndIsReadAfreshEachTime) {
  {
    ScopedEnv unset("QOR_UPDATE_BASE", std::nullopt);
    EXPECT_EQ(update_base_url(), "https://" + site_host() + "/download/");
  }
  {
    ScopedEnv with_slash("QOR_UPDATE_BASE", "http://127.0.0.1:1/up/");
    EXPECT_EQ(update_base_url(), "http://127.0.0.1:1/up/");
  }
  {
    ScopedEnv without_slash("QOR_UPDATE_BASE", "http://127.0.0.1:1/up");
    EXPECT_EQ(update_base_url(), "http://127.0.0.1:1/up/");
  }
  {
    ScopedEnv empty("QOR_UPDATE_BASE", "");
    EXPECT_EQ(update_base_url(), "/");
  }
  {
    ScopedEnv not_text("QOR_UPDATE_BASE", "http://\xff/");
    EXPECT_EQ(update_base_url(), "https://" + site_host() + "/download/");
  }
}

TEST(UpdateBase, WithAndWithoutItsSlashTheSameFileIsFetched) {
  NoProxies no_proxies;
  LocalServer server;
  server.put("/up/release/manifest.txt", "same");
  std::string base = server.base() + "up";
  for (std::string value : {base, base + "/"}) {
    ScopedEnv env("QOR_UPDATE_BASE", value);
    auto got = download(make_update_client(), "release/manifest.txt", 100);
    ASSERT_TRUE(got) << value << ": " << got.error().text;
    EXPECT_EQ(*got, "same");
  }
  EXPECT_EQ(server.hits("/up/release/manifest.txt"), 2);
}

TEST(UpdateBase, AnEmptyBaseFailsAsARequest) {
  NoProxies no_proxies;
  ScopedEnv empty("QOR_UPDATE_BASE", "");
  auto got = download(make_update_client(), "launcher.txt", 100);
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().text, StartsWith("launcher.txt: "));
}

// A plain HTTP proxy: answers every request itself and notes the request line's target.
struct Proxy {
  LocalServer server;
  std::mutex mutex;
  std::vector<std::string> targets;
  Proxy() {
    server.http().set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex);
        targets.push_back(req.target);
      }
      res.set_content("via proxy", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    });
  }
  std::string url() { return "http://127.0.0.1:" + std::to_string(server.port()); }
};

TEST(Proxies, TheUpperCaseHttpProxyIsHonoured) {
  NoProxies no_proxies;
  Proxy proxy;
  LocalServer origin;
  origin.put("/launcher.txt", "direct");
  ScopedEnv base("QOR_UPDATE_BASE", origin.base());
  ScopedEnv http_proxy("HTTP_PROXY", proxy.url());
  auto got = download(make_update_client(), "launcher.txt", 100);
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, "via proxy");
  ASSERT_EQ(proxy.targets.size(), 1u);
  EXPECT_EQ(proxy.targets[0], origin.base() + "launcher.txt");
}

TEST(Proxies, TheLowerCaseHttpProxyIsHonoured) {
  NoProxies no_proxies;
  Proxy proxy;
  LocalServer origin;
  ScopedEnv base("QOR_UPDATE_BASE", origin.base());
  ScopedEnv http_proxy("http_proxy", proxy.url());
  auto got = download(make_update_client(), "launcher.txt", 100);
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, "via proxy");
}

TEST(Proxies, NoProxyInEitherCaseBypassesTheUpperCaseProxy) {
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    NoProxies no_proxies;
    Proxy proxy;
    LocalServer origin;
    origin.put("/launcher.txt", "direct");
    ScopedEnv base("QOR_UPDATE_BASE", origin.base());
    ScopedEnv http_proxy("HTTP_PROXY", proxy.url());
    ScopedEnv no_proxy(name, "127.0.0.1");
    auto got = download(make_update_client(), "launcher.txt", 100);
    ASSERT_TRUE(got) << name << ": " << got.error().text;
    EXPECT_EQ(*got, "direct") << name;
    EXPECT_TRUE(proxy.targets.empty()) << name;
  }
}

TEST(Proxies, AllProxyInEitherCaseIsHonoured) {
  for (const char* name : {"ALL_PROXY", "all_proxy"}) {
    NoProxies no_proxies;
    Proxy proxy;
    LocalServer origin;
    ScopedEnv base("QOR_UPDATE_BASE", origin.base());
    ScopedEnv all_proxy(name, proxy.url());
    auto got = download(make_update_client(), "launcher.txt", 100);
    ASSERT_TRUE(got) << name << ": " << got.error().text;
    EXPECT_EQ(*got, "via proxy") << name;
  }
}

// HTTPS against a certificate from a CA made for this test only.
class HttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto path = [&](const char* name) { return (dir / name).string(); };
    std::ofstream(dir / "ext.cnf") << "subjectAltName=IP:127.0.0.1\n";
    ASSERT_TRUE(test::run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("ca.key"),
                           "-out", path("ca.pem"), "-days", "2", "-subj", "/CN=QOR test CA"}));
    ASSERT_TRUE(test::run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", path("server.key"), "-out",
                           path("server.csr"), "-subj", "/CN=127.0.0.1"}));
    ASSERT_TRUE(test::run({"openssl", "x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey",
                           path("ca.key"), "-CAcreateserial", "-out", path("server.pem"), "-days", "2", "-extfile",
                           path("ext.cnf")}));
    server = std::make_unique<LocalServer>(path("server.pem"), path("server.key"));
    server->put("/launcher.txt", "secret");
  }
  NoProxies no_proxies;
  test::TempDir dir;
  std::unique_ptr<LocalServer> server;
};

TEST_F(HttpsTest, ACertificateFromAnUntrustedCaFails) {
  ScopedEnv base("QOR_UPDATE_BASE", server->base());
  auto got = download(make_update_client(), "launcher.txt", 100);
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().text, StartsWith("launcher.txt: "));
  EXPECT_EQ(server->hits("/launcher.txt"), 0);
}

TEST_F(HttpsTest, TheSameServerWorksOnceItsCaIsTheTrustedSet) {
  ScopedEnv base("QOR_UPDATE_BASE", server->base());
  UpdateClient client = make_update_client();
  client.ca_bundle = test::slurp(dir / "ca.pem");
  auto got = download(client, "launcher.txt", 100);
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, "secret");
}

}  // namespace
}  // namespace qor
