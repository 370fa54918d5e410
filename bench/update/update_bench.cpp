// Downloads of 50 MB on loopback, each side measured the same way, with and without a
// Content-Length, in alternating rounds:
//   - library call against library call: download() against a plain libcurl transfer into a
//     buffer made big enough beforehand (the least a caller of libcurl can do);
//   - process against process: fetch-once (one download() in a fresh process, its peak memory
//     reported) against the curl command;
// then, as a Google benchmark, the signature check of a full-size manifest.
// Goals: without a Content-Length a download takes no more than 1.1x the time and the same
// memory as with one; verify_signature of a 16 KiB manifest under 0.1 ms.
#include "measured_run.hpp"
#include "update/download.hpp"
#include "update/signature.hpp"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

constexpr std::size_t BODY_SIZE = 50 * 1000 * 1000;
constexpr std::size_t PIECE = 1 << 20;

// One loopback server for the whole run, serving the same 50 MB with a Content-Length
// ("length.bin") and chunked, without one ("chunked.bin"), in pieces of 1 MiB. It is a few
// lines of sockets rather than an HTTP library so that both answers cost the server the same:
// a chunk is its size line, the piece and a line end in one writev, with no copy of the piece.
struct Server {
  int listener = -1;
  int port = 0;
  std::thread thread;
  std::string body;
  Server() : body(BODY_SIZE, '\0') {
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 2654435761u >> 24);
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::abort();
    }
    port = ntohs(address.sin_port);
    thread = std::thread([this] {
      for (;;) {
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;  // the listener was shut down
        answer(connection);
        ::close(connection);
      }
    });
  }
  ~Server() {
    ::shutdown(listener, SHUT_RDWR);
    thread.join();
    ::close(listener);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

 private:
  static bool send_all(int fd, iovec* pieces, int count) {
    while (count > 0) {
      ssize_t sent = ::writev(fd, pieces, count);
      if (sent <= 0) return false;
      while (count > 0 && static_cast<std::size_t>(sent) >= pieces->iov_len) {
        sent -= static_cast<ssize_t>(pieces->iov_len);
        ++pieces;
        --count;
      }
      if (count > 0) {
        pieces->iov_base = static_cast<char*>(pieces->iov_base) + sent;
        pieces->iov_len -= static_cast<std::size_t>(sent);
      }
    }
    return true;
  }

  // One request per connection: read up to the blank line, answer, close.
  void answer(int fd) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const bool chunked = request.starts_with("GET /chunked.bin ");
    if (!chunked && !request.starts_with("GET /length.bin ")) {
      std::string head = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      iovec piece{head.data(), head.size()};
      send_all(fd, &piece, 1);
      return;
    }
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    head += chunked ? "Transfer-Encoding: chunked\r\n\r\n"
                    : "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    iovec first{head.data(), head.size()};
    if (!send_all(fd, &first, 1)) return;
    char line_end[] = "\r\n";
    for (std::size_t offset = 0; offset < body.size(); offset += PIECE) {
      const std::size_t length = std::min(PIECE, body.size() - offset);
      char size_line[32];
      const int size_length = std::snprintf(size_line, sizeof size_line, "%zx\r\n", length);
      iovec pieces[3] = {
          {size_line, static_cast<std::size_t>(size_length)}, {body.data() + offset, length}, {line_end, 2}};
      if (chunked ? !send_all(fd, pieces, 3) : !send_all(fd, &pieces[1], 1)) return;
    }
    if (chunked) {
      char last[] = "0\r\n\r\n";
      iovec end{last, 5};
      send_all(fd, &end, 1);
    }
  }
};

Server& server() {
  static Server s;
  return s;
}

void set_base() {
  ::setenv("QOR_UPDATE_BASE", server().base().c_str(), 1);
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
}

const char* path_of(bool chunked) { return chunked ? "chunked.bin" : "length.bin"; }

// One transfer by each side, timed from the call to the last byte kept.
double download_ms(bool chunked) {
  static const qor::UpdateClient client = qor::make_update_client();
  const auto start = std::chrono::steady_clock::now();
  auto got = qor::download(client, path_of(chunked), BODY_SIZE);
  if (!got || got->size() != BODY_SIZE) std::fprintf(stderr, "download failed\n");
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::size_t keep_piece(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// The peer: the same library, the fewest options, a buffer already as big as the body.
double libcurl_ms(bool chunked) {
  const std::string url = server().base() + path_of(chunked);
  const auto start = std::chrono::steady_clock::now();
  std::string body;
  body.reserve(BODY_SIZE);
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep_piece);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK || body.size() != BODY_SIZE) std::fprintf(stderr, "libcurl transfer failed\n");
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Series {
  std::vector<double> ms, peak_mib;
};

// Every side with and without a Content-Length, one transfer each per round, the order turned
// round every other round, so that whatever else the machine does falls on all of them alike.
void compare_downloads() {
  set_base();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const char* forced = std::getenv("BENCH_ROUNDS");
  const int rounds = forced != nullptr ? std::max(1, std::atoi(forced)) : 15;
  using Side = std::function<qor::bench::Measured(bool)>;
  const std::vector<std::pair<std::string, Side>> sides = {
      {"download() in the benchmark", [](bool c) { return qor::bench::Measured{download_ms(c), 0, 0, true}; }},
      {"plain libcurl in the benchmark", [](bool c) { return qor::bench::Measured{libcurl_ms(c), 0, 0, true}; }},
      {"fetch-once process",
       [](bool c) { return qor::bench::run_measured({QOR_FETCH_ONCE, path_of(c), std::to_string(BODY_SIZE)}); }},
      {"curl command process",
       [](bool c) {
         return qor::bench::run_measured({"curl", "-s", "-f", "-o", "/dev/null", server().base() + path_of(c)});
       }},
  };
  std::map<std::pair<std::size_t, bool>, Series> results;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < sides.size(); ++i) {
      for (int turn = 0; turn < 2; ++turn) {
        const bool chunked = (turn == 0) == (round % 2 == 0);
        const auto run = sides[i].second(chunked);
        if (!run.ok) std::fprintf(stderr, "%s failed\n", sides[i].first.c_str());
        results[{i, chunked}].ms.push_back(run.wall_ms);
        results[{i, chunked}].peak_mib.push_back(static_cast<double>(run.peak_kib) / 1024.0);
      }
    }
  }
  std::printf("50 MB on loopback, medians of %d alternating rounds:\n", rounds);
  std::printf("%-32s %14s %14s %8s %16s %16s\n", "", "length ms", "chunked ms", "ratio", "length peak MiB",
              "chunked peak MiB");
  for (std::size_t i = 0; i < sides.size(); ++i) {
    const double with = qor::bench::median(results[{i, false}].ms);
    const double without = qor::bench::median(results[{i, true}].ms);
    const double peak_with = qor::bench::median(results[{i, false}].peak_mib);
    const double peak_without = qor::bench::median(results[{i, true}].peak_mib);
    std::printf("%-32s %14.1f %14.1f %7.2fx", sides[i].first.c_str(), with, without, without / with);
    if (peak_with > 0) std::printf(" %16.1f %16.1f", peak_with, peak_without);
    std::printf("\n");
  }
  std::fflush(stdout);
}

// A release key made for the run (exponent 3, as the release tool makes them).
struct Key {
  EVP_PKEY* pkey = nullptr;
  std::string text;
  Key() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    BIGNUM* e = BN_new();
    BN_set_word(e, 3);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 2048);
    EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e);
    EVP_PKEY_generate(ctx, &pkey);
    BN_free(e);
    EVP_PKEY_CTX_free(ctx);
    BIGNUM* n = nullptr;
    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &n);
    unsigned char bytes[256];
    BN_bn2binpad(n, bytes, 256);
    BN_free(n);
    text = "# bench key\nn=";
    char hex[3];
    for (unsigned char b : bytes) {
      std::snprintf(hex, sizeof hex, "%02x", b);
      text += hex;
    }
    text += "\ne=3\n";
  }
  ~Key() { EVP_PKEY_free(pkey); }
  std::string sign(const std::string& data) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::string sig(256, '\0');
    std::size_t length = sig.size();
    EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, pkey);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &length,
                   reinterpret_cast<const unsigned char*>(data.data()), data.size());
    EVP_MD_CTX_free(ctx);
    return sig;
  }
};

void BM_VerifySignature16KiB(benchmark::State& state) {
  static Key key;
  std::string manifest = "QORUPD 1\nVERSION 1.6.0\n";
  while (manifest.size() + 86 <= 16384) manifest += "FILE QOR.COM 12345\nSHA " + std::string(64, 'a') + "\n";
  manifest.resize(16384, '\n');
  std::string signature = key.sign(manifest);
  for (auto _ : state) {
    bool valid = qor::verify_signature_with(key.text, 3, manifest, signature);
    if (!valid) state.SkipWithError("the signature did not verify");
    benchmark::DoNotOptimize(valid);
  }
}
BENCHMARK(BM_VerifySignature16KiB)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  compare_downloads();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
