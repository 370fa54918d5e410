// The release tool, run as the publisher runs it, judged by the launcher's own code.
#include "core/update_types.hpp"
#include "local_server.hpp"
#include "support/test_support.hpp"
#include "test_keys.hpp"
#include "update/download.hpp"
#include "update/manifest.hpp"
#include "update/signature.hpp"
#include "update/update_check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qor {
namespace {

namespace fs = std::filesystem;

bool tool(std::vector<std::string> args, std::string* output = nullptr) {
  args.insert(args.begin(), QOR_RELEASE_TOOL);
  return test::run(args, output);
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
  ASSERT_TRUE(tool({"manifest", "--version", "1.6.0-abc", "--out", path(game_manifest), path(download / "release" / "QOR.COM")}));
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
  EXPECT_TRUE(verify_signature_with(key_text, 3, test::slurp(launcher_manifest), test::slurp(download / "launcher.sig")));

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
  EXPECT_FALSE(tool({"manifest", "--version", "1.6", "--out", path(dir / "manifest.text"), path(download / "release" / "QOR.COM")}));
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
  auto f4 = test::make_key(other.path(), 65537);
  EXPECT_FALSE(tool({"sign", "--public", QOR_TEST_RELEASE_KEY_TEXT, path(f4.pem), path(manifest)}));
  EXPECT_FALSE(fs::exists(sig));
}

TEST_F(ReleaseToolTest, APublishedFolderIsInstalledByTheLauncher) {
  fs::path manifest = download / "release" / "manifest.txt";
  ASSERT_TRUE(tool({"manifest", "--version", "1.6.0", "--out", path(manifest), path(download / "release" / "QOR.COM")}));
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

}  // namespace
}  // namespace qor
