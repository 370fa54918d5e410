#include "core/settings.hpp"

#include "core/constants.hpp"
#include "core/json_events.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"

#include <array>
#include <set>

namespace qor {

namespace {

constexpr std::array<std::string_view, 6> FIELD_NAMES = {"picture",     "fullscreen", "server",
                                                         "installed",   "dos_version", "launcher_version"};
enum Field { PICTURE, FULLSCREEN, SERVER, INSTALLED, DOS_VERSION, LAUNCHER_VERSION_FIELD, UNKNOWN };

std::optional<Picture> picture_from_name(std::string_view name) {
  if (name == "Sharp") return Picture::Sharp;
  if (name == "PixelPerfect") return Picture::PixelPerfect;
  if (name == "Crt") return Picture::Crt;
  return std::nullopt;
}

// A file far beyond any real settings file is not read at all.
constexpr std::size_t MAX_SETTINGS_BYTES = std::size_t{1} << 20;

// Streams the file through the token reader so that a huge or deeply nested file is checked
// without building a document: unknown members are skipped as they pass by.
class SettingsReader : public JsonEvents {
 public:
  Settings settings = default_settings();

  bool null() override { return scalar(Kind::Null); }
  bool boolean(bool v) override {
    bool_value_ = v;
    return scalar(Kind::Bool);
  }
  bool number(std::string_view) override { return scalar(Kind::Number); }
  bool string(std::string& v) override {
    string_value_ = std::move(v);
    return scalar(Kind::String);
  }

  bool start_object() override {
    ++depth_;
    if (depth_ == 1) {
      top_is_object_ = true;
      return true;
    }
    if (depth_ == 2) {
      if (!top_is_object_ && array_index_ >= FIELD_NAMES.size()) return false;  // a seventh value
      Field f = current_field();
      if (f == INSTALLED) {
        in_installed_ = true;
        settings.installed.clear();
        return true;
      }
      return f == UNKNOWN;  // any known field other than `installed` cannot be an object
    }
    if (in_installed_) return false;  // a value inside `installed` must be a string
    return true;
  }
  bool end_object() override {
    if (depth_ == 2 && in_installed_) in_installed_ = false;
    --depth_;
    if (depth_ == 1) ++array_index_;
    return true;
  }
  bool start_array() override {
    ++depth_;
    if (depth_ == 1) {
      top_is_object_ = false;
      return true;
    }
    if (in_installed_) return false;
    if (depth_ > 2) return true;
    if (!top_is_object_ && array_index_ >= FIELD_NAMES.size()) return false;  // a seventh value
    return current_field() == UNKNOWN;
  }
  bool end_array() override {
    --depth_;
    if (depth_ == 1) ++array_index_;
    return true;
  }
  bool key(std::string& k) override {
    if (depth_ == 1) {
      field_ = UNKNOWN;
      for (std::size_t i = 0; i < FIELD_NAMES.size(); ++i) {
        if (k == FIELD_NAMES[i]) field_ = static_cast<Field>(i);
      }
      if (!seen_keys_.insert(k).second) return false;  // a repeated member rejects the file
    } else if (depth_ == 2 && in_installed_) {
      installed_name_ = std::move(k);
    }
    return true;
  }

 private:
  enum class Kind { Null, Bool, Number, String };

  // The field the value at depth 2 (object member or array element) belongs to.
  Field current_field() const {
    if (top_is_object_) return field_;
    return array_index_ < FIELD_NAMES.size() ? static_cast<Field>(array_index_) : UNKNOWN;
  }

  bool scalar(Kind kind) {
    if (depth_ == 0) return false;  // the document must be an object or an array
    if (in_installed_) {
      if (depth_ != 2 || kind != Kind::String) return false;
      settings.installed[installed_name_] = std::move(string_value_);
      return true;
    }
    if (depth_ > 1) return true;  // inside an unknown member's value
    if (!top_is_object_ && array_index_ >= FIELD_NAMES.size()) return false;  // a seventh value
    bool ok = assign(current_field(), kind);
    if (!top_is_object_) ++array_index_;
    return ok;
  }

  bool assign(Field field, Kind kind) {
    switch (field) {
      case PICTURE: {
        if (kind != Kind::String) return false;
        auto p = picture_from_name(string_value_);
        if (!p) return false;
        settings.picture = *p;
        return true;
      }
      case FULLSCREEN:
        if (kind != Kind::Bool) return false;
        settings.fullscreen = bool_value_;
        return true;
      case SERVER:
      case DOS_VERSION:
      case LAUNCHER_VERSION_FIELD: {
        if (kind != Kind::String) return false;
        std::string& target = field == SERVER        ? settings.server
                              : field == DOS_VERSION ? settings.dos_version
                                                     : settings.launcher_version;
        target = std::move(string_value_);
        return true;
      }
      case INSTALLED:
        return false;  // must be an object
      case UNKNOWN:
        return true;
    }
    return false;
  }

  int depth_ = 0;
  bool top_is_object_ = true;
  bool in_installed_ = false;
  std::size_t array_index_ = 0;
  Field field_ = UNKNOWN;
  std::set<std::string> seen_keys_;
  std::string installed_name_;
  std::string string_value_;
  bool bool_value_ = false;
};

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += HEX[(c >> 4) & 0xF];
          out += HEX[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

std::string_view picture_name(Picture picture) {
  switch (picture) {
    case Picture::Sharp: return "Sharp";
    case Picture::PixelPerfect: return "PixelPerfect";
    case Picture::Crt: return "Crt";
  }
  return "Sharp";
}

Settings default_settings() {
  Settings s;
  s.server = default_server();
  return s;
}

std::optional<Settings> parse_settings(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  SettingsReader reader;
  if (!read_json(text, reader)) return std::nullopt;
  return std::move(reader.settings);
}

std::string settings_text(const Settings& s) {
  std::string out = "{\n  \"picture\": ";
  append_json_string(out, picture_name(s.picture));
  out += ",\n  \"fullscreen\": ";
  out += s.fullscreen ? "true" : "false";
  out += ",\n  \"server\": ";
  append_json_string(out, s.server);
  out += ",\n  \"installed\": ";
  if (s.installed.empty()) {
    out += "{}";
  } else {
    out += "{\n";
    bool first = true;
    for (const auto& [name, digest] : s.installed) {
      if (!first) out += ",\n";
      first = false;
      out += "    ";
      append_json_string(out, name);
      out += ": ";
      append_json_string(out, digest);
    }
    out += "\n  }";
  }
  out += ",\n  \"dos_version\": ";
  append_json_string(out, s.dos_version);
  out += ",\n  \"launcher_version\": ";
  append_json_string(out, s.launcher_version);
  out += "\n}";
  return out;
}

Settings load_settings(const std::filesystem::path& data_dir) {
  auto text = read_file(data_dir / "settings.json", MAX_SETTINGS_BYTES);
  if (!text) return default_settings();
  return parse_settings(*text).value_or(default_settings());
}

std::expected<void, std::string> save_settings(const std::filesystem::path& data_dir, const Settings& settings) {
  const std::filesystem::path path = data_dir / "settings.json";
  const std::string text = settings_text(settings);
  // Every start saves the settings, which the file mostly holds already, byte for byte. Writing
  // them again would put a flush to the disk, tens of milliseconds on a busy one, before the
  // window's first frame, and change nothing.
  if (auto current = read_file(path, MAX_SETTINGS_BYTES); current && *current == text) return {};
  return replace_file(path, text);
}

}  // namespace qor
