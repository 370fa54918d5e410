// RSA keys for signing releases: making them, reading them, signing with them.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qor::release {

// The public exponent of every release key. The key text's "e=" line holds one hexadecimal
// digit, which rules out 65537; the launcher compares the whole opened block, which is what
// makes a small exponent safe.
inline constexpr unsigned KEY_EXPONENT = 3;
inline constexpr int KEY_BITS = 2048;

// Makes a key pair: the private key as PEM, readable by its owner only, and the public key text.
// Neither file may exist yet.
std::expected<void, std::string> make_key_pair(const std::filesystem::path& private_pem,
                                               const std::filesystem::path& public_text, std::string_view comment);

// The public key text ("# comment", "n=...", "e=...") of a private key file.
std::expected<std::string, std::string> public_key_text(const std::filesystem::path& private_pem,
                                                        std::string_view comment);

// The 256-byte RSASSA-PKCS1-v1_5 / SHA-256 signature of the bytes.
std::expected<std::string, std::string> sign_bytes(const std::filesystem::path& private_pem, std::string_view bytes);

// The exponent named by a key text's "e=" line (one hexadecimal digit).
std::expected<unsigned, std::string> key_text_exponent(std::string_view key_text);

}  // namespace qor::release
