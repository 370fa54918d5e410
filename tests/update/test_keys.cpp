/*
 * Makes RSA keys and signatures for the tests, partly through the release code and partly through
 * OpenSSL. Keys stay on disk as PEM files, and callers pass the path from one step to the next.
 * make_key and make_foreign_key write such a file, while sign and raw_private read it again on
 * each call.
 */
#include "test_keys.hpp"

#include "platform/files.hpp"
#include "platform/spawn.hpp"
#include "qor_release/keys.hpp"
#include "support/test_support.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace qor::test {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

// Null covers both a file that won't open and a PEM that won't parse.
std::unique_ptr<EVP_PKEY, PkeyFree> load_private(const std::filesystem::path& pem) {
  std::FILE* file = std::fopen(pem.c_str(), "r");
  if (!file) return nullptr;
  EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

}  // namespace

// A name with a slash is used as a path; others are looked up on the search path. An empty argv
// throws from at(0).
bool run(const std::vector<std::string>& argv, std::string* output) {
  std::optional<std::filesystem::path> program;
  if (argv.at(0).find('/') != std::string::npos) program = argv[0];
  else program = find_on_path(argv[0]);
  if (!program) return false;
  SpawnRequest request;
  request.program = *program;
  request.args.assign(argv.begin() + 1, argv.end());
  request.err = StreamTarget::null_device();
  std::FILE* out = output ? std::tmpfile() : nullptr;
  request.out = out ? StreamTarget::descriptor(fileno(out)) : StreamTarget::null_device();
  auto end = run_and_wait(request);
  if (out) {
    // The child wrote through the same open file, which left the offset at the end of its output.
    std::rewind(out);
    output->clear();
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) output->append(buffer, n);
    std::fclose(out);
  }
  return end && end->exited_cleanly();
}

TestKey make_key(const std::filesystem::path& dir) {
  TestKey key{dir / "key.pem", {}};
  const auto made = release::make_key_pair(key.pem, dir / "key.txt", "test key");
  EXPECT_TRUE(made) << (made ? "" : made.error());
  key.text = slurp(dir / "key.txt");
  return key;
}

// A failed command is only a test failure here: the path still comes back, perhaps with no file
// behind it.
std::filesystem::path make_foreign_key(const std::filesystem::path& dir, unsigned exponent) {
  const std::filesystem::path pem = dir / "foreign-key.pem";
  EXPECT_TRUE(run({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-pkeyopt",
                   "rsa_keygen_pubexp:" + std::to_string(exponent), "-out", pem.string()}))
      << "openssl genpkey";
  return pem;
}

std::string sign(const std::filesystem::path& pem, std::string_view data) {
  return release::sign_bytes(pem, data).value_or(std::string());
}

// Without padding OpenSSL takes only a block as long as the modulus, 256 bytes for a 2048-bit key,
// and numerically below it. Any failure gives an empty string.
std::string raw_private(const std::filesystem::path& pem, std::string_view block) {
  auto key = load_private(pem);
  if (!key) return {};
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  std::string out(256, '\0');
  std::size_t length = out.size();
  if (EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1 ||
      EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                    reinterpret_cast<const unsigned char*>(block.data()), block.size()) != 1)
    return {};
  out.resize(length);
  return out;
}

std::filesystem::path trusted_key_pem() { return QOR_TEST_RELEASE_KEY_PEM; }

}  // namespace qor::test
