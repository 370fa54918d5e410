// Downloads of 50 MB on loopback, each side measured the same way:
//   - library call against library call: download() against a plain libcurl transfer into a
//     buffer made big enough beforehand (the least a caller of libcurl can do), with and without
//     a Content-Length;
//   - process against process: fetch-once (one download() in a fresh process) against the curl
//     command, with each process's peak memory;
// and the signature check of a full-size manifest.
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
#include <cstdio>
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
    head += chunked ? "Transfer-Encoding: chunked\r\n\r\n" : "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    iovec first{head.data(), head.size()};
    if (!send_all(fd, &first, 1)) return;
    char line_end[] = "\r\n";
    for (std::size_t offset = 0; offset < body.size(); offset += PIECE) {
      const std::size_t length = std::min(PIECE, body.size() - offset);
      char size_line[32];
      const int size_length = std::snprintf(size_line, sizeof size_line, "%zx\r\n", length);
      iovec pieces[3] = {{size_line, static_cast<std::size_t>(size_length)},
                         {body.data() + offset, length},
                         {line_end, 2}};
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

void BM_Download(benchmark::State& state) {
  set_base();
  const bool chunked = state.range(0) != 0;
  qor::UpdateClient client = qor::make_update_client();
  for (auto _ : state) {
    auto got = qor::download(client, path_of(chunked), BODY_SIZE);
    if (!got || got->size() != BODY_SIZE) state.SkipWithError(got ? "short body" : got.error().c_str());
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BODY_SIZE));
}
BENCHMARK(BM_Download)->Name("Library/download")->ArgName("chunked")->Arg(0)->Arg(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

std::size_t keep_piece(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// The peer: the same library, the fewest options, a buffer already as big as the body.
void BM_Libcurl(benchmark::State& state) {
  set_base();
  const bool chunked = state.range(0) != 0;
  const std::string url = server().base() + path_of(chunked);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  for (auto _ : state) {
    std::string body;
    body.reserve(BODY_SIZE);
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep_piece);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK || body.size() != BODY_SIZE) state.SkipWithError("libcurl transfer failed");
    benchmark::DoNotOptimize(body);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BODY_SIZE));
}
BENCHMARK(BM_Libcurl)->Name("Library/libcurl")->ArgName("chunked")->Arg(0)->Arg(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void run_process(benchmark::State& state, const std::vector<std::string>& command) {
  double peak_kib = 0;
  for (auto _ : state) {
    auto run = qor::bench::run_measured(command);
    if (!run.ok) state.SkipWithError((command[0] + " failed").c_str());
    peak_kib = std::max(peak_kib, static_cast<double>(run.peak_kib));
  }
  if (peak_kib > 0) state.counters["peak_MiB"] = peak_kib / 1024.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BODY_SIZE));
}

// fetch-once keeps the body in memory, as the launcher must; curl writes it to /dev/null.
void BM_FetchOnce(benchmark::State& state) {
  set_base();
  run_process(state, {QOR_FETCH_ONCE, path_of(state.range(0) != 0), std::to_string(BODY_SIZE)});
}
BENCHMARK(BM_FetchOnce)->Name("Process/fetch-once")->ArgName("chunked")->Arg(0)->Arg(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_CurlCommand(benchmark::State& state) {
  set_base();
  run_process(state, {"curl", "-s", "-f", "-o", "/dev/null", server().base() + path_of(state.range(0) != 0)});
}
BENCHMARK(BM_CurlCommand)->Name("Process/curl")->ArgName("chunked")->Arg(0)->Arg(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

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

BENCHMARK_MAIN();
