/*
 * Verifies an RSA signature by raising it to the public exponent and comparing the result with a
 * block built afresh from the manifest, so no padding is ever parsed out of the opened value.
 * verify_signature supplies the release key to verify_signature_with, which takes the modulus from
 * key_modulus and the block from expected_block. Each failure on the way, from an unusable key to
 * a failed allocation, ends in a plain false.
 */
#include "update/signature.hpp"

#include "update/release_key.hpp"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <array>
#include <cstring>
#include <memory>

namespace qor {

namespace {

struct BnFree {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct BnCtxFree {
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// The DER prefix of a SHA-256 DigestInfo, with the NULL parameters that PKCS #1 writes.
constexpr std::array<unsigned char, 19> SHA256_DIGEST_INFO = {
    0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The caller must have checked the character with is_hex_digit, because whatever is neither a
// digit nor lower case is computed as upper case: 'F' gives 70 - 65 + 10 = 15.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// 0x00 0x01, 0xFF padding, 0x00, DigestInfo, digest: the one block a valid signature opens to.
std::array<unsigned char, SIGNATURE_SIZE> expected_block(std::string_view manifest) {
  std::array<unsigned char, SIGNATURE_SIZE> block{};
  block.fill(0xff);
  block[0] = 0x00;
  block[1] = 0x01;
  // With 256 bytes in all this is 256 - 32 - 19 - 1 = 204: the zero separator sits at 204, the
  // DigestInfo at 205 to 223 and the digest at 224 to 255. Bytes 2 to 203 keep the 0xFF from fill.
  std::size_t at = SIGNATURE_SIZE - SHA256_DIGEST_LENGTH - SHA256_DIGEST_INFO.size() - 1;
  block[at++] = 0x00;
  std::memcpy(block.data() + at, SHA256_DIGEST_INFO.data(), SHA256_DIGEST_INFO.size());
  at += SHA256_DIGEST_INFO.size();
  SHA256(reinterpret_cast<const unsigned char*>(manifest.data()), manifest.size(), block.data() + at);
  return block;
}

}  // namespace

std::string key_modulus(std::string_view key_text) {
  std::string_view rest = key_text;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // The prefix must stand at the very start of the line; an indented "n=" is passed over.
    if (!line.starts_with("n=")) continue;
    std::string_view digits = line.substr(2);
    while (!digits.empty() && is_blank(digits.front())) digits.remove_prefix(1);
    while (!digits.empty() && is_blank(digits.back())) digits.remove_suffix(1);
    if (digits.empty()) return {};
    for (char c : digits)
      if (!is_hex_digit(c)) return {};
    std::string bytes;
    // An odd count lacks a leading zero, so the first digit becomes a byte of its own: "abc" gives
    // 0x0A, 0xBC. The count left is even, which keeps digits[i + 1] below in range.
    if (digits.size() % 2 != 0) {
      bytes += static_cast<char>(hex_value(digits.front()));
      digits.remove_prefix(1);
    }
    for (std::size_t i = 0; i < digits.size(); i += 2)
      bytes += static_cast<char>(hex_value(digits[i]) * 16 + hex_value(digits[i + 1]));
    return bytes;  // only the first "n=" line counts
  }
  return {};
}

bool verify_signature_with(std::string_view key_text, unsigned exponent, std::string_view manifest,
                           std::string_view signature) {
  if (signature.size() != SIGNATURE_SIZE) return false;
  std::string modulus = key_modulus(key_text);
  if (modulus.empty()) return false;

  auto bytes = [](std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  Bn n(BN_bin2bn(bytes(modulus), static_cast<int>(modulus.size()), nullptr));
  Bn s(BN_bin2bn(bytes(signature), static_cast<int>(signature.size()), nullptr));
  Bn e(BN_new());
  Bn m(BN_new());
  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
  // The pointers are tested first, since BN_set_word writes through e.
  if (!n || !s || !e || !m || !ctx || !BN_set_word(e.get(), exponent)) return false;
  // A zero modulus would make the arithmetic meaningless; s must be a residue below n.
  if (BN_is_zero(n.get()) || BN_cmp(s.get(), n.get()) >= 0) return false;
  // The operands are public, so the non-constant-time exponentiation is fine.
  if (!BN_mod_exp(m.get(), s.get(), e.get(), n.get(), ctx.get())) return false;

  std::array<unsigned char, SIGNATURE_SIZE> opened{};
  if (BN_bn2binpad(m.get(), opened.data(), static_cast<int>(opened.size())) != static_cast<int>(opened.size()))
    return false;  // m does not fit in 256 bytes: the modulus is larger than 2048 bits
  auto expected = expected_block(manifest);
  return CRYPTO_memcmp(opened.data(), expected.data(), opened.size()) == 0;
}

bool verify_signature(std::string_view manifest, std::string_view signature) {
  return verify_signature_with(release_key_text(), release_key_exponent(), manifest, signature);
}

}  // namespace qor
