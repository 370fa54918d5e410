// The launcher's persistent choices and install records, kept in "settings.json".
#pragma once
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qor {

enum class Picture { Sharp, PixelPerfect, Crt };

std::string_view picture_name(Picture picture);

struct Settings {
  Picture picture = Picture::Sharp;
  bool fullscreen = true;
  std::string server;
  // File name in the game folder -> md5_hex of what the launcher last put there. std::map
  // orders by the bytes of the name, which is the written order.
  std::map<std::string, std::string> installed;
  std::string dos_version;
  std::string launcher_version;

  bool operator==(const Settings&) const = default;
};

Settings default_settings();

// The C0 controls but tab, DEL and the C1 controls: the characters a server may not hold. A tab
// stays on its line, and a server holding one has always been written and read back unchanged.
bool is_control_character(char32_t c);

// A server is one line of printable text: a control character, a line break above all, would
// write lines of its own into the game's QOR.CFG. A file whose server holds one is rejected
// like any other invalid value, and the field on the main screen does not take one.
bool is_acceptable_server(std::string_view server);

// The settings parsed from the text of a settings file, or nothing when the file is rejected
// whole (syntax, types, a repeated key, invalid UTF-8).
std::optional<Settings> parse_settings(std::string_view text);

// The exact text written to "settings.json".
std::string settings_text(const Settings& settings);

// Reads data_dir/"settings.json"; a missing or rejected file gives the defaults.
Settings load_settings(const std::filesystem::path& data_dir);

// Replaces data_dir/"settings.json". The failure is the system's error text; callers ignore it,
// and the old file stays whole when writing fails.
std::expected<void, std::string> save_settings(const std::filesystem::path& data_dir, const Settings& settings);

}  // namespace qor
