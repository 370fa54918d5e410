// parse_manifest under both headers: never crashes, and whatever it accepts obeys the format's
// rules and survives a round trip through the text the release tool writes.
#include "driver.hpp"
#include "update/manifest.hpp"

#include <string_view>

void fuzz_one(std::string_view input) {
  using namespace qor;
  for (std::string_view header : {LAUNCHER_MANIFEST_HEADER, GAME_MANIFEST_HEADER}) {
    auto manifest = parse_manifest(input, header);
    if (!manifest) continue;
    FUZZ_CHECK(input.starts_with(header));
    FUZZ_CHECK(input.ends_with('\n'));
    FUZZ_CHECK(!manifest->entries.empty());
    for (const auto& entry : manifest->entries) {
      FUZZ_CHECK(is_valid_manifest_name(entry.name));
      FUZZ_CHECK(entry.name.find('/') == std::string::npos);
      FUZZ_CHECK(entry.sha256.size() == 64);
      FUZZ_CHECK(entry.platform.find(' ') == std::string::npos);
      if (header == GAME_MANIFEST_HEADER) FUZZ_CHECK(entry.platform.empty());
    }
    auto again = parse_manifest(manifest_text(*manifest, header), header);
    FUZZ_CHECK(again && *again == *manifest);
  }
}
