// RSA keys and signatures for the signature and update tests, made at run time by the release
// tool's own key code (the keys a publisher makes), and the odd ones a publisher never would.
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

// A new release key pair in `dir` ("key.pem", "key.txt"), as `qor-release keygen` makes one.
TestKey make_key(const std::filesystem::path& dir);

// A private key with another public exponent (such as the usual 65537), which the release tool
// never makes, made by the openssl command in `dir`.
std::filesystem::path make_foreign_key(const std::filesystem::path& dir, unsigned exponent);

// RSASSA-PKCS1-v1_5 / SHA-256 signature of `data` (256 bytes), as `qor-release sign` makes it;
// empty when the key cannot sign.
std::string sign(const std::filesystem::path& pem, std::string_view data);

// The raw private-key operation on a 256-byte block, with no padding added: for signatures of
// padding forms the launcher must refuse.
std::string raw_private(const std::filesystem::path& pem, std::string_view block);

// Runs a command without a shell; true when it exited with 0.
bool run(const std::vector<std::string>& argv, std::string* output = nullptr);

// The key the launcher build of the tests trusts (qor_release_key_test).
std::filesystem::path trusted_key_pem();

}  // namespace qor::test
