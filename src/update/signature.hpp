// RSASSA-PKCS1-v1_5 with SHA-256 over a 2048-bit modulus: the check of a manifest's signature.
#pragma once
#include <string>
#include <string_view>

namespace qor {

inline constexpr std::size_t SIGNATURE_SIZE = 256;

// The modulus of a key text as big-endian bytes: the first line beginning with "n=", its
// hexadecimal digits with surrounding white space ignored. Empty when there is no usable line.
std::string key_modulus(std::string_view key_text);

// The check under any key: `key_text` in the release key format (only its "n=" line is read)
// and the public exponent given separately. The release tool checks with a key given to it.
bool verify_signature_with(std::string_view key_text, unsigned exponent, std::string_view manifest,
                           std::string_view signature);

// The launcher's check: under the release key linked into this program.
bool verify_signature(std::string_view manifest, std::string_view signature);

}  // namespace qor
