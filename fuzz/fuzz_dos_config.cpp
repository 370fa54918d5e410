// The rewriting of GAME.CFG and QOR.CFG from whatever text the game folder holds: never crashes,
// always gives the lines the launcher owns, whatever the server setting holds, and a second
// rewrite changes nothing (so a file already right is never written again).
#include "core/settings.hpp"
#include "driver.hpp"
#include "game/dos_files.hpp"
#include "platform/text.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace {

// The text split at CR LF; the text must end with one.
std::vector<std::string_view> crlf_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find("\r\n");
    FUZZ_CHECK(end != std::string_view::npos);
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
  return lines;
}

}  // namespace

void fuzz_one(std::string_view input) {
  using namespace qor;
  // The first line is the server setting; the rest is the file as read, decoded as the launcher
  // decodes it.
  const auto split = input.find('\n');
  const std::string server(input.substr(0, split));
  const std::string current = to_utf8_lossy(split == std::string_view::npos ? "" : input.substr(split + 1));

  const std::string game = game_cfg_text(current);
  const auto game_lines = crlf_lines(game);
  FUZZ_CHECK(game_lines.size() >= 10);
  FUZZ_CHECK(game_lines[5] == "X:\\QOR\\");
  FUZZ_CHECK(game_cfg_text(game) == game);

  const std::string qor = qor_cfg_text(current, server);
  const auto qor_lines = crlf_lines(qor);
  FUZZ_CHECK(qor_lines.size() >= 5);
  const std::size_t n = qor_lines.size();
  FUZZ_CHECK(qor_lines[n - 4] == "PORT=1");
  FUZZ_CHECK(qor_lines[n - 3] == "CONNECT=INTERNET");
  FUZZ_CHECK(qor_lines[n - 2].starts_with("PHONE=") && qor_lines[n - 2].size() > 6);
  FUZZ_CHECK(is_acceptable_server(qor_lines[n - 2]));
  FUZZ_CHECK(qor_lines[n - 1] == "SPEED=19200");
  FUZZ_CHECK(qor_cfg_text(qor, server) == qor);
}
