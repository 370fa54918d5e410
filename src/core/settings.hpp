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
// whole (syntax, types, a repeated key, invalid UTF-8). The text is a JSON object whose members
// are the fields by name, in any order; missing ones keep their defaults and unknown ones are
// skipped. It may also be a JSON array of the fields' values in their written order (picture,
// fullscreen, server, installed, dos_version, launcher_version): missing values at its end keep
// their defaults, and a value after the last field rejects the file. The launcher reads that
// form but never writes it.
std::optional<Settings> parse_settings(std::string_view text);

// The exact text written to "settings.json".
std::string settings_text(const Settings& settings);

// What data_dir/"settings.json" gave: its settings, or the defaults when it is missing, cannot be
// read within its bound or is rejected. A rejected file's bytes come along, so that start-up can
// keep them aside before its save writes the defaults over them; a file that is missing, too
// large or no regular file gave no bytes, and brings none.
struct LoadedSettings {
  Settings settings;
  std::optional<std::string> rejected;
};
LoadedSettings read_settings_file(const std::filesystem::path& data_dir);

// The settings alone.
Settings load_settings(const std::filesystem::path& data_dir);

// Keeps a rejected settings file's bytes, exactly, as data_dir/"settings.json.rejected" (the
// newest rejection replaces an older one), so a hand-edited file with one slip is not lost with
// the player's server and install records. Written through a temporary name and flushed like
// every other file; the failure is the system's error text.
std::expected<void, std::string> keep_rejected_settings(const std::filesystem::path& data_dir, std::string_view bytes);

// Replaces data_dir/"settings.json". The failure is the system's error text; callers ignore it,
// and the old file stays whole when writing fails.
std::expected<void, std::string> save_settings(const std::filesystem::path& data_dir, const Settings& settings);

}  // namespace qor
