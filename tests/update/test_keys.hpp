// RSA keys and signatures made at run time with OpenSSL, for the signature and update tests.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qor::test {

struct TestKey {
  std::filesystem::path pem;  // private key
  std::string text;           // public key in the release key format
};

// A new RSA-2048 key with public exponent `exponent`, made by the openssl command in `dir`.
TestKey make_key(const std::filesystem::path& dir, unsigned exponent = 3);

// The release key text of a private key file.
std::string key_text_of(const std::filesystem::path& pem);

// RSASSA-PKCS1-v1_5 / SHA-256 signature of `data` (256 bytes), made by OpenSSL's own signer.
std::string sign(const std::filesystem::path& pem, std::string_view data);

// The raw private-key operation on a 256-byte block, with no padding added: for signatures of
// padding forms the launcher must refuse.
std::string raw_private(const std::filesystem::path& pem, std::string_view block);

// Runs a command without a shell; true when it exited with 0.
bool run(const std::vector<std::string>& argv, std::string* output = nullptr);

// The key the launcher build of the tests trusts (qor_release_key_test).
std::filesystem::path trusted_key_pem();

}  // namespace qor::test
