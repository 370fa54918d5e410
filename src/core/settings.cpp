#include "core/settings.hpp"

#include "core/constants.hpp"
#include "core/data_layout.hpp"
#include "core/json_events.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"

#include <array>
#include <set>
#include <type_traits>
#include <variant>

namespace qor {

namespace {

// The fields in their written order, each with its JSON form given by the type of its member.
// Reading, writing and the array form's positions all go by this one table, so a new setting is
// one row here. `accepts` narrows what a text field may hold beyond being a string.
using InstalledTable = std::map<std::string, std::string>;
using Member = std::variant<Picture Settings::*, bool Settings::*, std::string Settings::*, InstalledTable Settings::*>;
struct Field {
  std::string_view name;
  Member member;
  bool (*accepts)(std::string_view text) = nullptr;
};

constexpr auto FIELDS = std::to_array<Field>({
    {"picture", &Settings::picture},
    {"fullscreen", &Settings::fullscreen},
    {"server", &Settings::server, is_acceptable_server},
    {"installed", &Settings::installed},
    {"dos_version", &Settings::dos_version},
    {"launcher_version", &Settings::launcher_version},
});
// The index of a member that is no setting.
constexpr std::size_t UNKNOWN = FIELDS.size();

constexpr std::array<std::string_view, 3> PICTURE_NAMES = {"Sharp", "PixelPerfect", "Crt"};

std::optional<Picture> picture_from_name(std::string_view name) {
  for (std::size_t i = 0; i < PICTURE_NAMES.size(); ++i) {
    if (name == PICTURE_NAMES[i]) return static_cast<Picture>(i);
  }
  return std::nullopt;
}

bool is_table(std::size_t field) {
  return field < FIELDS.size() && std::holds_alternative<InstalledTable Settings::*>(FIELDS[field].member);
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
      if (past_the_fields()) return false;
      const std::size_t f = current_field();
      if (is_table(f)) {
        in_installed_ = true;
        settings.installed.clear();
        return true;
      }
      return f == UNKNOWN;  // no other setting is an object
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
    if (past_the_fields()) return false;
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
      for (std::size_t i = 0; i < FIELDS.size(); ++i) {
        if (k == FIELDS[i].name) field_ = i;
      }
      if (!seen_keys_.insert(k).second) return false;  // a repeated member rejects the file
    } else if (depth_ == 2 && in_installed_) {
      installed_name_ = std::move(k);
    }
    return true;
  }

 private:
  enum class Kind { Null, Bool, Number, String };

  // In the array form, a value after the last field's: it rejects the file, whatever it is.
  bool past_the_fields() const { return !top_is_object_ && array_index_ >= FIELDS.size(); }

  // The field the value at depth 2 (object member or array element) belongs to.
  std::size_t current_field() const {
    if (top_is_object_) return field_;
    return array_index_ < FIELDS.size() ? array_index_ : UNKNOWN;
  }

  bool scalar(Kind kind) {
    if (depth_ == 0) return false;  // the document must be an object or an array
    if (in_installed_) {
      if (depth_ != 2 || kind != Kind::String) return false;
      settings.installed[installed_name_] = std::move(string_value_);
      return true;
    }
    if (depth_ > 1) return true;  // inside an unknown member's value
    if (past_the_fields()) return false;
    bool ok = assign(current_field(), kind);
    if (!top_is_object_) ++array_index_;
    return ok;
  }

  // Puts a scalar into its setting; false when the setting has another JSON form.
  bool assign(std::size_t field, Kind kind) {
    if (field == UNKNOWN) return true;
    const Field& row = FIELDS[field];
    return std::visit(
        [&](auto member) {
          using Value = std::remove_reference_t<decltype(settings.*member)>;
          if constexpr (std::is_same_v<Value, Picture>) {
            auto picture = kind == Kind::String ? picture_from_name(string_value_) : std::nullopt;
            if (picture) settings.*member = *picture;
            return picture.has_value();
          } else if constexpr (std::is_same_v<Value, bool>) {
            if (kind == Kind::Bool) settings.*member = bool_value_;
            return kind == Kind::Bool;
          } else if constexpr (std::is_same_v<Value, std::string>) {
            if (kind != Kind::String || (row.accepts != nullptr && !row.accepts(string_value_))) return false;
            settings.*member = std::move(string_value_);
            return true;
          } else {
            return false;  // the table is an object, never a scalar
          }
        },
        row.member);
  }

  int depth_ = 0;
  bool top_is_object_ = true;
  bool in_installed_ = false;
  std::size_t array_index_ = 0;
  std::size_t field_ = UNKNOWN;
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
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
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

// "{}" when empty; otherwise one row a line, indented by four spaces, in name order.
void append_installed(std::string& out, const InstalledTable& installed) {
  if (installed.empty()) {
    out += "{}";
    return;
  }
  out += "{\n";
  for (auto row = installed.begin(); row != installed.end(); ++row) {
    if (row != installed.begin()) out += ",\n";
    out += "    ";
    append_json_string(out, row->first);
    out += ": ";
    append_json_string(out, row->second);
  }
  out += "\n  }";
}

}  // namespace

std::string_view picture_name(Picture picture) {
  const auto i = static_cast<std::size_t>(picture);
  return i < PICTURE_NAMES.size() ? PICTURE_NAMES[i] : PICTURE_NAMES[0];
}

bool is_control_character(char32_t c) { return (c < 0x20 && c != U'\t') || (c >= 0x7F && c <= 0x9F); }

bool is_acceptable_server(std::string_view server) {
  for (std::size_t i = 0; i < server.size(); ++i) {
    const auto byte = static_cast<unsigned char>(server[i]);
    if (byte < 0x80 && is_control_character(byte)) return false;
    // U+0080 to U+009F, in UTF-8 0xC2 followed by 0x80 to 0x9F.
    if (byte == 0xC2 && i + 1 < server.size() && static_cast<unsigned char>(server[i + 1]) <= 0x9F) return false;
  }
  return true;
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
  std::string out = "{\n";
  for (const Field& row : FIELDS) {
    if (&row != FIELDS.data()) out += ",\n";
    out += "  ";
    append_json_string(out, row.name);
    out += ": ";
    std::visit(
        [&](auto member) {
          const auto& value = s.*member;
          using Value = std::remove_cvref_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, Picture>) {
            append_json_string(out, picture_name(value));
          } else if constexpr (std::is_same_v<Value, bool>) {
            out += value ? "true" : "false";
          } else if constexpr (std::is_same_v<Value, std::string>) {
            append_json_string(out, value);
          } else {
            append_installed(out, value);
          }
        },
        row.member);
  }
  out += "\n}";
  return out;
}

LoadedSettings read_settings_file(const std::filesystem::path& data_dir) {
  auto text = read_file(settings_file(data_dir), MAX_SETTINGS_BYTES);
  if (!text) return {default_settings(), std::nullopt};
  if (auto settings = parse_settings(*text)) return {std::move(*settings), std::nullopt};
  return {default_settings(), std::move(*text)};
}

Settings load_settings(const std::filesystem::path& data_dir) { return read_settings_file(data_dir).settings; }

std::expected<void, std::string> keep_rejected_settings(const std::filesystem::path& data_dir, std::string_view bytes) {
  return replace_file(rejected_settings_file(data_dir), bytes);
}

std::expected<void, std::string> save_settings(const std::filesystem::path& data_dir, const Settings& settings) {
  const std::filesystem::path path = settings_file(data_dir);
  const std::string text = settings_text(settings);
  // Every start saves the settings, which the file mostly holds already, byte for byte. Writing
  // them again would put a flush to the disk, tens of milliseconds on a busy one, before the
  // window's first frame, and change nothing.
  if (auto current = read_file(path, text.size()); current && *current == text) return {};
  return replace_file(path, text);
}

}  // namespace qor
