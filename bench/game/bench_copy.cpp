#include "bench_copy.hpp"

#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace qor::bench {

namespace {

constexpr std::string_view DISK_1 = "1\r\n\x1a";

std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

std::string md5_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

}  // namespace

const std::vector<std::string>& copy_names() {
  // The launcher's own table names the files; it is read here rather than linked, because the
  // table the benchmarks' launcher links is made from these very names.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> read;
    std::ifstream table(QOR_KNOWN_FILES_TABLE);
    for (std::string line; std::getline(table, line);) {
      if (line.empty() || line.front() == '#') continue;
      read.push_back(line.substr(0, line.find(' ')));
    }
    if (read.size() != 29) {
      std::fprintf(stderr, "%s: expected the 29 known names, read %zu\n", QOR_KNOWN_FILES_TABLE, read.size());
      std::exit(2);
    }
    read.emplace_back("DISK.1");
    return read;
  }();
  return names;
}

// Runs of one colour (the plain areas of pictures), repeats of earlier stretches with a byte
// changed here and there (tiles, sprites, records), bytes from a 16-colour palette, and some
// bytes no packer can shrink: together about what a DOS game's data files hold.
std::string copy_file(std::string_view name, std::size_t copy_size) {
  if (name == "DISK.1") return std::string(DISK_1);
  const std::size_t length = copy_size / 29;
  Random random{fnv1a(name) | 1};
  std::string out;
  out.reserve(length);
  while (out.size() < length) {
    const std::size_t kind = random.below(100);
    if (kind < 25) {
      out.append(8 + random.below(120), static_cast<char>(random.next() >> 56));
    } else if (kind < 55 && out.size() > 4096) {
      const std::size_t span = 16 + random.below(240);
      const std::size_t from = out.size() - 1 - random.below(std::min<std::size_t>(out.size() - span, 32768));
      for (std::size_t i = 0; i < span; ++i) {
        char c = out[from + i];
        if (random.below(16) == 0) c = static_cast<char>(random.next() >> 56);
        out.push_back(c);
      }
    } else if (kind < 80) {
      for (std::size_t i = 0, n = 16 + random.below(120); i < n; ++i) {
        out.push_back(static_cast<char>(random.next() >> 60));
      }
    } else {
      for (std::size_t i = 0, n = 16 + random.below(112); i < n; ++i) {
        out.push_back(static_cast<char>(random.next() >> 56));
      }
    }
  }
  out.resize(length);
  return out;
}

bool write_copy(const std::filesystem::path& folder, std::size_t copy_size) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return false;
  for (const auto& name : copy_names()) {
    const std::string bytes = copy_file(name, copy_size);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return false;
  }
  return true;
}

std::string copy_table_text() {
  std::string text = "# The benchmarks' game copies at every size, made by bench_copy_table: NAME DIGEST ...\n";
  for (const auto& name : copy_names()) {
    if (name == "DISK.1") continue;
    text += name;
    for (std::size_t size : COPY_SIZES) text += " " + md5_hex(copy_file(name, size));
    text += "\n";
  }
  return text;
}

}  // namespace qor::bench
