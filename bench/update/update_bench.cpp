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
#include <httplib.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

constexpr std::size_t BODY_SIZE = 50 * 1000 * 1000;
constexpr std::size_t PIECE = 1 << 20;

// One loopback server for the whole run, serving the same 50 MB with a Content-Length
// ("length.bin") and chunked, without one ("chunked.bin"), in pieces of the same size.
struct Server {
  httplib::Server http;
  std::thread thread;
  int port = 0;
  std::string body;
  Server() : body(BODY_SIZE, '\0') {
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 2654435761u >> 24);
    http.Get("/length.bin", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(body.size(), "application/octet-stream",
                               [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(body.data() + offset, std::min(length, PIECE));
                               });
    });
    http.Get("/chunked.bin", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [this](std::size_t offset, httplib::DataSink& sink) {
                                         if (offset >= body.size()) {
                                           sink.done();
                                           return true;
                                         }
                                         return sink.write(body.data() + offset, std::min(body.size() - offset, PIECE));
                                       });
    });
    port = http.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { http.listen_after_bind(); });
  }
  ~Server() {
    http.stop();
    thread.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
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
