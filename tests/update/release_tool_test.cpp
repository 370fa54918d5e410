// The release tool, run as the publisher runs it, judged by the launcher's own code.
#include "core/constants.hpp"
#include "core/update_types.hpp"
#include "local_server.hpp"
#include "platform/spawn.hpp"
#include "support/test_support.hpp"
#include "test_keys.hpp"
#include "update/digest.hpp"
#include "update/download.hpp"
#include "update/fetch_manifest.hpp"
#include "update/manifest.hpp"
#include "update/signature.hpp"
#include "update/update_check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <tuple>
#include <sys/stat.h>

namespace qor {
namespace {

namespace fs = std::filesystem;

bool tool(std::vector<std::string> args, std::string* output = nullptr) {
  args.insert(args.begin(), QOR_RELEASE_TOOL);
  return test::run(args, output);
}

// One run of the tool with what it said on each stream.
struct Said {
  bool ok = false;
  std::string out, err;
};

std::string rest_of(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  return text;
}

Said run_tool(const std::vector<std::string>& args) {
  SpawnRequest request;
  request.program = QOR_RELEASE_TOOL;
  request.args = args;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  request.out = StreamTarget::descriptor(fileno(out));
  request.err = StreamTarget::descriptor(fileno(err));
  auto end = run_and_wait(request);
  Said said;
  said.ok = end && end->exited_cleanly();
  said.out = rest_of(out);
  said.err = rest_of(err);
  return said;
}

class ReleaseToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(download / "release");
    test::write(download / "release" / "QOR.COM", QOR_COM);
    test::write(download / "qor-varnholt_0.3.0.dmg", DMG);
  }
  std::string path(const fs::path& p) const { return p.string(); }
  const std::string QOR_COM = "the lobby program";
  const std::string DMG = "a disk image";
  test::TempDir dir;
  fs::path download = dir / "download";
};

TEST_F(ReleaseToolTest, KeygenManifestSignAndTheLaunchersOwnCheckAgree) {
  fs::path pem = dir / "release-key.pem", text = dir / "release-key.txt";
  ASSERT_TRUE(tool({"keygen", path(pem), path(text)}));
  struct stat info{};
  ASSERT_EQ(::stat(pem.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::string key_text = test::slurp(text);
  EXPECT_THAT(key_text, ::testing::MatchesRegex("#[^\n]*\nn=[0-9a-f]{512}\ne=3\n"));
  EXPECT_EQ(key_text.find("PRIVATE"), std::string::npos);

  fs::path game_manifest = download / "release" / "manifest.txt";
  fs::path launcher_manifest = download / "launcher.txt";
  ASSERT_TRUE(tool(
      {"manifest", "--version", "1.6.0-abc", "--out", path(game_manifest), path(download / "release" / "QOR.COM")}));
  ASSERT_TRUE(tool({"manifest", "--version", "0.3.0", "--platform", "macos", "--out", path(launcher_manifest),
                    path(download / "qor-varnholt_0.3.0.dmg")}));
  ASSERT_TRUE(tool({"sign", "--public", path(text), path(pem), path(game_manifest)}));
  ASSERT_TRUE(tool({"sign", "--public", path(text), path(pem), path(launcher_manifest)}));

  // The launcher's parser and signature check take what the tool wrote.
  std::string game_text = test::slurp(game_manifest);
  auto game = parse_manifest(game_text, GAME_MANIFEST_HEADER);
  ASSERT_TRUE(game);
  EXPECT_EQ(game->version, "1.6.0-abc");
  EXPECT_EQ(game->entries.at(0), (ManifestEntry{"", "QOR.COM", sha256_hex(QOR_COM), QOR_COM.size()}));
  std::string signature = test::slurp(download / "release" / "manifest.sig");
  EXPECT_EQ(signature.size(), 256u);
  EXPECT_TRUE(verify_signature_with(key_text, 3, game_text, signature));
  auto launcher = parse_manifest(test::slurp(launcher_manifest), LAUNCHER_MANIFEST_HEADER);
  ASSERT_TRUE(launcher);
  EXPECT_EQ(launcher->entries.at(0), (ManifestEntry{"macos", "qor-varnholt_0.3.0.dmg", sha256_hex(DMG), DMG.size()}));
  EXPECT_TRUE(
      verify_signature_with(key_text, 3, test::slurp(launcher_manifest), test::slurp(download / "launcher.sig")));

  // The tool's own verify agrees, and notices a file changed after publishing.
  std::string said;
  EXPECT_TRUE(tool({"verify", "--public", path(text), path(game_manifest)}, &said)) << said;
  EXPECT_TRUE(tool({"verify", "--public", path(text), path(launcher_manifest)}));
  test::write(download / "release" / "QOR.COM", QOR_COM + "!");
  EXPECT_FALSE(tool({"verify", "--public", path(text), path(game_manifest)}));
  // A key made by the tool is an ordinary RSA key: openssl checks its signatures too.
  ASSERT_TRUE(test::run({"openssl", "pkey", "-in", path(pem), "-pubout", "-out", path(dir / "pub.pem")}));
  EXPECT_TRUE(test::run({"openssl", "dgst", "-sha256", "-verify", path(dir / "pub.pem"), "-signature",
                         path(download / "launcher.sig"), path(launcher_manifest)}));
}

TEST_F(ReleaseToolTest, KeygenNeverReplacesAKey) {
  fs::path pem = dir / "k.pem", text = dir / "k.txt";
  test::write(pem, "precious");
  EXPECT_FALSE(tool({"keygen", path(pem), path(text)}));
  EXPECT_EQ(test::slurp(pem), "precious");
  EXPECT_FALSE(fs::exists(text));
}

TEST_F(ReleaseToolTest, RefusesNamesTheLauncherWouldReject) {
  fs::path out = download / "release" / "manifest.txt";
  for (const char* bad : {".hidden", "with blank.com", "\xc3\xa9t\xc3\xa9.com"}) {
    test::write(dir / bad, "x");
    std::string said;
    EXPECT_FALSE(tool({"manifest", "--version", "1.6", "--out", path(out), path(dir / bad)})) << bad;
    EXPECT_FALSE(fs::exists(out)) << bad;
  }
  // And other things the launcher would refuse: an unparsable version, a platform with a blank,
  // a manifest name whose signature path could not be derived.
  EXPECT_FALSE(tool({"manifest", "--version", "1.x", "--out", path(out), path(download / "release" / "QOR.COM")}));
  EXPECT_FALSE(tool({"manifest", "--version", "1.6", "--platform", "mac os", "--out", path(out),
                     path(download / "release" / "QOR.COM")}));
  EXPECT_FALSE(tool(
      {"manifest", "--version", "1.6", "--out", path(dir / "manifest.text"), path(download / "release" / "QOR.COM")}));
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(ReleaseToolTest, RefusesToSignWhatTheLauncherWouldReject) {
  fs::path manifest = download / "release" / "manifest.txt";
  fs::path sig = download / "release" / "manifest.sig";
  // Not a manifest.
  test::write(manifest, "QORUPD 1\nVERSION 1.6\n");
  EXPECT_FALSE(tool({"sign", "--public", QOR_TEST_RELEASE_KEY_TEXT, path(test::trusted_key_pem()), path(manifest)}));
  EXPECT_FALSE(fs::exists(sig));
  // Over the launcher's 16 KiB.
  std::string big = "QORUPD 1\nVERSION 1.6\n";
  while (big.size() <= 16384) big += "FILE QOR.COM 1\nSHA " + std::string(64, 'a') + "\n";
  test::write(manifest, big);
  EXPECT_FALSE(tool({"sign", "--public", QOR_TEST_RELEASE_KEY_TEXT, path(test::trusted_key_pem()), path(manifest)}));
  EXPECT_FALSE(fs::exists(sig));
  // A key other than the one the launcher carries: the tool's built-in key is the project's.
  ASSERT_TRUE(tool({"manifest", "--version", "1.6", "--out", path(manifest), path(download / "release" / "QOR.COM")}));
  EXPECT_FALSE(tool({"sign", path(test::trusted_key_pem()), path(manifest)}));
  EXPECT_FALSE(fs::exists(sig));
  // A key with the usual exponent 65537 cannot be written as a key text at all.
  test::TempDir other;
  const fs::path f4 = test::make_foreign_key(other.path(), 65537);
  EXPECT_FALSE(tool({"sign", "--public", QOR_TEST_RELEASE_KEY_TEXT, path(f4), path(manifest)}));
  EXPECT_FALSE(fs::exists(sig));
}

TEST_F(ReleaseToolTest, APublishedFolderIsInstalledByTheLauncher) {
  fs::path manifest = download / "release" / "manifest.txt";
  ASSERT_TRUE(
      tool({"manifest", "--version", "1.6.0", "--out", path(manifest), path(download / "release" / "QOR.COM")}));
  ASSERT_TRUE(tool({"sign", "--public", QOR_TEST_RELEASE_KEY_TEXT, path(test::trusted_key_pem()), path(manifest)}));

  test::LocalServer server;
  ASSERT_TRUE(server.http().set_mount_point("/download", download.string()));
  test::ScopedEnv base("QOR_UPDATE_BASE", server.base() + "download");
  test::ScopedEnv no_proxy("http_proxy", std::nullopt), no_proxy2("HTTP_PROXY", std::nullopt);
  auto [sender, receiver] = make_channel<UpdateCheckResult>();
  run_update_check("1.5.0-0fd5254", std::move(sender));
  auto result = receiver.try_receive();
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->errors.empty()) << result->errors.front();
  ASSERT_TRUE(result->game_update);
  EXPECT_EQ(result->game_update->files.at(0).second, QOR_COM);
}

// The launcher fetches launcher.txt as a launcher manifest and release/manifest.txt as a
// game-file manifest; a manifest anywhere else, or of the other kind, is never installed.
TEST_F(ReleaseToolTest, TheManifestsKindFollowsWhereItIsPublished) {
  const std::string qor_com = path(download / "release" / "QOR.COM");
  const std::string dmg = path(download / "qor-varnholt_0.3.0.dmg");
  const fs::path launcher_txt = download / "launcher.txt";
  const fs::path game_txt = download / "release" / "manifest.txt";
  struct Case {
    std::vector<std::string> args;
    fs::path out;
    std::string says;  // part of the refusal
  };
  const Case refused[] = {
      {{"--version", "0.3.0", "--out", path(launcher_txt), dmg}, launcher_txt, "give --platform macos"},
      {{"--version", "1.6.0", "--platform", "macos", "--out", path(game_txt), qor_com},
       game_txt,
       "leave out --platform"},
      {{"--version", "1.6.0", "--out", path(download / "manifest.txt"), qor_com},
       download / "manifest.txt",
       "the launcher reads only \"launcher.txt\""},
      {{"--version", "0.3.0", "--platform", "macos", "--out", path(download / "release" / "launcher.txt.txt"), dmg},
       download / "release" / "launcher.txt.txt",
       "the launcher reads only"},
      {{"--version", "1.6.0", "--out", path(dir / "game" / "manifest.txt"), qor_com},
       dir / "game" / "manifest.txt",
       "the launcher reads only"},
  };
  for (const auto& c : refused) {
    std::vector<std::string> args = {"manifest"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Said said = run_tool(args);
    EXPECT_FALSE(said.ok) << c.out;
    EXPECT_THAT(said.err, ::testing::HasSubstr(c.says)) << c.out;
    EXPECT_FALSE(fs::exists(c.out)) << c.out;
    // Not even --force writes a manifest the launcher cannot read where it is.
    args.push_back("--force");
    EXPECT_FALSE(run_tool(args).ok) << c.out;
    EXPECT_FALSE(fs::exists(c.out)) << c.out;
  }

  // Each kind written by hand (or by an older tool) and put in the other's place: sign and
  // verify refuse it with what every launcher would log.
  std::string game_text = "QORUPD 1\nVERSION 1.6.0\nFILE QOR.COM " + std::to_string(QOR_COM.size()) + "\nSHA " +
                          sha256_hex(QOR_COM) + "\n";
  std::string launcher_text = "QORLAUNCH 1\nVERSION 0.3.0\nFILE macos QOR.COM " + std::to_string(QOR_COM.size()) +
                              "\nSHA " + sha256_hex(QOR_COM) + "\n";
  const std::string key = QOR_TEST_RELEASE_KEY_TEXT;
  const std::string pem = path(test::trusted_key_pem());
  for (const auto& [place, text, logged] :
       {std::tuple{download / "release" / "launcher.txt", game_text, std::string("launcher.txt: not a manifest")},
        std::tuple{download / "release" / "release" / "manifest.txt", launcher_text,
                   std::string("release/manifest.txt: not a manifest")}}) {
    test::write(place, text);
    // What the launcher makes of it, fetched from a real server.
    test::write(place.parent_path() / "QOR.COM", QOR_COM);
    test::write(place.parent_path() / signature_path(place.filename().string()), test::sign(pem, text));
    Said signing = run_tool({"sign", "--force", "--public", key, pem, path(place)});
    EXPECT_FALSE(signing.ok) << place;
    EXPECT_THAT(signing.err, ::testing::HasSubstr("every launcher would log \"" + logged + "\"")) << place;
    Said verifying = run_tool({"verify", "--force", "--public", key, path(place)});
    EXPECT_FALSE(verifying.ok) << place;
    EXPECT_THAT(verifying.err, ::testing::HasSubstr("every launcher would log \"" + logged + "\"")) << place;
  }
  // Those logs are what the launcher really writes.
  test::LocalServer server;
  ASSERT_TRUE(server.http().set_mount_point("/download", (download / "release").string()));
  test::ScopedEnv base("QOR_UPDATE_BASE", server.base() + "download");
  test::ScopedEnv no_proxy("http_proxy", std::nullopt), no_proxy2("HTTP_PROXY", std::nullopt);
  auto [sender, receiver] = make_channel<UpdateCheckResult>();
  run_update_check(std::string(DOS_FILES_VERSION), std::move(sender));
  auto result = receiver.try_receive();
  ASSERT_TRUE(result);
  EXPECT_THAT(result->errors,
              ::testing::ElementsAre("launcher.txt: not a manifest", "release/manifest.txt: not a manifest"));
}

// Every launcher takes only the entries for its own platform; any other is refused unless forced.
TEST_F(ReleaseToolTest, OnlyPlatformsTheLauncherKnows) {
  const fs::path out = download / "launcher.txt";
  const std::string dmg = path(download / "qor-varnholt_0.3.0.dmg");
  for (std::string platform : {"mac", "", "MacOS", "linux", "macos-arm64"}) {
    Said said = run_tool({"manifest", "--version", "0.3.0", "--platform", platform, "--out", path(out), dmg});
    EXPECT_FALSE(said.ok) << platform;
    EXPECT_THAT(said.err, ::testing::HasSubstr("has nothing for macos")) << platform;
    EXPECT_THAT(said.err, ::testing::HasSubstr("--force")) << platform;
    EXPECT_FALSE(fs::exists(out)) << platform;

    said = run_tool({"manifest", "--force", "--version", "0.3.0", "--platform", platform, "--out", path(out), dmg});
    EXPECT_TRUE(said.ok) << platform << said.err;
    EXPECT_THAT(said.err, ::testing::HasSubstr("WARNING")) << platform;
    auto written = parse_manifest(test::slurp(out), LAUNCHER_MANIFEST_HEADER);
    ASSERT_TRUE(written) << platform;
    EXPECT_EQ(written->entries.at(0).platform, platform);
    // Signing and verifying it call for --force again.
    const std::string key = QOR_TEST_RELEASE_KEY_TEXT;
    const std::string pem = path(test::trusted_key_pem());
    EXPECT_FALSE(run_tool({"sign", "--public", key, pem, path(out)}).ok) << platform;
    EXPECT_FALSE(fs::exists(download / "launcher.sig")) << platform;
    EXPECT_TRUE(run_tool({"sign", "--force", "--public", key, pem, path(out)}).ok) << platform;
    EXPECT_FALSE(run_tool({"verify", "--public", key, path(out)}).ok) << platform;
    EXPECT_TRUE(run_tool({"verify", "--force", "--public", key, path(out)}).ok) << platform;
    fs::remove(out);
    fs::remove(download / "launcher.sig");
  }
  Said said = run_tool({"manifest", "--version", "0.3.0", "--platform", "macos", "--out", path(out), dmg});
  EXPECT_TRUE(said.ok) << said.err;
  EXPECT_EQ(said.err, "");
}

// A version players would not take as newer is refused unless forced: below the launcher's own
// or below the DOS files it ships, or not above the manifest it replaces.
TEST_F(ReleaseToolTest, VersionsPlayersWouldIgnoreAreRefused) {
  const fs::path launcher_txt = download / "launcher.txt";
  const fs::path game_txt = download / "release" / "manifest.txt";
  const std::string dmg = path(download / "qor-varnholt_0.3.0.dmg");
  const std::string qor_com = path(download / "release" / "QOR.COM");
  auto launcher = [&](const std::string& version, bool force = false) {
    std::vector<std::string> args = {"manifest", "--version",        version, "--platform", "macos",
                                     "--out",    path(launcher_txt), dmg};
    if (force) args.push_back("--force");
    return run_tool(args);
  };
  auto game = [&](const std::string& version, bool force = false) {
    std::vector<std::string> args = {"manifest", "--version", version, "--out", path(game_txt), qor_com};
    if (force) args.push_back("--force");
    return run_tool(args);
  };
  auto version_in = [](const fs::path& file, std::string_view header) {
    auto m = parse_manifest(test::slurp(file), header);
    return m ? m->version : std::string("(none)");
  };

  struct Case {
    std::string version;
    bool taken;
    std::string says;
  };
  // Each against a fresh folder: nothing published before.
  const Case launcher_cases[] = {
      {"0.1", false, "below this launcher's own (" + std::string(LAUNCHER_VERSION) + ")"},
      {"0.0.9-rc1", false, "below this launcher's own"},
      // The version this launcher carries: the normal case, publishing the launcher just built.
      {std::string(LAUNCHER_VERSION), true, ""},
      {"99.0.0", true, ""},
  };
  for (const auto& c : launcher_cases) {
    fs::remove(launcher_txt);
    Said said = launcher(c.version);
    EXPECT_EQ(said.ok, c.taken) << c.version << said.err;
    EXPECT_EQ(fs::exists(launcher_txt), c.taken) << c.version;
    if (!c.taken) {
      EXPECT_THAT(said.err, ::testing::HasSubstr(c.says)) << c.version;
      said = launcher(c.version, true);
      EXPECT_TRUE(said.ok) << c.version;
      EXPECT_THAT(said.err, ::testing::HasSubstr("WARNING")) << c.version;
      EXPECT_EQ(version_in(launcher_txt, LAUNCHER_MANIFEST_HEADER), c.version);
    }
  }
  const Case game_cases[] = {
      {"1.0", false, "below the DOS files this launcher ships (" + std::string(DOS_FILES_VERSION) + ")"},
      // The shipped version itself: older launchers ship older files and take it.
      {std::string(DOS_FILES_VERSION), true, ""},
      {"1.6.0-abc1234", true, ""},
  };
  for (const auto& c : game_cases) {
    fs::remove(game_txt);
    Said said = game(c.version);
    EXPECT_EQ(said.ok, c.taken) << c.version << said.err;
    EXPECT_EQ(fs::exists(game_txt), c.taken) << c.version;
    if (!c.taken) {
      EXPECT_THAT(said.err, ::testing::HasSubstr(c.says)) << c.version;
      EXPECT_TRUE(game(c.version, true).ok) << c.version;
      EXPECT_EQ(version_in(game_txt, GAME_MANIFEST_HEADER), c.version);
    }
  }

  // Replacing a signed manifest: players who installed it ignore anything not newer. An
  // unsigned one is a draft and may be written again with its version.
  const std::string key = QOR_TEST_RELEASE_KEY_TEXT;
  const std::string pem = path(test::trusted_key_pem());
  fs::remove(launcher_txt);
  fs::remove(game_txt);
  ASSERT_TRUE(launcher("0.3.0").ok);
  EXPECT_TRUE(launcher("0.3.0").ok) << "a draft written again";
  ASSERT_TRUE(run_tool({"sign", "--public", key, pem, path(launcher_txt)}).ok);
  for (const char* version : {"0.3.0", "0.3", "0.3.0-again", "0.2.9"}) {
    Said said = launcher(version);
    EXPECT_FALSE(said.ok) << version;
    EXPECT_THAT(said.err, ::testing::HasSubstr("not newer than the 0.3.0 it replaces")) << version;
    EXPECT_EQ(version_in(launcher_txt, LAUNCHER_MANIFEST_HEADER), "0.3.0") << version;
  }
  EXPECT_TRUE(launcher("0.3.1").ok);
  EXPECT_EQ(version_in(launcher_txt, LAUNCHER_MANIFEST_HEADER), "0.3.1");
  ASSERT_TRUE(game("1.6.0").ok);
  ASSERT_TRUE(run_tool({"sign", "--public", key, pem, path(game_txt)}).ok);
  EXPECT_FALSE(game("1.6.0-fix").ok);
  EXPECT_TRUE(game("1.6.0-fix", true).ok);
  EXPECT_TRUE(game("1.6.1").ok);

  // sign and verify hold a forced old version to the same rule.
  fs::remove(launcher_txt);
  fs::remove(download / "launcher.sig");
  ASSERT_TRUE(launcher("0.1", true).ok);
  EXPECT_FALSE(run_tool({"sign", "--public", key, pem, path(launcher_txt)}).ok);
  EXPECT_TRUE(run_tool({"sign", "--force", "--public", key, pem, path(launcher_txt)}).ok);
  EXPECT_FALSE(run_tool({"verify", "--public", key, path(launcher_txt)}).ok);
  EXPECT_TRUE(run_tool({"verify", "--force", "--public", key, path(launcher_txt)}).ok);
}

// The README's first command works on a fresh account: the private key's folder is made, for
// its owner alone.
TEST_F(ReleaseToolTest, KeygenMakesThePrivateKeysFolderForItsOwnerAlone) {
  const fs::path home = dir / "home";
  fs::create_directories(home);
  const fs::path pem = home / ".qor-release" / "keys" / "release-key.pem";
  const fs::path text = dir / "release-key.txt";
  // A mask that would leave a new folder unusable even to its owner: the mode is set, not asked.
  const mode_t old_mask = ::umask(0277);
  Said said = run_tool({"keygen", path(pem), path(text)});
  ::umask(old_mask);
  ASSERT_TRUE(said.ok) << said.err;
  for (const fs::path& folder : {home / ".qor-release", home / ".qor-release" / "keys"}) {
    struct stat info{};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
  struct stat info{};
  ASSERT_EQ(::stat(pem.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A folder that was there keeps its own mode.
  ASSERT_EQ(::stat(home.c_str(), &info), 0);
  const mode_t home_mode = info.st_mode & 0777;
  fs::remove(pem);
  fs::remove(text);
  fs::permissions(home / ".qor-release", fs::perms(0750));
  ASSERT_TRUE(run_tool({"keygen", path(pem), path(text)}).ok);
  ASSERT_EQ(::stat((home / ".qor-release").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0750u);
  ASSERT_EQ(::stat(home.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, home_mode);
}

}  // namespace
}  // namespace qor
