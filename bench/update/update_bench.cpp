// Goals: download() of 50 MB on loopback within 1.2x of `curl -o /dev/null` of the same URL (both
// measured here, against the same server); verify_signature of a 16 KiB manifest under 0.1 ms.
#include "platform/spawn.hpp"
#include "update/download.hpp"
#include "update/signature.hpp"

#include <benchmark/benchmark.h>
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

// One loopback server for the whole run, serving 50 MB of bytes.
struct Server {
  httplib::Server http;
  std::thread thread;
  int port = 0;
  std::string body;
  Server() : body(BODY_SIZE, '\0') {
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 2654435761u >> 24);
    http.Get("/big.bin", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(body.size(), "application/octet-stream",
                               [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(body.data() + offset, std::min<std::size_t>(length, 1 << 20));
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

void BM_Download50MB(benchmark::State& state) {
  set_base();
  qor::UpdateClient client = qor::make_update_client();
  for (auto _ : state) {
    auto got = qor::download(client, "big.bin", BODY_SIZE);
    if (!got || got->size() != BODY_SIZE) state.SkipWithError(got ? "short body" : got.error().text.c_str());
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BODY_SIZE));
}
BENCHMARK(BM_Download50MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_CurlCommand50MB(benchmark::State& state) {
  set_base();
  auto curl = qor::find_on_path("curl");
  if (!curl) {
    state.SkipWithError("no curl command");
    return;
  }
  qor::SpawnRequest request;
  request.program = *curl;
  request.args = {"-s", "-f", "-o", "/dev/null", server().base() + "big.bin"};
  for (auto _ : state) {
    auto end = qor::run_and_wait(request);
    if (!end || !end->exited_cleanly()) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BODY_SIZE));
}
BENCHMARK(BM_CurlCommand50MB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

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
