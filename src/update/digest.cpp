#include "update/download.hpp"

#include <openssl/sha.h>

namespace qor {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * SHA256_DIGEST_LENGTH);
  for (unsigned char b : digest) {
    out += HEX[b >> 4];
    out += HEX[b & 15];
  }
  return out;
}

}  // namespace qor
