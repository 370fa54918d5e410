// libcurl is loaded when the first download needs it. In this program dlopen refuses it, as on
// a system where the library is missing: downloads fail with a text for the update log, and
// nothing stops. (Its own program: the library is looked up once per process.)
#include "update/download.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string_view>

extern "C" void* dlopen(const char* file, int mode) {
  if (file != nullptr && std::string_view(file).find("libcurl") != std::string_view::npos) return nullptr;
  using Dlopen = void* (*)(const char*, int);
  static const auto real = reinterpret_cast<Dlopen>(::dlsym(RTLD_NEXT, "dlopen"));
  return real(file, mode);
}

namespace qor {
namespace {

TEST(DownloadWithoutLibcurl, EveryDownloadFailsWithAText) {
  ::setenv("QOR_UPDATE_BASE", "http://127.0.0.1:9/", 1);
  const UpdateClient client = make_update_client();
  for (std::string_view path : {"launcher.txt", "release/manifest.txt"}) {
    auto got = download(client, path, 16384);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), std::string(path) + ": the HTTP client could not start");
  }
}

}  // namespace
}  // namespace qor
