#include "game/dos_files.hpp"

#include "core/constants.hpp"
#include "core/data_layout.hpp"
#include "core/settings.hpp"
#include "core/version.hpp"
#include "game/game_copy.hpp"
#include "game/known_files.hpp"
#include "game/names.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"

#include <cerrno>
#include <vector>

namespace qor {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t GAME_CFG_LINES = 10;
constexpr std::size_t GAME_CFG_FOLDER_LINE = 5;  // line 6, counted from 0
constexpr std::string_view GAME_CFG_FOLDER = "X:\\QOR\\";
constexpr std::array<std::string_view, GAME_CFG_LINES> GAME_CFG_DEFAULTS = {"2.22",      "E", "P", "",  "F",
                                                                            "X:\\QOR\\", "N", "Y", "Y", "4"};
constexpr std::string_view QOR_CFG_COMMENT = "; Duskhollow Varnholt - written by the launcher";
constexpr std::array<std::string_view, 4> QOR_CFG_OWNED_KEYS = {"PORT", "CONNECT", "PHONE", "SPEED"};
// The game's configuration files are a few hundred bytes; one past this is not read.
constexpr std::size_t MAX_CONFIG_BYTES = std::size_t{1} << 20;

// The game's own text files, decoded. A name that holds no file (nothing, a FIFO, a device)
// counts as empty. A file that is there but could not be read whole may hold the player's own
// lines, which rewriting it from nothing would drop: it is left alone and the play waits.
std::expected<std::string, std::string> read_text(const fs::path& path, std::string_view name) {
  auto bytes = read_file(path, MAX_CONFIG_BYTES);
  if (bytes) return to_utf8_lossy(*bytes);
  if (!qor::is_regular_file(path)) return std::string();
  if (bytes.error() == errno_text(EFBIG)) return std::unexpected(too_big_file_message(name));
  return std::unexpected(std::string(name) + ": " + bytes.error());
}

// Lines end at LF with a CR before it dropped; a last line without LF counts unless empty.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    auto lf = text.find('\n');
    if (lf == std::string_view::npos) {
      lines.emplace_back(text);
      break;
    }
    std::string_view line = text.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    text.remove_prefix(lf + 1);
  }
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

bool is_owned_key(std::string_view line) {
  std::string key = upper_case_full(trim_white_space(line.substr(0, line.find('='))));
  for (auto owned : QOR_CFG_OWNED_KEYS) {
    if (key == owned) return true;
  }
  return false;
}

// Writes the file only when its content changes, so an unchanged file keeps its time stamp. The
// new content replaces the old in one step: a crash never leaves the player's lines half gone.
std::expected<void, std::string> update_text_file(const fs::path& path, std::string_view name, std::string_view current,
                                                  const std::string& wanted) {
  if (wanted == current) return {};
  if (auto written = replace_file(path, wanted); !written) {
    return std::unexpected(std::string(name) + ": " + written.error());
  }
  return {};
}

}  // namespace

std::string game_cfg_text(std::string_view current) {
  std::vector<std::string> lines = split_lines(current);
  if (lines.size() < GAME_CFG_LINES || trim_white_space(lines[0]) != "2.22") {
    lines.assign(GAME_CFG_DEFAULTS.begin(), GAME_CFG_DEFAULTS.end());
  }
  lines[GAME_CFG_FOLDER_LINE] = GAME_CFG_FOLDER;
  return join_lines(lines);
}

std::string qor_cfg_text(std::string_view current, std::string_view server_setting) {
  std::string_view server = trim_white_space(server_setting);
  // A server the settings could not hold (a line break would add lines of its own) is no server.
  const std::string phone = server.empty() || !is_acceptable_server(server) ? default_server() : std::string(server);
  std::vector<std::string> lines;
  for (auto& line : split_lines(current)) {
    if (!is_owned_key(line)) lines.push_back(std::move(line));
  }
  if (lines.empty()) lines.emplace_back(QOR_CFG_COMMENT);
  lines.emplace_back("PORT=1");
  lines.emplace_back("CONNECT=INTERNET");
  lines.push_back("PHONE=" + phone);
  lines.emplace_back("SPEED=19200");
  return join_lines(lines);
}

std::expected<void, std::string> write_dos_files(const fs::path& data_dir, Settings& settings,
                                                 const FoundEmulator& emulator, bool force) {
  if (!emulator) return std::unexpected(emulator.error());
  const fs::path& files_dir = emulator->files_dir;
  const fs::path game = game_folder(data_dir);
  const bool newer = !force && is_newer(settings.dos_version, DOS_FILES_VERSION);

  auto installed = settings.installed;
  for (std::string_view name : SHIPPED_DOS_FILES) {
    const std::string key(name);
    auto shipped = read_file(files_dir / name, MAX_GAME_FILE_BYTES);
    if (!shipped) return std::unexpected(key + " missing from the launcher: " + shipped.error());
    const std::string s = md5_hex(*shipped);
    std::optional<std::string> c;
    if (auto current = read_file(game / name, MAX_GAME_FILE_BYTES)) c = md5_hex(*current);
    const auto row = installed.find(key);
    const std::optional<std::string> r = row != installed.end() ? std::optional<std::string>(row->second)
                                                                : std::nullopt;

    bool replace = false;
    if (!c) {
      replace = true;
    } else if (force) {
      replace = *c != s;
    } else {
      // Only a file that is still exactly what was last put there is brought up to date, and
      // never over DOS-side files of a later version than this launcher's.
      replace = r && !newer && *c == *r && *c != s;
    }

    if (replace) {
      if (auto written = replace_file(game / name, *shipped); !written) {
        return std::unexpected(key + ": " + written.error());
      }
      installed[key] = s;
    } else if (*c == s) {
      installed[key] = s;
    }
  }

  if (auto written = replace_file(game / "QORRUN.BAT", QORRUN_BAT); !written) return written;

  settings.installed = std::move(installed);
  if (!newer) settings.dos_version = std::string(DOS_FILES_VERSION);

  const auto game_cfg = read_text(game / "GAME.CFG", "GAME.CFG");
  if (!game_cfg) return std::unexpected(game_cfg.error());
  if (auto updated = update_text_file(game / "GAME.CFG", "GAME.CFG", *game_cfg, game_cfg_text(*game_cfg)); !updated) {
    return updated;
  }
  const auto qor_cfg = read_text(game / "QOR.CFG", "QOR.CFG");
  if (!qor_cfg) return std::unexpected(qor_cfg.error());
  if (auto updated = update_text_file(game / "QOR.CFG", "QOR.CFG", *qor_cfg, qor_cfg_text(*qor_cfg, settings.server));
      !updated) {
    return updated;
  }

  (void)save_settings(data_dir, settings);
  return {};
}

}  // namespace qor
