#include "keys.hpp"

#include "platform/files.hpp"

#include <fmt/format.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace qor::release {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct BnFree {
  void operator()(BIGNUM* p) const { BN_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

std::string openssl_error(std::string_view what) {
  unsigned long code = ERR_get_error();
  char text[256] = "unknown error";
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return fmt::format("{}: {}", what, text);
}

std::expected<Pkey, std::string> read_private(const std::filesystem::path& pem) {
  auto text = read_file(pem, std::size_t{1} << 20);  // a PEM key is a few kilobytes
  if (!text) return std::unexpected(fmt::format("{}: {}", pem.string(), text.error()));
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text->data(), static_cast<int>(text->size())));
  Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  // The key's bytes stay in this process only as long as they must.
  OPENSSL_cleanse(text->data(), text->size());
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
    return std::unexpected(fmt::format("{}: not an RSA private key", pem.string()));
  return key;
}

std::expected<std::string, std::string> key_text_of(EVP_PKEY* key, std::string_view comment) {
  BIGNUM* n_raw = nullptr;
  BIGNUM* e_raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n_raw) != 1 ||
      EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e_raw) != 1) {
    BN_free(n_raw);
    return std::unexpected(openssl_error("reading the key"));
  }
  std::unique_ptr<BIGNUM, BnFree> n(n_raw), e(e_raw);
  if (BN_num_bits(n.get()) != KEY_BITS) return std::unexpected(fmt::format("the key is not {} bits", KEY_BITS));
  if (!BN_is_word(e.get(), KEY_EXPONENT))
    return std::unexpected(fmt::format("the key's public exponent is not {}", KEY_EXPONENT));
  unsigned char bytes[KEY_BITS / 8];
  BN_bn2binpad(n.get(), bytes, sizeof bytes);
  std::string hex;
  for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return fmt::format("# {}\nn={}\ne={:x}\n", comment, hex, KEY_EXPONENT);
}

// Creates the file for the owner alone; refuses to replace an existing one.
std::expected<void, std::string> write_new_file(const std::filesystem::path& path, std::string_view bytes,
                                                mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(fmt::format("{}: {}", path.string(), errno_text(errno)));
  std::string failure;
  if (::fchmod(fd, mode) != 0) failure = errno_text(errno);
  std::size_t done = 0;
  while (failure.empty() && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = errno_text(errno);
    else done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && failure.empty()) failure = errno_text(errno);
  if (!failure.empty()) {
    ::unlink(path.c_str());
    return std::unexpected(fmt::format("{}: {}", path.string(), failure));
  }
  return {};
}

// Makes the folder and any missing folder above it, each for its owner alone: the folder of a
// private key is nobody else's business. A folder that exists is left as it is.
std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return {};
  if (auto made = make_private_folder(folder.parent_path()); !made) return made;
  if (::mkdir(folder.c_str(), 0700) != 0) {
    if (errno == EEXIST) return {};  // made meanwhile by someone else: theirs to keep as it is
    return std::unexpected(fmt::format("{}: {}", folder.string(), errno_text(errno)));
  }
  // mkdir's mode passes through the process's mask; say it exactly.
  if (::chmod(folder.c_str(), 0700) != 0)
    return std::unexpected(fmt::format("{}: {}", folder.string(), errno_text(errno)));
  return {};
}

}  // namespace

std::expected<void, std::string> make_key_pair(const std::filesystem::path& private_pem,
                                               const std::filesystem::path& public_text, std::string_view comment) {
  std::error_code ec;
  if (std::filesystem::exists(private_pem, ec) || std::filesystem::exists(public_text, ec))
    return std::unexpected(std::string("refusing to replace an existing key file"));
  if (auto folder = make_private_folder(private_pem.parent_path()); !folder) return folder;

  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  std::unique_ptr<BIGNUM, BnFree> e(BN_new());
  EVP_PKEY* raw = nullptr;
  if (!ctx || !e || !BN_set_word(e.get(), KEY_EXPONENT) || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), KEY_BITS) != 1 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) != 1 || EVP_PKEY_generate(ctx.get(), &raw) != 1)
    return std::unexpected(openssl_error("making the key"));
  Pkey key(raw);

  auto text = key_text_of(key.get(), comment);
  if (!text) return std::unexpected(text.error());

  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_secmem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return std::unexpected(openssl_error("writing the key"));
  char* pem_data = nullptr;
  long pem_size = BIO_get_mem_data(bio.get(), &pem_data);
  if (auto written = write_new_file(private_pem, std::string_view(pem_data, static_cast<std::size_t>(pem_size)), 0600);
      !written)
    return written;
  if (auto written = write_new_file(public_text, *text, 0644); !written) {
    ::unlink(private_pem.c_str());
    return written;
  }
  return {};
}

std::expected<std::string, std::string> public_key_text(const std::filesystem::path& private_pem,
                                                        std::string_view comment) {
  auto key = read_private(private_pem);
  if (!key) return std::unexpected(key.error());
  return key_text_of(key->get(), comment);
}

std::expected<std::string, std::string> sign_bytes(const std::filesystem::path& private_pem, std::string_view bytes) {
  auto key = read_private(private_pem);
  if (!key) return std::unexpected(key.error());
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  std::string signature(static_cast<std::size_t>(EVP_PKEY_get_size(key->get())), '\0');
  std::size_t length = signature.size();
  if (!ctx || EVP_DigestSignInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key->get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
    return std::unexpected(openssl_error("signing"));
  signature.resize(length);
  return signature;
}

std::expected<unsigned, std::string> key_text_exponent(std::string_view key_text) {
  std::size_t at = 0;
  while (at < key_text.size()) {
    std::size_t end = key_text.find('\n', at);
    std::string_view line = key_text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (line.size() == 3 && line.starts_with("e=")) {
      char c = line[2];
      if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
      if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
      if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return std::unexpected(std::string("the key text has no \"e=\" line with one hexadecimal digit"));
}

}  // namespace qor::release
