#include "update/download.hpp"

#include "platform/numbers.hpp"

#include <openssl/sha.h>

namespace qor {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return hex_text(digest);
}

}  // namespace qor
