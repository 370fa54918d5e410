#include "update/signature.hpp"

#include "test_keys.hpp"
#include "support/test_support.hpp"
#include "update/release_key.hpp"

#include <openssl/bn.h>
#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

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

const std::string DIGEST_INFO_WITH_NULL("\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20",
                                        19);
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

// A modulus made for one manifest, so that a valid signature s' and s' + n both fit in 256
// bytes whatever the run: n = s'^3 - B for the expected block B and the smallest s' that makes
// n 2048 bits long. Then s'^3 mod n = B, s' is far below n, and s' + n opens to B as well; only
// the rule that s is below n turns that second form away. (A real key's modulus lets s' + n fit
// only for some manifests, so a check built on one would depend on the key drawn.)
struct MadeModulus {
  std::string key_text;
  std::string signature;  // s', 256 bytes
  std::string n;          // 256 bytes
};

MadeModulus modulus_for(const std::string& block) {
  struct BnFree {
    void operator()(BIGNUM* p) const { BN_free(p); }
  };
  using Bn = std::unique_ptr<BIGNUM, BnFree>;
  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
  auto bytes = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  Bn b(BN_bin2bn(bytes(block), static_cast<int>(block.size()), nullptr));
  Bn floor(BN_new()), lo(BN_new()), hi(BN_new()), mid(BN_new()), cube(BN_new()), n(BN_new());
  // floor = 2^2047 + B; find the smallest r with r^3 >= floor.
  BN_set_bit(floor.get(), 2047);
  BN_add(floor.get(), floor.get(), b.get());
  BN_zero(lo.get());
  BN_set_bit(hi.get(), 683);  // (2^683)^3 = 2^2049, above floor
  while (BN_cmp(lo.get(), hi.get()) < 0) {
    BN_add(mid.get(), lo.get(), hi.get());
    BN_rshift1(mid.get(), mid.get());
    BN_sqr(cube.get(), mid.get(), ctx.get());
    BN_mul(cube.get(), cube.get(), mid.get(), ctx.get());
    if (BN_cmp(cube.get(), floor.get()) >= 0) {
      BN_copy(hi.get(), mid.get());
    } else {
      BN_add_word(mid.get(), 1);
      BN_copy(lo.get(), mid.get());
    }
  }
  BN_sqr(cube.get(), lo.get(), ctx.get());
  BN_mul(cube.get(), cube.get(), lo.get(), ctx.get());
  BN_sub(n.get(), cube.get(), b.get());

  MadeModulus made;
  made.n.assign(256, '\0');
  made.signature.assign(256, '\0');
  BN_bn2binpad(n.get(), reinterpret_cast<unsigned char*>(made.n.data()), 256);
  BN_bn2binpad(lo.get(), reinterpret_cast<unsigned char*>(made.signature.data()), 256);
  made.key_text = "# made for one manifest\nn=";
  for (unsigned char c : made.n) {
    made.key_text += "0123456789abcdef"[c >> 4];
    made.key_text += "0123456789abcdef"[c & 15];
  }
  made.key_text += "\ne=3\n";
  return made;
}

std::string plus(const std::string& a, const std::string& b) {
  std::string sum(256, '\0');
  int carry = 0;
  for (int i = 255; i >= 0; --i) {
    int total = static_cast<unsigned char>(a[i]) + static_cast<unsigned char>(b[i]) + carry;
    sum[i] = static_cast<char>(total & 0xff);
    carry = total >> 8;
  }
  EXPECT_EQ(carry, 0) << "the sum does not fit in 256 bytes";
  return sum;
}

TEST_F(SignatureTest, ASignatureIsRejectedUnlessBelowTheModulusWhateverTheKey) {
  const MadeModulus made = modulus_for(block(DIGEST_INFO_WITH_NULL, MANIFEST));
  ASSERT_EQ(key_modulus(made.key_text), made.n);
  ASSERT_EQ(static_cast<unsigned char>(made.n[0]) >> 7, 1) << "a 2048-bit modulus";
  // The made key works: s' itself is a valid signature of the manifest, and of nothing else.
  ASSERT_TRUE(verify_signature_with(made.key_text, 3, MANIFEST, made.signature));
  EXPECT_FALSE(verify_signature_with(made.key_text, 3, MANIFEST + "x", made.signature));
  // s' + n fits in 256 bytes and opens to the very same block; n itself opens to zero.
  EXPECT_FALSE(verify_signature_with(made.key_text, 3, MANIFEST, plus(made.signature, made.n)));
  EXPECT_FALSE(verify_signature_with(made.key_text, 3, MANIFEST, made.n));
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
  ASSERT_TRUE(
      test::run({"openssl", "pkey", "-in", key->pem.string(), "-pubout", "-out", (dir->path() / "pub.pem").string()}));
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
