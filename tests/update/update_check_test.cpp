/*
 * Tests the update path from a signed manifest on a loopback HTTP server to files in a game
 * folder. Publisher serves the manifests and points QOR_UPDATE_BASE at itself, so it must exist
 * before a check starts. The check leaves one result in a channel; receive_update_check logs its
 * errors and hands on the updates, and apply_game_update installs a pending one when the emulator
 * is idle and the pristine copy is complete. The base address is an environment variable, state
 * shared by the whole process, so these tests can't overlap in one process.
 */
#include "update/update_check.hpp"

#include "core/settings.hpp"
#include "game/known_files.hpp"
#include "local_server.hpp"
#include "test_keys.hpp"
#include "support/child.hpp"
#include "support/test_support.hpp"
#include "update/digest.hpp"
#include "update/download.hpp"
#include "update/fetch_manifest.hpp"
#include "update/game_update.hpp"
#include "update/manifest.hpp"
#include "update/update_log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace qor {
namespace {

namespace fs = std::filesystem;
using test::LocalServer;
using test::ScopedEnv;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string QOR_COM = "new lobby program \x01\x02\x03";
// The bytes \xff\xfe are not valid UTF-8, so a game file that was treated as text on its way would
// not compare equal at the end.
const std::string HALL_DAX = "new hall \xff\xfe";

// The publishing side: signed manifests and their files on a local server.
class Publisher {
 public:
  // Declared before `base`, whose initialiser asks it for its address. Members go in reverse
  // order, so the variable is given up before the server it names.
  LocalServer server;
  // With a proxy set in the environment, requests for the loopback server could go to the proxy
  // instead.
  ScopedEnv unset_proxies[4] = {{"http_proxy", std::nullopt},
                                {"HTTP_PROXY", std::nullopt},
                                {"all_proxy", std::nullopt},
                                {"ALL_PROXY", std::nullopt}};
  ScopedEnv base{"QOR_UPDATE_BASE", server.base()};

  // Signs exactly the bytes it serves. The signature sits beside the manifest with another ending:
  // "release/manifest.txt" goes with "release/manifest.sig". Tests that need a bad pair call
  // server.put themselves.
  void publish(const std::string& path, const std::string& text) {
    server.put("/" + path, text);
    server.put("/" + signature_path(path), test::sign(test::trusted_key_pem(), text));
  }
  // Serves the manifest alone, not the files it lists: the check offers a launcher without
  // downloading it.
  void launcher(const std::string& version, const std::vector<ManifestEntry>& entries) {
    publish("launcher.txt", manifest_text({version, entries}, LAUNCHER_MANIFEST_HEADER));
  }
  // Publishes the files and a game-file manifest listing them.
  void game(const std::string& version, const std::vector<std::pair<std::string, std::string>>& files) {
    // Digest and size come from the bytes served, so this manifest always agrees with its files.
    // Tests of a mismatch build their own Manifest. The first field, the platform in launcher
    // entries, is empty for game files.
    Manifest manifest{version, {}};
    for (const auto& [name, bytes] : files) {
      manifest.entries.push_back({"", name, sha256_hex(bytes), bytes.size()});
      server.put("/release/" + name, bytes);
    }
    publish("release/manifest.txt", manifest_text(manifest, GAME_MANIFEST_HEADER));
  }
};

// Runs the check on the calling thread, so the result is already in the channel when
// run_update_check returns and try_receive needn't wait. If none came, the test fails and the
// caller goes on with an empty result.
UpdateCheckResult check(const std::string& dos_version) {
  auto [sender, receiver] = make_channel<UpdateCheckResult>();
  run_update_check(dos_version, std::move(sender));
  auto result = receiver.try_receive();
  EXPECT_TRUE(result.has_value());
  EXPECT_FALSE(receiver.try_receive().has_value()) << "exactly one message";
  return result.value_or(UpdateCheckResult{});
}

// A data folder with a complete pristine copy and a game folder, and the settings and waiting game
// update a launcher keeps.
class GameUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = default_settings();
    // One byte per file is enough: the assertion below shows that pristine_copy_is_complete
    // accepts it. A failed ASSERT in SetUp also keeps the test body from running.
    for (const auto& row : known_game_files()) test::write(original_folder(dir.path()) / std::string(row.name), "o");
    fs::create_directories(game_folder(dir.path()));
    ASSERT_TRUE(pristine_copy_is_complete(dir.path()));
  }
  fs::path game_file(const std::string& name) const { return game_folder(dir.path()) / name; }
  // A settings file that doesn't parse gives a default Settings, which then fails the caller's
  // comparison.
  Settings saved() const { return parse_settings(test::slurp(dir / "settings.json")).value_or(Settings{}); }
  // One frame's step, as the frame loop takes it.
  std::optional<Outcome> apply() { return apply_game_update(dir.path(), settings, pending, emulator_running); }
  test::TempDir dir;
  Settings settings;
  // Passed to every apply(), which empties it once the update was tried, whether that worked or
  // not, and leaves it filled while the update has to wait.
  std::optional<GameUpdate> pending;
  bool emulator_running = false;
};

// ---- The check itself ------------------------------------------------------------------------

TEST(UpdateCheck, NothingPublishedMeansNoErrorsAndNoUpdates) {
  Publisher publisher;
  auto result = check("1.5.0-0fd5254");
  EXPECT_TRUE(result.errors.empty());
  EXPECT_FALSE(result.launcher_update);
  EXPECT_FALSE(result.game_update);
  EXPECT_EQ(publisher.server.hits("/launcher.txt"), 1);
  EXPECT_EQ(publisher.server.hits("/release/manifest.txt"), 1);
  // After a 404 for the manifest its signature isn't asked for.
  EXPECT_EQ(publisher.server.hits("/launcher.sig"), 0);

  test::TempDir dir;
  // A result without errors must not even create the log.
  receive_update_check(dir.path(), result);
  EXPECT_FALSE(fs::exists(dir / "update.log"));
}

TEST(UpdateCheck, ANewerLauncherForMacosIsOffered) {
  Publisher publisher;
  // The digests only need the right length, 64 hex digits, as no launcher file is downloaded to
  // compare with them.
  ManifestEntry linux_entry{"linux", "qor.tar", std::string(64, 'a'), 10};
  ManifestEntry mac_entry{"macos", "qor-varnholt_0.3.dmg", std::string(64, 'b'), 20};
  // With two entries for macos the first in the manifest is the one offered.
  ManifestEntry second_mac{"macos", "other.dmg", std::string(64, 'c'), 30};
  publisher.launcher("0.3.0", {linux_entry, mac_entry, second_mac});
  auto result = check("");
  EXPECT_TRUE(result.errors.empty());
  ASSERT_TRUE(result.launcher_update);
  EXPECT_EQ(result.launcher_update->version, "0.3.0");
  EXPECT_EQ(result.launcher_update->entry, mac_entry);
  EXPECT_EQ(publisher.server.hits("/qor-varnholt_0.3.dmg"), 0);
}

TEST(UpdateCheck, ANewerLauncherWithoutAMacosEntryIsLogged) {
  Publisher publisher;
  publisher.launcher("0.3.0", {{"linux", "qor.tar", std::string(64, 'a'), 10}});
  auto result = check("");
  // A newer version with no file for this platform is an error to log, not a silent "no update".
  EXPECT_THAT(result.errors, ElementsAre("launcher 0.3.0 has nothing for macos"));
  EXPECT_FALSE(result.launcher_update);
}

TEST(UpdateCheck, TheSameOrAnOlderLauncherIsNotOffered) {
  // Each of these must rank no higher than the running launcher. A tag after the hyphen adds
  // nothing, so "0.2.2-rebuild" counts as 0.2.2, and "0.2" with its missing third number is not
  // newer either.
  for (const char* version : {"0.2.2", "0.2.2-rebuild", "0.2.1", "0.2"}) {
    Publisher publisher;
    publisher.launcher(version, {{"macos", "a.dmg", std::string(64, 'a'), 1}});
    auto result = check("");
    EXPECT_TRUE(result.errors.empty()) << version;
    EXPECT_FALSE(result.launcher_update) << version;
  }
}

TEST(UpdateCheck, ANewerGameReleaseIsDownloadedAndVerified) {
  Publisher publisher;
  publisher.game("1.6.0", {{"QOR.COM", QOR_COM}, {"HALL.DAX", HALL_DAX}});
  auto result = check("1.5.0-0fd5254");
  EXPECT_TRUE(result.errors.empty());
  ASSERT_TRUE(result.game_update);
  EXPECT_EQ(result.game_update->version, "1.6.0");
  // The downloaded bytes are held in the result, in the manifest's order; nothing has been written
  // to a game folder yet.
  EXPECT_THAT(result.game_update->files, ElementsAre(std::pair<std::string, std::string>{"QOR.COM", QOR_COM},
                                                     std::pair<std::string, std::string>{"HALL.DAX", HALL_DAX}));
}

TEST(UpdateCheck, TheSameGameVersionDownloadsNothing) {
  Publisher publisher;
  // Only the part before the hyphen is compared: "1.5.0-other" and "1.5.0-0fd5254" are both 1.5.0,
  // so the differing tags don't cause a download.
  publisher.game("1.5.0-other", {{"QOR.COM", QOR_COM}});
  auto result = check("1.5.0-0fd5254");
  EXPECT_TRUE(result.errors.empty());
  EXPECT_FALSE(result.game_update);
  EXPECT_EQ(publisher.server.hits("/release/QOR.COM"), 0);
}

TEST(UpdateCheck, AnEmptyDosVersionTakesAnyRelease) {
  Publisher publisher;
  publisher.game("0.1", {{"QOR.COM", QOR_COM}});
  // An empty version stands below every release, even 0.1.
  auto result = check("");
  ASSERT_TRUE(result.game_update);
  EXPECT_EQ(result.game_update->version, "0.1");
}

TEST(UpdateCheck, AWrongDigestOnTheSecondFileDropsTheWholeUpdate) {
  Publisher publisher;
  // The size given for HALL.DAX is right and only its digest is wrong, so the digest comparison
  // alone must refuse it. QOR.COM is good, yet it is dropped too: a release is taken whole or not
  // at all.
  Manifest manifest{"1.6.0",
                    {{"", "QOR.COM", sha256_hex(QOR_COM), QOR_COM.size()},
                     {"", "HALL.DAX", sha256_hex("something else"), HALL_DAX.size()}}};
  publisher.server.put("/release/QOR.COM", QOR_COM);
  publisher.server.put("/release/HALL.DAX", HALL_DAX);
  publisher.publish("release/manifest.txt", manifest_text(manifest, GAME_MANIFEST_HEADER));
  auto result = check("1.5.0");
  EXPECT_THAT(result.errors, ElementsAre("release/HALL.DAX: doesn't match the manifest"));
  EXPECT_FALSE(result.game_update);
}

TEST(UpdateCheck, FilesLongerOrShorterThanStatedAreRefused) {
  Publisher publisher;
  // Both entries state 3 bytes. "abcd" goes over that limit and is reported as too big, while "ab"
  // stays under it and is found out only by the comparison with the manifest.
  Manifest manifest{"1.6.0", {{"", "LONG.COM", sha256_hex("abc"), 3}, {"", "SHORT.COM", sha256_hex("abc"), 3}}};
  publisher.server.put("/release/LONG.COM", "abcd");
  publisher.server.put("/release/SHORT.COM", "ab");
  publisher.publish("release/manifest.txt", manifest_text(manifest, GAME_MANIFEST_HEADER));
  auto result = check("1.5.0");
  // Two errors show that the check goes on to the next file after one has failed, so the log names
  // each bad file.
  EXPECT_THAT(result.errors,
              ElementsAre("release/LONG.COM: bigger than expected", "release/SHORT.COM: doesn't match the manifest"));
  EXPECT_FALSE(result.game_update);
}

TEST(UpdateCheck, AMissingGameFileIsLoggedAndNothingIsKept) {
  Publisher publisher;
  // A 404 means "nothing published" for a manifest only. For a file that a signed manifest lists,
  // it is an error.
  publisher.server.put_status("/release/QOR.COM", 404);
  Manifest manifest{"1.6.0", {{"", "QOR.COM", sha256_hex(QOR_COM), QOR_COM.size()}}};
  publisher.publish("release/manifest.txt", manifest_text(manifest, GAME_MANIFEST_HEADER));
  auto result = check("1.5.0");
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_THAT(result.errors[0], ::testing::StartsWith("release/QOR.COM: "));
  EXPECT_THAT(result.errors[0], HasSubstr("404"));
  EXPECT_FALSE(result.game_update);
}

TEST(UpdateCheck, BothManifestsAreCheckedWhateverTheFirstGave) {
  Publisher publisher;
  // A server error on the launcher's manifest must not keep the game's manifest from being fetched
  // and its update from being found.
  publisher.server.put_status("/launcher.txt", 500);
  publisher.game("1.6.0", {{"QOR.COM", QOR_COM}});
  auto result = check("1.5.0");
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_THAT(result.errors[0], ::testing::StartsWith("launcher.txt: "));
  EXPECT_THAT(result.errors[0], HasSubstr("500"));
  EXPECT_TRUE(result.game_update);
}

TEST(UpdateCheck, RunsOnAWorkerThreadAndSendsOneResult) {
  Publisher publisher;
  publisher.game("1.6.0", {{"QOR.COM", QOR_COM}});
  auto [sender, receiver] = make_channel<UpdateCheckResult>();
  // The lambda is mutable because the captured sender is moved out of it. The join comes before
  // try_receive, which would otherwise look before the worker has sent.
  std::thread worker([s = std::move(sender)]() mutable { run_update_check(std::string("1.5.0"), std::move(s)); });
  worker.join();
  auto result = receiver.try_receive();
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->game_update);
}

// An HTTP server of the test's own, one connection at a time, that notes every connection
// opened to it and the path asked for on it: a download given up between connecting and asking
// still shows, as a connection without a path. The held path is answered once `release` is given.
class CountingServer {
 public:
  CountingServer(std::map<std::string, std::string> bodies, std::string held, StopSignal release)
      : bodies_(std::move(bodies)), held_(std::move(held)), release_(std::move(release)) {
    // The socket listens before the thread starts, so a client that connects early waits in the
    // queue instead of being refused. The thread starts in the body, when all the members it uses
    // are initialised.
    port_ = test::listen_on_loopback(listener_, 16);
    thread_ = std::thread([this] { serve(); });
  }
  ~CountingServer() { finish(); }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  bool held_arrived() const { return held_arrived_; }
  // Ends the server once every connection already made is taken; what each one asked for.
  std::vector<std::string> finish() {
    // Makes finish() repeatable: a test calls it for the list and the destructor calls it again,
    // when there is no thread left to join or socket to close.
    if (thread_.joinable()) {
      // Must be set before the join, as serve() loops until it sees it.
      done_ = true;
      thread_.join();
      ::close(listener_);
    }
    return asked_;
  }

 private:
  void serve() {
    for (;;) {
      // The 10 ms timeout lets the loop notice done_ while no client comes. Once that is set the
      // timeout is 0, and the first poll that finds the queue empty ends the thread.
      pollfd waiting{listener_, POLLIN, 0};
      // Once finishing, only the connections already queued are taken.
      int ready = ::poll(&waiting, 1, done_ ? 0 : 10);
      if (ready <= 0) {
        if (done_) return;
        continue;
      }
      int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      answer(connection);
      ::close(connection);
    }
  }

  void answer(int connection) {
    std::string request;
    char piece[1024];
    // A GET has no body, so the blank line ends the request. It may come in several pieces, hence
    // the loop.
    while (!request.contains("\r\n\r\n")) {
      pollfd readable{connection, POLLIN, 0};
      // A client that connects and then says nothing is given up after 2 seconds, so it can't hold
      // the server for good.
      if (::poll(&readable, 1, 2000) != 1) break;
      ssize_t got = ::read(connection, piece, sizeof piece);
      if (got <= 0) break;
      request.append(piece, static_cast<std::size_t>(got));
    }
    std::string path;
    // In "GET /launcher.txt HTTP/1.1" the path starts at 4 and the next space is at 17, which
    // gives 13 characters. With no GET the path stays empty, and that empty string is what gets
    // recorded.
    if (request.starts_with("GET ")) path = request.substr(4, request.find(' ', 4) - 4);
    asked_.push_back(path);
    auto body = bodies_.find(path);
    // The connection is then closed without an answer, which the client sees as a failed transfer.
    if (path.empty() || body == bodies_.end()) return;
    if (path == held_) {
      // Set after the path is recorded, to tell the test that the request is waiting. The loop
      // below also ends on done_, so finish() can join the thread even when a failing test never
      // gives the stop.
      held_arrived_ = true;
      while (!release_.stop_requested() && !done_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // "Connection: close" keeps it to one request for each connection, so the list of paths is
    // also the list of connections. The client may have hung up after the stop; MSG_NOSIGNAL turns
    // that into a failed send where SIGPIPE would end the test process.
    std::string response = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body->second.size()) +
                           "\r\nConnection: close\r\n\r\n" + body->second;
    (void)::send(connection, response.data(), response.size(), MSG_NOSIGNAL);
  }

  std::map<std::string, std::string> bodies_;
  std::string held_;
  StopSignal release_;
  int listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port_ = 0;
  // These two flags cross between the threads while both are running, one in each direction, so
  // they are atomic.
  std::atomic<bool> done_ = false;
  std::atomic<bool> held_arrived_ = false;
  std::vector<std::string> asked_;  // the server thread's until finish() joins it
  std::thread thread_;
};

// A stop given while one request waits on the server: the check ends, sends its one result, and
// opens no connection after that request, not even one it would give up before asking.
TEST(UpdateCheck, AfterAStopNothingMoreIsAskedFor) {
  // The version is far above the running launcher's, so the check has an update to find here.
  // "new.dmg" isn't served, because the check never asks for it.
  const std::string launcher_text = manifest_text({"9.0.0", {{"macos", "new.dmg", std::string(64, 'a'), 1}}},
                                                  LAUNCHER_MANIFEST_HEADER);
  // Both files carry their true digest and size, so that an unstopped check would succeed and only
  // the stop can explain a missing update.
  const std::string game_text = manifest_text(
      {"1.6.0",
       {{"", "QOR.COM", sha256_hex(QOR_COM), QOR_COM.size()}, {"", "HALL.DAX", sha256_hex(HALL_DAX), HALL_DAX.size()}}},
      GAME_MANIFEST_HEADER);
  // Every request the check makes when nothing stops it, in its order.
  const std::vector<std::pair<std::string, std::string>> served = {
      {"/launcher.txt", launcher_text},     {"/launcher.sig", test::sign(test::trusted_key_pem(), launcher_text)},
      {"/release/manifest.txt", game_text}, {"/release/manifest.sig", test::sign(test::trusted_key_pem(), game_text)},
      {"/release/QOR.COM", QOR_COM},        {"/release/HALL.DAX", HALL_DAX}};
  ScopedEnv unset_proxies[4] = {{"http_proxy", std::nullopt},
                                {"HTTP_PROXY", std::nullopt},
                                {"all_proxy", std::nullopt},
                                {"ALL_PROXY", std::nullopt}};
  // The request that waits when the stop comes. It is answered in full right after the stop:
  // whether the transfer is given up or ends with its body, the check must go no further.
  for (std::size_t held = 0; held + 1 < served.size(); ++held) {
    // One round for each request except the last: after "/release/HALL.DAX" there is nothing left
    // to ask for, so a stop there would prove nothing.
    const std::string& held_path = served[held].first;
    StopSignal stop = StopSignal::make();
    // Gets the same stop signal as the check. One request_stop() thus tells the check to end and
    // releases the held answer at about the same moment, leaving it open which of the two wins.
    CountingServer server(std::map<std::string, std::string>(served.begin(), served.end()), held_path, stop);
    ScopedEnv base("QOR_UPDATE_BASE", server.base());
    auto [sender, receiver] = make_channel<UpdateCheckResult>();
    std::thread worker(
        [s = std::move(sender), stop]() mutable { run_update_check(std::string("1.5.0"), std::move(s), stop); });
    // Waits at most 1000 times 10 ms, about 10 seconds, for the request to be held.
    for (int i = 0; i < 1000 && !server.held_arrived(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // EXPECT and not ASSERT: leaving the test here would destroy a joinable std::thread, which
    // ends the whole process.
    EXPECT_TRUE(server.held_arrived()) << held_path << " was never asked for";
    stop.request_stop();
    worker.join();

    auto result = receiver.try_receive();
    ASSERT_TRUE(result) << held_path;
    EXPECT_FALSE(result->game_update) << held_path;
    std::vector<std::string> expected;
    // The list ends with the held path itself. Held at index 2, it is "/launcher.txt",
    // "/launcher.sig" and "/release/manifest.txt".
    for (std::size_t i = 0; i <= held; ++i) expected.push_back(served[i].first);
    // Comes after the worker's join, so each connection the check made is already in the server's
    // queue and will be counted. A connection given up before asking would show as an extra empty
    // string.
    EXPECT_EQ(server.finish(), expected) << "held at " << held_path;
  }
}

// ---- fetch_manifest's outcomes -------------------------------------------------------------

struct FetchCase {
  const char* what;
  // Sets up the server for one case. Each case gets a fresh Publisher, so nothing is left over
  // from the one before.
  std::function<void(Publisher&)> serve;
  std::string failure;  // empty: Found
};

TEST(FetchManifest, EachFailureHasItsText) {
  const std::string good = manifest_text({"1.6.0", {{"", "QOR.COM", std::string(64, 'a'), 1}}}, GAME_MANIFEST_HEADER);
  const std::string path = "release/manifest.txt";
  // The cases also fix the order of the steps: size, then signature, then UTF-8, then parsing. At
  // the size limit, 16384 bytes of \x07 are accepted, verified and decoded, and fail only as a
  // manifest, while 16385 bytes are refused as too big though they are correctly signed.
  const FetchCase cases[] = {
      {"a signed manifest", [&](Publisher& p) { p.publish(path, good); }, ""},
      {"a signature of garbage",
       [&](Publisher& p) {
         p.server.put("/release/manifest.txt", good);
         // As long as a real signature, 256 bytes, so its length can't be what refuses it.
         p.server.put("/release/manifest.sig", std::string(256, 'x'));
       },
       "release/manifest.txt: the signature doesn't verify - not installed"},
      {"a signature of 255 bytes",
       [&](Publisher& p) {
         p.server.put("/release/manifest.txt", good);
         // Drops the first of the 256 bytes of an otherwise good signature.
         p.server.put("/release/manifest.sig", test::sign(test::trusted_key_pem(), good).substr(1));
       },
       "release/manifest.txt: the signature doesn't verify - not installed"},
      {"a manifest changed after signing",
       [&](Publisher& p) {
         // The added entry is well formed and would parse, so the signature is the only thing that
         // gives the change away.
         p.server.put("/release/manifest.txt", good + "FILE A 1\nSHA " + std::string(64, 'a') + "\n");
         p.server.put("/release/manifest.sig", test::sign(test::trusted_key_pem(), good));
       },
       "release/manifest.txt: the signature doesn't verify - not installed"},
      {"signed bytes that are not UTF-8", [&](Publisher& p) { p.publish(path, "QORUPD 1\n\xff\n"); },
       "release/manifest.txt: not text"},
      {"signed text that is no manifest", [&](Publisher& p) { p.publish(path, "hello\n"); },
       "release/manifest.txt: not a manifest"},
      {"signed CRLF manifest",
       [&](Publisher& p) {
         // Correctly signed, with the fields of a good manifest. The carriage returns alone make
         // it unacceptable, as lines must end in a bare newline.
         p.publish(path, "QORUPD 1\r\nVERSION 1.6.0\r\nFILE QOR.COM 1\r\nSHA " + std::string(64, 'a') + "\r\n");
       },
       "release/manifest.txt: not a manifest"},
      {"a signed manifest naming a file outside the folder",
       [&](Publisher& p) {
         // A good signature doesn't excuse a name that climbs out of the folder: "../QOR.COM"
         // makes the whole manifest invalid, not just that entry.
         p.publish(path, "QORUPD 1\nVERSION 1.6\nFILE ../QOR.COM 1\nSHA " + std::string(64, 'a') + "\n");
       },
       "release/manifest.txt: not a manifest"},
      {"a manifest of 16 KiB of junk", [&](Publisher& p) { p.publish(path, std::string(16384, '\x07')); },
       "release/manifest.txt: not a manifest"},
      {"a manifest one byte over 16 KiB", [&](Publisher& p) { p.publish(path, std::string(16385, 'j')); },
       "release/manifest.txt: bigger than expected"},
      {"a signature file over 1 KiB",
       [&](Publisher& p) {
         p.server.put("/release/manifest.txt", good);
         // The limit is 1024 bytes. The failure names the .sig path, where a signature that is
         // fetched but doesn't verify is reported under the manifest's path.
         p.server.put("/release/manifest.sig", std::string(1025, 's'));
       },
       "release/manifest.sig: bigger than expected"},
  };
  for (const auto& c : cases) {
    Publisher publisher;
    c.serve(publisher);
    auto fetch = fetch_manifest(make_update_client(), path, GAME_MANIFEST_HEADER);
    if (c.failure.empty()) {
      EXPECT_TRUE(std::holds_alternative<ManifestFetch::Found>(fetch.outcome)) << c.what;
    } else {
      auto* failed = std::get_if<ManifestFetch::Failed>(&fetch.outcome);
      // The null check must stop the test, since the next line reads through the pointer.
      ASSERT_NE(failed, nullptr) << c.what;
      EXPECT_EQ(failed->text, c.failure) << c.what;
    }
  }
}

TEST(FetchManifest, AMissingSignatureIsAFailureNotAnAbsentManifest) {
  Publisher publisher;
  // Put on the server without its signature. Taking this 404 for "not published" would hide a
  // half-finished release, so it has to be a failure that names "launcher.sig".
  publisher.server.put("/launcher.txt",
                       manifest_text({"0.3", {{"macos", "a.dmg", std::string(64, 'a'), 1}}}, LAUNCHER_MANIFEST_HEADER));
  auto fetch = fetch_manifest(make_update_client(), "launcher.txt", LAUNCHER_MANIFEST_HEADER);
  auto* failed = std::get_if<ManifestFetch::Failed>(&fetch.outcome);
  ASSERT_NE(failed, nullptr);
  EXPECT_THAT(failed->text, ::testing::StartsWith("launcher.sig: "));
  EXPECT_THAT(failed->text, HasSubstr("404"));
}

TEST(FetchManifest, AnAbsentManifestIsNotPublished) {
  Publisher publisher;
  auto fetch = fetch_manifest(make_update_client(), "launcher.txt", LAUNCHER_MANIFEST_HEADER);
  EXPECT_TRUE(std::holds_alternative<ManifestFetch::NotPublished>(fetch.outcome));
}

// "Not published" is the server answering 404, nothing else: a failure whose text merely holds
// the digits (a port, a host name, a byte count) is a failure like any other.
TEST(FetchManifest, OnlyAStatusOf404MeansNotPublished) {
  // A port that refuses connections and has 404 among its digits, as 40412 would. The address, and
  // with it the error text, then holds "404" though no server answered.
  auto port = test::refused_port_containing("404");
  ASSERT_TRUE(port) << "no free port with 404 in its number";
  auto elsewhere = [](int p, std::string host = "127.0.0.1") {
    return "http://" + host + ":" + std::to_string(p) + "/";
  };
  // Each case says whether the outcome is NotPublished; all others must be failures whose text
  // contains "404".
  struct Case {
    const char* what;
    std::function<std::string(Publisher&)> serve;  // returns the base to use; empty: the publisher's
    bool not_published;
  };
  const Case cases[] = {
      {"the server answers 404", [](Publisher&) { return std::string(); }, true},
      {"a redirect ends in a 404",
       [](Publisher& p) {
         // The target of the redirect isn't served, so the status that counts is the 404 at the
         // end of the chain, not the redirect's own.
         p.server.http().Get("/launcher.txt", [](const httplib::Request&, httplib::Response& res) {
           res.set_redirect("/moved/launcher.txt");
         });
         return std::string();
       },
       true},
      {"a refused connection to a port with 404 in it", [&](Publisher&) { return elsewhere(*port); }, false},
      // Names ending in ".localhost" are loopback without asking any name server.
      {"a host named update404", [&](Publisher&) { return elsewhere(*port, "update404.localhost"); }, false},
      {"a body cut off with 404 bytes left",
       [](Publisher& p) {
         p.server.http().Get("/launcher.txt", [](const httplib::Request&, httplib::Response& res) {
           // Promises 1404 bytes and sends 1000. The second call comes with offset 1000 and
           // returns false, which breaks the connection with 1404 - 1000 = 404 bytes missing.
           res.set_content_provider(1404, "text/plain", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
             if (offset > 0) return false;  // the connection drops with 404 bytes still to come
             std::string part(1000, 'm');
             return sink.write(part.data(), part.size());
           });
         });
         return std::string();
       },
       false},
  };
  for (const auto& c : cases) {
    Publisher publisher;
    std::string base = c.serve(publisher);
    // Made after the Publisher and destroyed before it, so the two settings of the same variable
    // are undone in the right order. It stays empty when the case uses the Publisher's own
    // address.
    std::optional<ScopedEnv> other_base;
    if (!base.empty()) other_base.emplace("QOR_UPDATE_BASE", base);
    auto fetch = fetch_manifest(make_update_client(), "launcher.txt", LAUNCHER_MANIFEST_HEADER);
    if (c.not_published) {
      EXPECT_TRUE(std::holds_alternative<ManifestFetch::NotPublished>(fetch.outcome)) << c.what;
      continue;
    }
    auto* failed = std::get_if<ManifestFetch::Failed>(&fetch.outcome);
    if (failed == nullptr) {
      // Records the failure and goes on, so one wrong case doesn't hide the others.
      ADD_FAILURE() << c.what << ": not a failure";
      continue;
    }
    EXPECT_THAT(failed->text, ::testing::StartsWith("launcher.txt: ")) << c.what;
    // The text holds the digits, which is what once made it pass for "not published".
    EXPECT_THAT(failed->text, HasSubstr("404")) << c.what;
  }
}

// Such a failure reaches "update.log" like any other.
TEST(UpdateCheck, AFailureThatMentions404IsLogged) {
  auto port = test::refused_port_containing("404");
  ASSERT_TRUE(port) << "no free port with 404 in its number";
  ScopedEnv base("QOR_UPDATE_BASE", "http://127.0.0.1:" + std::to_string(*port) + "/");
  auto result = check("1.5.0");
  // One error for each manifest: the refused connection for the launcher's doesn't end the check.
  ASSERT_EQ(result.errors.size(), 2u);
  EXPECT_THAT(result.errors[0], ::testing::StartsWith("launcher.txt: "));
  EXPECT_THAT(result.errors[1], ::testing::StartsWith("release/manifest.txt: "));
  test::TempDir dir;
  receive_update_check(dir.path(), result);
  std::string log = test::slurp(dir / "update.log");
  EXPECT_THAT(log, HasSubstr(" launcher.txt: "));
  EXPECT_THAT(log, HasSubstr(" release/manifest.txt: "));
}

TEST(FetchManifest, ARedirectToAnotherHostMustStillBeSigned) {
  Publisher publisher;
  LocalServer elsewhere;
  const std::string text = manifest_text({"1.6.0", {{"", "QOR.COM", std::string(64, 'a'), 1}}}, GAME_MANIFEST_HEADER);
  elsewhere.put("/manifest.txt", text);
  // A real signature by the right key, but over the text with an "x" added. It shows that the
  // signature must fit these very bytes wherever the redirect leads.
  elsewhere.put("/manifest.sig", test::sign(test::trusted_key_pem(), text + "x"));
  // The captured group is the file name, so both the manifest and its signature are redirected to
  // the second server, which listens on a port of its own.
  publisher.server.http().Get("/release/(manifest\\.(txt|sig))",
                              [&](const httplib::Request& req, httplib::Response& res) {
                                res.set_redirect(elsewhere.base() + std::string(req.matches[1]));
                              });
  auto fetch = fetch_manifest(make_update_client(), "release/manifest.txt", GAME_MANIFEST_HEADER);
  auto* failed = std::get_if<ManifestFetch::Failed>(&fetch.outcome);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->text, "release/manifest.txt: the signature doesn't verify - not installed");
}

// ---- Receiving and the log -----------------------------------------------------------------

TEST(ReceiveUpdateCheck, HandsBackTheUpdatesAndLogsTheErrors) {
  test::TempDir dir;
  UpdateCheckResult result;
  result.errors = {"launcher.txt: one", "release/manifest.txt: two"};
  UpdatesFound found = receive_update_check(dir.path(), result);
  EXPECT_FALSE(found.launcher_update);
  EXPECT_FALSE(found.game_update);
  std::string log = test::slurp(dir / "update.log");
  // MatchesRegex has to match the whole text, so this also rules out further lines. Each line is a
  // number, a space and the error as it was given.
  EXPECT_THAT(log, ::testing::MatchesRegex("[0-9]+ launcher.txt: one\n[0-9]+ release/manifest.txt: two\n"));

  // The second round uses the same folder, so the log from the first is there to compare with.
  result.errors.clear();
  result.launcher_update = LauncherUpdate{"0.3", {"macos", "a.dmg", std::string(64, 'a'), 1}};
  result.game_update = GameUpdate{"1.6", {{"QOR.COM", "new"}}};
  found = receive_update_check(dir.path(), result);
  ASSERT_TRUE(found.launcher_update);
  EXPECT_EQ(found.launcher_update->version, "0.3");
  ASSERT_TRUE(found.game_update);
  EXPECT_EQ(found.game_update->version, "1.6");
  EXPECT_EQ(test::slurp(dir / "update.log"), log) << "no errors, no new lines";
}

TEST(UpdateLog, KeepsOldLinesUpTo64KiBAndDropsThemBeyond) {
  test::TempDir dir;
  // 64 KiB is 65536 bytes. A log of exactly that size is kept, and with one byte more it is
  // dropped as a whole, not trimmed.
  const std::string small(60000, 'a'), large(70000, 'b'), limit(65536, 'c');
  struct Case {
    std::string old;
    // False also for the short old log that isn't valid UTF-8: its bytes are thrown away whatever
    // its size.
    bool kept;
  } cases[] = {{small, true}, {large, false}, {limit, true}, {limit + "d", false}, {"\xff\xfe old\n", false}};
  for (const auto& c : cases) {
    test::write(dir / "update.log", c.old);
    // The stamp is in whole seconds since the epoch. Clock readings before and after the call, cut
    // to seconds in the same way, bound it without assuming how long the call takes.
    auto before = std::chrono::system_clock::now();
    append_update_log(dir.path(), {"first", "second"});
    auto after = std::chrono::system_clock::now();
    std::string log = test::slurp(dir / "update.log");
    std::string expected_start = c.kept ? c.old : "";
    ASSERT_EQ(log.substr(0, expected_start.size()), expected_start);
    // When the old log should be gone this is the whole file, so any old text left in it fails the
    // comparison at the end.
    std::string added = log.substr(expected_start.size());
    auto space = added.find(' ');
    long long seconds = std::stoll(added.substr(0, space));
    EXPECT_GE(seconds, std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count());
    EXPECT_LE(seconds, std::chrono::duration_cast<std::chrono::seconds>(after.time_since_epoch()).count());
    std::string stamp = added.substr(0, space);
    // Lines written by one call share one stamp.
    EXPECT_EQ(added, stamp + " first\n" + stamp + " second\n");
  }
}

TEST(UpdateLog, AMissingLogIsStartedAndAnUnwritableOneIsIgnored) {
  test::TempDir dir;
  append_update_log(dir.path(), {"x"});
  EXPECT_THAT(test::slurp(dir / "update.log"), ::testing::MatchesRegex("[0-9]+ x\n"));
  // The folder isn't created for the sake of the log, as the next line checks.
  append_update_log(dir / "no such folder", {"y"});  // nothing to see, nothing thrown
  EXPECT_FALSE(fs::exists(dir / "no such folder"));
}

TEST(UpdateLog, AFifoOrADeviceInItsPlaceIsReplacedWithoutWaiting) {
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a link to /dev/zero");
    test::TempDir dir;
    if (fifo) {
      ASSERT_EQ(::mkfifo((dir / "update.log").c_str(), 0644), 0);
    } else {
      // Reading /dev/zero never comes to an end, so code that read the old log through this link
      // would not return.
      fs::create_symlink("/dev/zero", dir / "update.log");
    }
    // In a child with an alarm: an open that waits for a FIFO's writer ends it within seconds.
    const std::string outcome = test::run_in_child([&] {
      ::alarm(10);
      // SIGALRM ends the child if this call hangs; the word "appended" then never arrives and the
      // comparison below fails, while the test process itself isn't blocked.
      append_update_log(dir.path(), {"x"});
      return std::string("appended");
    });
    EXPECT_EQ(outcome, "appended");
    // symlink_status looks at the link itself. With status, a link to a regular file would pass,
    // though the name was never replaced.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "update.log")));
    EXPECT_THAT(test::slurp(dir / "update.log"), ::testing::MatchesRegex("[0-9]+ x\n"));
  }
}

// ---- Installing a game update ----------------------------------------------------------------

TEST_F(GameUpdateTest, InstallsEveryFileRecordsThemAndSaves) {
  test::write(game_file("QOR.COM"), "old lobby");
  pending = GameUpdate{"1.6.0-abc", {{"QOR.COM", QOR_COM}, {"HALL.DAX", HALL_DAX}}};
  const auto applied = apply();
  EXPECT_FALSE(pending);
  EXPECT_EQ(test::slurp(game_file("QOR.COM")), QOR_COM);
  EXPECT_EQ(test::slurp(game_file("HALL.DAX")), HALL_DAX);
  // New files are first written under a name ending in ".NEW", and none of those may remain.
  EXPECT_FALSE(fs::exists(game_file("QOR.COM.NEW")));
  // The settings record MD5 digests of what was installed, although the manifest vouches for files
  // by SHA-256.
  EXPECT_EQ(settings.installed.at("QOR.COM"), md5_hex(QOR_COM));
  EXPECT_EQ(settings.installed.at("HALL.DAX"), md5_hex(HALL_DAX));
  // The version is stored with its tag, while the message below shows 1.6.0 without it.
  EXPECT_EQ(settings.dos_version, "1.6.0-abc");
  ASSERT_TRUE(applied);
  EXPECT_EQ(*applied, Outcome("The Hall program (QOR.COM) is updated to 1.6.0."));
  // What was written to "settings.json" must read back equal to the settings in memory.
  EXPECT_EQ(saved(), settings);
  // The pristine copy is never touched.
  EXPECT_EQ(test::slurp(original_folder(dir.path()) / std::string(known_game_files().front().name)), "o");
}

TEST_F(GameUpdateTest, AHotfixVersionIsShownWithoutItsTagAndStoredWhole) {
  pending = GameUpdate{"1.4-hotfix", {{"QOR.COM", QOR_COM}}};
  EXPECT_EQ(apply(), Outcome("The Hall program (QOR.COM) is updated to 1.4."));
  EXPECT_EQ(settings.dos_version, "1.4-hotfix");
}

TEST_F(GameUpdateTest, WaitsForTheEmulatorToEnd) {
  settings.dos_version = "1.5.0";
  emulator_running = true;
  pending = GameUpdate{"1.6.0", {{"QOR.COM", QOR_COM}}};
  // Several frames in a row, because a waiting update must survive each step and not be used up by
  // the first.
  for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(apply()) << "nothing to tell while it waits";
  EXPECT_TRUE(pending);
  EXPECT_FALSE(fs::exists(game_file("QOR.COM")));
  EXPECT_EQ(settings.dos_version, "1.5.0");
  emulator_running = false;
  apply();
  EXPECT_EQ(test::slurp(game_file("QOR.COM")), QOR_COM);
  EXPECT_EQ(settings.dos_version, "1.6.0");
}

TEST_F(GameUpdateTest, WaitsForACompletePristineCopy) {
  // One missing file is enough to hold the update back. The emulator isn't running here, so the
  // pristine copy is the only thing in the way.
  fs::remove(original_folder(dir.path()) / std::string(known_game_files().back().name));
  pending = GameUpdate{"1.6.0", {{"QOR.COM", QOR_COM}}};
  EXPECT_FALSE(apply());
  EXPECT_TRUE(pending);
  EXPECT_FALSE(fs::exists(game_file("QOR.COM")));
  test::write(original_folder(dir.path()) / std::string(known_game_files().back().name), "o");
  // Once the file is back, the same pending update goes in on the next step, without another
  // check.
  EXPECT_TRUE(apply());
  EXPECT_FALSE(pending);
  EXPECT_EQ(test::slurp(game_file("QOR.COM")), QOR_COM);
}

TEST_F(GameUpdateTest, AFileAlreadyEqualIsNotRewrittenButIsRecorded) {
  test::write(game_file("QOR.COM"), QOR_COM);
  // The inode number tells whether the name still stands for the same file, which comparing the
  // contents couldn't show.
  struct stat before{};
  ASSERT_EQ(::stat(game_file("QOR.COM").c_str(), &before), 0);
  pending = GameUpdate{"1.6.0", {{"QOR.COM", QOR_COM}}};
  const auto applied = apply();
  struct stat after{};
  ASSERT_EQ(::stat(game_file("QOR.COM").c_str(), &after), 0);
  // A rewrite goes through "QOR.COM.NEW" and a rename, which would give the name a new file.
  EXPECT_EQ(before.st_ino, after.st_ino);
  // Recorded even though nothing was written, so the settings agree with the folder whichever way
  // the file got there.
  EXPECT_EQ(settings.installed.at("QOR.COM"), md5_hex(QOR_COM));
  EXPECT_EQ(settings.dos_version, "1.6.0");
  ASSERT_TRUE(applied);
  // `applied` is an optional around an expected: the assertion above says there was something to
  // tell, and this one says it was a success.
  EXPECT_TRUE(applied->has_value()) << applied->error();
}

TEST_F(GameUpdateTest, AFailedWriteStopsAndPutsInAndRecordsNothing) {
  // A value no real digest would have, so any new record for QOR.COM would show.
  settings.installed["QOR.COM"] = "0123";
  settings.dos_version = "1.5.0";
  fs::create_directories(game_file("HALL.DAX"));  // a folder where the file should go
  // The file that can't go in stands between two that could. Neither the one before it nor the one
  // after it may be left in the folder.
  pending = GameUpdate{"1.6.0", {{"QOR.COM", QOR_COM}, {"HALL.DAX", HALL_DAX}, {"Z.COM", "z"}}};
  EXPECT_EQ(apply(), Outcome(std::unexpected("Couldn't update QOR.COM: HALL.DAX: Is a directory")));
  // A failed update isn't tried again on the next frame, which would repeat the same message for
  // ever.
  EXPECT_FALSE(pending) << "applied at most once";
  EXPECT_FALSE(fs::exists(game_file("QOR.COM"))) << "the new files go in together or not at all";
  EXPECT_FALSE(fs::exists(game_file("Z.COM")));
  // game_file("") is the game folder itself. Counting its entries also catches a ".NEW" file left
  // behind, which the checks by name would miss.
  EXPECT_EQ(std::distance(fs::directory_iterator(game_file("")), {}), 1) << "nothing but HALL.DAX";
  EXPECT_EQ(settings.installed.at("QOR.COM"), "0123");
  EXPECT_EQ(settings.dos_version, "1.5.0");
  // Settings are saved only after a successful install, so here the file was never created.
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
}

TEST_F(GameUpdateTest, AMissingGameFolderIsToldAsTheFirstFileThatCannotGoIn) {
  fs::remove_all(game_folder(dir.path()));
  pending = GameUpdate{"1.6.0", {{"QOR.COM", QOR_COM}, {"HALL.DAX", HALL_DAX}}};
  // HALL.DAX is named although QOR.COM comes first in the list, so the list's order isn't the
  // order in which failures are found. The words before it name QOR.COM whichever file failed.
  EXPECT_EQ(apply(), Outcome(std::unexpected("Couldn't update QOR.COM: HALL.DAX: No such file or directory")));
  // The missing folder isn't made again by the install.
  EXPECT_FALSE(fs::exists(game_folder(dir.path())));
}

TEST_F(GameUpdateTest, NothingPendingDoesNothing) {
  EXPECT_FALSE(apply());
  // With no update pending the settings aren't saved either, so the frame loop can call this each
  // frame without writing to disk.
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
}

// ---- End to end: the server, the check, the frame loop's steps -----------------------------

TEST_F(GameUpdateTest, AGameReleaseArrivingDuringPlayIsInstalledWhenTheGameEnds) {
  Publisher publisher;
  publisher.game("1.6.0", {{"QOR.COM", QOR_COM}});
  settings.dos_version = "1.5.0-0fd5254";
  emulator_running = true;
  // The settings' version goes into the check, and only the game half of the result is kept as
  // pending, as a launcher would do between frames.
  pending = receive_update_check(dir.path(), check(settings.dos_version)).game_update;
  // The emulator is still running, so this step must leave the update waiting.
  apply();
  EXPECT_FALSE(fs::exists(game_file("QOR.COM")));
  emulator_running = false;
  apply();
  EXPECT_EQ(test::slurp(game_file("QOR.COM")), QOR_COM);
  // Read from the saved file, not from memory: the new version has to be there at the next start,
  // or the same release would be downloaded again.
  EXPECT_EQ(saved().dos_version, "1.6.0");
  EXPECT_FALSE(fs::exists(dir / "update.log"));
}

TEST_F(GameUpdateTest, AMismatchedReleaseLeavesOneLogLineAndInstallsNothing) {
  Publisher publisher;
  Manifest manifest{
      "1.6.0",
      {{"", "QOR.COM", sha256_hex(QOR_COM), QOR_COM.size()}, {"", "HALL.DAX", std::string(64, '0'), HALL_DAX.size()}}};
  publisher.server.put("/release/QOR.COM", QOR_COM);
  publisher.server.put("/release/HALL.DAX", HALL_DAX);
  publisher.publish("release/manifest.txt", manifest_text(manifest, GAME_MANIFEST_HEADER));
  settings.dos_version = "1.5.0";
  // The refused release gives no game update, so `pending` is empty and the step after it has
  // nothing to install.
  pending = receive_update_check(dir.path(), check(settings.dos_version)).game_update;
  apply();
  // The pattern covers the whole log: one line for the bad file, and none for QOR.COM, which was
  // dropped along with it.
  EXPECT_THAT(test::slurp(dir / "update.log"),
              ::testing::MatchesRegex("[0-9]+ release/HALL.DAX: doesn't match the manifest\n"));
  EXPECT_FALSE(fs::exists(game_file("QOR.COM")));
  // The old version stays on record, so a corrected release would still count as newer at the next
  // check.
  EXPECT_EQ(settings.dos_version, "1.5.0");
}

}  // namespace
}  // namespace qor
