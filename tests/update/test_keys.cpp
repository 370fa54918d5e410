#include "test_keys.hpp"

#include "platform/files.hpp"
#include "platform/spawn.hpp"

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
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

std::unique_ptr<EVP_PKEY, PkeyFree> load_private(const std::filesystem::path& pem) {
  std::FILE* file = std::fopen(pem.c_str(), "r");
  if (!file) return nullptr;
  EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

}  // namespace

bool run(const std::vector<std::string>& argv, std::string* output) {
  std::optional<std::filesystem::path> program;
  if (argv.at(0).find('/') != std::string::npos)
    program = argv[0];
  else
    program = find_on_path(argv[0]);
  if (!program) return false;
  SpawnRequest request;
  request.program = *program;
  request.args.assign(argv.begin() + 1, argv.end());
  request.err = StreamTarget::null_device();
  std::FILE* out = output ? std::tmpfile() : nullptr;
  request.out = out ? StreamTarget::descriptor(fileno(out)) : StreamTarget::null_device();
  auto end = run_and_wait(request);
  if (out) {
    std::rewind(out);
    output->clear();
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) output->append(buffer, n);
    std::fclose(out);
  }
  return end && end->exited_cleanly();
}

std::string key_text_of(const std::filesystem::path& pem) {
  std::string out;
  if (!run({"openssl", "rsa", "-in", pem.string(), "-noout", "-modulus"}, &out)) return {};
  auto at = out.find("Modulus=");
  if (at == std::string::npos) return {};
  std::string hex = out.substr(at + 8);
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "# test key\nn=" + hex + "\ne=3\n";
}

TestKey make_key(const std::filesystem::path& dir, unsigned exponent) {
  TestKey key;
  key.pem = dir / "key.pem";
  bool made = run({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-pkeyopt",
                   "rsa_keygen_pubexp:" + std::to_string(exponent), "-out", key.pem.string()});
  EXPECT_TRUE(made) << "openssl genpkey";
  key.text = key_text_of(key.pem);
  return key;
}

std::string sign(const std::filesystem::path& pem, std::string_view data) {
  auto key = load_private(pem);
  if (!key) return {};
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  std::string signature(256, '\0');
  std::size_t length = signature.size();
  if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
    return {};
  signature.resize(length);
  return signature;
}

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
