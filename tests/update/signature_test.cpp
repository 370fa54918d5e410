#include "update/signature.hpp"

#include "test_keys.hpp"
#include "support/test_support.hpp"
#include "update/release_key.hpp"

#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <fstream>

namespace qor {
namespace {

const std::string MANIFEST = "QORUPD 1\nVERSION 1.6.0\nFILE QOR.COM 3\nSHA " + std::string(64, 'b') + "\n";

// One key for the whole suite: making RSA keys is slow.
class SignatureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new test::TempDir;
    key = new test::TestKey(test::make_key(dir->path()));
  }
  static void TearDownTestSuite() {
    delete key;
    delete dir;
  }
  static bool check(std::string_view manifest, std::string_view signature) {
    return verify_signature_with(key->text, 3, manifest, signature);
  }
  // The 256-byte block for `manifest` with `digest_info` between the padding and the digest.
  static std::string block(const std::string& digest_info, std::string_view manifest) {
    unsigned char digest[32];
    SHA256(reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size(), digest);
    std::string tail = digest_info + std::string(reinterpret_cast<char*>(digest), 32);
    return std::string("\x00\x01", 2) + std::string(256 - 3 - tail.size(), '\xff') + std::string(1, '\0') + tail;
  }
  static inline test::TempDir* dir = nullptr;
  static inline test::TestKey* key = nullptr;
};

const std::string DIGEST_INFO_WITH_NULL("\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20", 19);
const std::string DIGEST_INFO_WITHOUT_NULL("\x30\x2f\x30\x0b\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x04\x20", 17);

TEST_F(SignatureTest, AcceptsAValidSignature) {
  std::string signature = test::sign(key->pem, MANIFEST);
  ASSERT_EQ(signature.size(), 256u);
  EXPECT_TRUE(check(MANIFEST, signature));
}

TEST_F(SignatureTest, RejectsEverySingleByteChangeOfManifestOrSignature) {
  std::string signature = test::sign(key->pem, MANIFEST);
  ASSERT_TRUE(check(MANIFEST, signature));
  for (unsigned char flip : {0x01, 0x80, 0xff}) {
    for (std::size_t i = 0; i < MANIFEST.size(); ++i) {
      std::string changed = MANIFEST;
      changed[i] = static_cast<char>(changed[i] ^ flip);
      EXPECT_FALSE(check(changed, signature)) << "manifest byte " << i << " ^ " << int(flip);
    }
    for (std::size_t i = 0; i < signature.size(); ++i) {
      std::string changed = signature;
      changed[i] = static_cast<char>(changed[i] ^ flip);
      EXPECT_FALSE(check(MANIFEST, changed)) << "signature byte " << i << " ^ " << int(flip);
    }
  }
  EXPECT_FALSE(check(MANIFEST + "\n", signature));
  EXPECT_FALSE(check(MANIFEST.substr(0, MANIFEST.size() - 1), signature));
}

TEST_F(SignatureTest, RejectsSignaturesOf255And257Bytes) {
  std::string signature = test::sign(key->pem, MANIFEST);
  EXPECT_FALSE(check(MANIFEST, signature.substr(1)));
  EXPECT_FALSE(check(MANIFEST, signature.substr(0, 255)));
  EXPECT_FALSE(check(MANIFEST, std::string(1, '\0') + signature));
  EXPECT_FALSE(check(MANIFEST, signature + std::string(1, '\0')));
  EXPECT_FALSE(check(MANIFEST, ""));
}

TEST_F(SignatureTest, RejectsASignatureNotBelowTheModulus) {
  std::string n = key_modulus(key->text);
  ASSERT_EQ(n.size(), 256u);
  EXPECT_FALSE(check(MANIFEST, n));
  // s = n + s' opens to the same block as the valid s' would, so only the range check stops it.
  std::string valid = test::sign(key->pem, MANIFEST);
  std::string sum(256, '\0');
  int carry = 0;
  for (int i = 255; i >= 0; --i) {
    int total = static_cast<unsigned char>(n[i]) + static_cast<unsigned char>(valid[i]) + carry;
    sum[i] = static_cast<char>(total & 0xff);
    carry = total >> 8;
  }
  if (carry == 0) EXPECT_FALSE(check(MANIFEST, sum));
  EXPECT_FALSE(check(MANIFEST, std::string(256, '\xff')));
}

TEST_F(SignatureTest, AcceptsOnlyTheDigestInfoWithItsNullParameters) {
  std::string with_null = test::raw_private(key->pem, block(DIGEST_INFO_WITH_NULL, MANIFEST));
  ASSERT_EQ(with_null.size(), 256u);
  EXPECT_TRUE(check(MANIFEST, with_null));  // the block built here is the right one
  std::string without_null = test::raw_private(key->pem, block(DIGEST_INFO_WITHOUT_NULL, MANIFEST));
  ASSERT_EQ(without_null.size(), 256u);
  EXPECT_FALSE(check(MANIFEST, without_null));
}

TEST_F(SignatureTest, RejectsOtherPaddingAndBlocksWithGarbageAfterTheDigest) {
  std::string good = block(DIGEST_INFO_WITH_NULL, MANIFEST);
  std::string one_ff_less = good;
  one_ff_less[2] = '\x00';  // a shorter run of 0xFF hiding a zero byte
  EXPECT_FALSE(check(MANIFEST, test::raw_private(key->pem, one_ff_less)));
  std::string type_two = good;
  type_two[1] = '\x02';
  EXPECT_FALSE(check(MANIFEST, test::raw_private(key->pem, type_two)));
}

TEST_F(SignatureTest, AKeyTextWithoutAUsableModulusRejectsEverything) {
  std::string signature = test::sign(key->pem, MANIFEST);
  std::string without_n = key->text;
  without_n.replace(without_n.find("n="), 2, "m=");
  EXPECT_FALSE(verify_signature_with(without_n, 3, MANIFEST, signature));
  EXPECT_FALSE(verify_signature_with("# nothing\ne=3\n", 3, MANIFEST, signature));
  EXPECT_FALSE(verify_signature_with("# key\nn=\ne=3\n", 3, MANIFEST, signature));
  EXPECT_FALSE(verify_signature_with("# key\nn=xyz\ne=3\n", 3, MANIFEST, signature));
  EXPECT_FALSE(verify_signature_with("# key\nn=0\ne=3\n", 3, MANIFEST, signature));
  // The n= line's surrounding white space does not matter; only the first n= line counts.
  std::string spaced = key->text;
  spaced.replace(spaced.find("n="), 2, "n= \t");
  spaced.replace(spaced.find("\ne="), 0, "  \r");
  EXPECT_TRUE(verify_signature_with(spaced, 3, MANIFEST, signature));
  EXPECT_FALSE(verify_signature_with("# key\nn=01\n" + key->text, 3, MANIFEST, signature));
}

TEST_F(SignatureTest, TheExponentIsTheOneGivenNotTheKeyTexts) {
  std::string signature = test::sign(key->pem, MANIFEST);
  EXPECT_FALSE(verify_signature_with(key->text, 5, MANIFEST, signature));
}

TEST_F(SignatureTest, AgreesWithTheOpensslCommand) {
  std::string signature = test::sign(key->pem, MANIFEST);
  test::write(dir->path() / "manifest.txt", MANIFEST);
  test::write(dir->path() / "manifest.sig", signature);
  ASSERT_TRUE(test::run({"openssl", "pkey", "-in", key->pem.string(), "-pubout", "-out", (dir->path() / "pub.pem").string()}));
  EXPECT_TRUE(test::run({"openssl", "dgst", "-sha256", "-verify", (dir->path() / "pub.pem").string(), "-signature",
                         (dir->path() / "manifest.sig").string(), (dir->path() / "manifest.txt").string()}));
  EXPECT_TRUE(check(MANIFEST, signature));
  // And a signature made by the openssl command itself passes the launcher's check.
  ASSERT_TRUE(test::run({"openssl", "dgst", "-sha256", "-sign", key->pem.string(), "-out",
                         (dir->path() / "cli.sig").string(), (dir->path() / "manifest.txt").string()}));
  EXPECT_TRUE(check(MANIFEST, test::slurp(dir->path() / "cli.sig")));
}

TEST(ReleaseKey, TheLinkedKeyIsTheTestKeyWithItsCompiledInExponent) {
  EXPECT_EQ(release_key_exponent(), 3u);
  EXPECT_EQ(std::string(release_key_text()), test::slurp(QOR_TEST_RELEASE_KEY_TEXT));
  std::string signature = test::sign(test::trusted_key_pem(), MANIFEST);
  EXPECT_TRUE(verify_signature(MANIFEST, signature));
  test::TempDir dir;
  auto other = test::make_key(dir.path());
  EXPECT_FALSE(verify_signature(MANIFEST, test::sign(other.pem, MANIFEST)));
}

TEST(ReleaseKey, TheProjectKeyFileHasTheFormTheBuildReads) {
  std::string text = test::slurp(QOR_PROJECT_RELEASE_KEY_FILE);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.front(), '#');
  EXPECT_EQ(key_modulus(text).size(), 256u);
  EXPECT_NE(text.find("\ne=3\n"), std::string::npos);
  EXPECT_EQ(text.find("PRIVATE"), std::string::npos);
}

}  // namespace
}  // namespace qor
