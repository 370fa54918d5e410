#include "update/digest.hpp"

#include "platform/numbers.hpp"

#include <openssl/sha.h>

namespace qor {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return hex_text(digest);
}

bool matches_entry(std::string_view bytes, const ManifestEntry& entry) {
  // The size first: a file of another size is not hashed at all.
  return bytes.size() == entry.size && sha256_hex(bytes) == entry.sha256;
}

}  // namespace qor
