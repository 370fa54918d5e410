// parse_settings: never crashes, and the text written for what it accepts reads back the same.
#include "core/settings.hpp"
#include "driver.hpp"

#include <string_view>

void fuzz_one(std::string_view input) {
  using namespace qor;
  auto settings = parse_settings(input);
  if (!settings) return;
  auto again = parse_settings(settings_text(*settings));
  FUZZ_CHECK(again && *again == *settings);
}
