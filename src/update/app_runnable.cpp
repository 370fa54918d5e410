#include "update/app_runnable.hpp"

#include "core/constants.hpp"
#include "core/version.hpp"
#include "platform/files.hpp"

#include <algorithm>
#include <cstdint>
#include <fmt/format.h>
#include <variant>
#include <vector>

namespace qor {

namespace {

constexpr std::string_view PLIST_UNREADABLE = "its Info.plist can't be read.";
constexpr std::string_view PROGRAM_UNREADABLE = "its program can't be read.";
constexpr std::string_view NO_PROGRAM_NAMED = "its Info.plist names no program.";
constexpr std::string_view EXECUTABLE_KEY = "CFBundleExecutable";
constexpr std::string_view MINIMUM_KEY = "LSMinimumSystemVersion";
constexpr std::string_view MINIMUM_BY_PROCESSOR_KEY = "LSMinimumSystemVersionByArchitecture";

// ---- Executable headers ----------------------------------------------------------------------

// Mach-O's CPU types (<mach/machine.h>): the 64-bit flag over the Intel and ARM families.
constexpr std::uint32_t CPU_TYPE_X86_64 = 0x01000007;
constexpr std::uint32_t CPU_TYPE_ARM64 = 0x0100000c;
// ELF's machines (<elf.h>).
constexpr std::uint16_t EM_X86_64 = 62;
constexpr std::uint16_t EM_AARCH64 = 183;

std::uint32_t little_u32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint32_t big_u32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

void add_cpu_type(ProgramKind& kind, std::uint32_t cpu_type) {
  kind.x86_64 = kind.x86_64 || cpu_type == CPU_TYPE_X86_64;
  kind.arm64 = kind.arm64 || cpu_type == CPU_TYPE_ARM64;
}

// A universal file: a big-endian count, then one entry per architecture (fat_arch of 20 bytes,
// fat_arch_64 of 32), each starting with its CPU type. A table that does not fit in the bytes
// read says nothing.
ProgramKind read_universal(std::string_view start, std::size_t entry_size) {
  ProgramKind kind{ProgramFormat::mach_o};
  if (start.size() < 8) return {};
  const std::uint64_t count = big_u32(start, 4);
  if (count > (start.size() - 8) / entry_size) return {};
  for (std::size_t i = 0; i < count; ++i) add_cpu_type(kind, big_u32(start, 8 + i * entry_size));
  return kind;
}

ProgramKind read_elf(std::string_view start) {
  // e_ident, e_type, then e_machine at 18 in the file's own byte order.
  if (start.size() < 20) return {};
  const auto word_size = static_cast<unsigned char>(start[4]);  // 1: 32-bit, 2: 64-bit
  const auto byte_order = static_cast<unsigned char>(start[5]);  // 1: little-endian, 2: big-endian
  if ((word_size != 1 && word_size != 2) || (byte_order != 1 && byte_order != 2)) return {};
  const auto low = static_cast<unsigned char>(start[byte_order == 1 ? 18 : 19]);
  const auto high = static_cast<unsigned char>(start[byte_order == 1 ? 19 : 18]);
  const auto machine = static_cast<std::uint16_t>(low | (high << 8));
  ProgramKind kind{ProgramFormat::elf};
  // Only 64-bit code counts: a 32-bit x86 or ARM program needs libraries these systems lack.
  kind.x86_64 = word_size == 2 && machine == EM_X86_64;
  kind.arm64 = word_size == 2 && machine == EM_AARCH64;
  return kind;
}

// ---- The XML property list -------------------------------------------------------------------

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// A version as LSMinimumSystemVersion holds one: one to four numbers separated by dots.
bool is_minimum_version(std::string_view text) {
  if (text.empty() || std::ranges::count(text, '.') > 3) return false;
  if (!std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) return false;
  return parse_version(text).has_value();
}

// Appends the text between tags with XML's character references resolved; false for a reference
// that is not one of XML's five named ones or an ASCII character by number.
bool append_character_data(std::string& out, std::string_view text) {
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    out.append(text.substr(0, amp));
    if (amp == std::string_view::npos) return true;
    text.remove_prefix(amp + 1);
    const std::size_t semicolon = text.find(';');
    if (semicolon == std::string_view::npos) return false;
    const std::string_view name = text.substr(0, semicolon);
    text.remove_prefix(semicolon + 1);
    if (name == "lt") {
      out += '<';
    } else if (name == "gt") {
      out += '>';
    } else if (name == "amp") {
      out += '&';
    } else if (name == "quot") {
      out += '"';
    } else if (name == "apos") {
      out += '\'';
    } else if (name.size() >= 2 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      std::string_view digits = name.substr(hex ? 2 : 1);
      if (digits.empty() || digits.size() > 6) return false;
      unsigned code = 0;
      for (char c : digits) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
          digit = static_cast<unsigned>(c - '0');
        } else if (hex && c >= 'a' && c <= 'f') {
          digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (hex && c >= 'A' && c <= 'F') {
          digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
          return false;
        }
        code = code * (hex ? 16 : 10) + digit;
      }
      if (code == 0 || code > 0x7f) return false;
      out += static_cast<char>(code);
    } else {
      return false;
    }
  }
  return true;
}

// One piece of an XML text: a start tag, an end tag, an empty element's tag, or character data
// (CDATA sections included). Declarations, processing instructions and comments are skipped.
struct XmlPiece {
  enum Kind { start, end, empty, text } kind;
  std::string_view name;  // of a tag
  std::string_view data;  // of text, as written
  bool cdata = false;     // text from a CDATA section, taken as it stands
};

// Walks an XML text piece by piece; nothing when the text ends, an error where it stops making sense.
class XmlWalk {
 public:
  explicit XmlWalk(std::string_view text) : rest_(text) {}

  // The next piece; nothing at the end; an error on text that is not well-formed.
  std::expected<std::optional<XmlPiece>, std::monostate> next() {
    for (;;) {
      if (rest_.empty()) return std::nullopt;
      if (rest_.front() != '<') {
        const std::size_t lt = rest_.find('<');
        XmlPiece piece{XmlPiece::text, {}, rest_.substr(0, lt)};
        rest_.remove_prefix(lt == std::string_view::npos ? rest_.size() : lt);
        return piece;
      }
      if (rest_.starts_with("<?")) {
        if (!skip_past("?>")) return fail();
      } else if (rest_.starts_with("<!--")) {
        if (!skip_past("-->")) return fail();
      } else if (rest_.starts_with("<![CDATA[")) {
        const std::size_t close = rest_.find("]]>");
        if (close == std::string_view::npos) return fail();
        XmlPiece piece{XmlPiece::text, {}, rest_.substr(9, close - 9), true};
        rest_.remove_prefix(close + 3);
        return piece;
      } else if (rest_.starts_with("<!")) {
        // A document type declaration; one with an internal subset ("[...]") is more than a
        // property list needs and is not read.
        const std::size_t gt = rest_.find('>');
        if (gt == std::string_view::npos || rest_.substr(0, gt).find('[') != std::string_view::npos) return fail();
        rest_.remove_prefix(gt + 1);
      } else {
        return tag();
      }
    }
  }

 private:
  std::string_view rest_;

  static std::unexpected<std::monostate> fail() { return std::unexpected(std::monostate{}); }

  bool skip_past(std::string_view end) {
    const std::size_t at = rest_.find(end);
    if (at == std::string_view::npos) return false;
    rest_.remove_prefix(at + end.size());
    return true;
  }

  // A start, end or empty-element tag; its attributes are passed over (quoted values may hold '>').
  std::expected<std::optional<XmlPiece>, std::monostate> tag() {
    const bool closing = rest_.starts_with("</");
    std::size_t at = closing ? 2 : 1;
    const std::size_t name_start = at;
    while (at < rest_.size() && !is_space(rest_[at]) && rest_[at] != '>' && rest_[at] != '/' && rest_[at] != '<') {
      ++at;
    }
    const std::string_view name = rest_.substr(name_start, at - name_start);
    if (name.empty()) return fail();
    char quote = 0;
    for (; at < rest_.size(); ++at) {
      const char c = rest_[at];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        if (closing) return fail();
        quote = c;
      } else if (c == '<') {
        return fail();
      } else if (c == '>') {
        break;
      }
    }
    if (at >= rest_.size()) return fail();
    const bool empty = !closing && rest_[at - 1] == '/';
    rest_.remove_prefix(at + 1);
    return XmlPiece{closing ? XmlPiece::end : (empty ? XmlPiece::empty : XmlPiece::start), name, {}};
  }
};

// How deep the elements of a property list may nest: far more than an Info.plist needs.
constexpr std::size_t MAX_DEPTH = 64;

// The higher of a minimum already read and another one.
void keep_higher(std::optional<std::string>& minimum, std::string_view version) {
  if (!minimum || is_newer(version, *minimum)) minimum = std::string(version);
}

// Reads an XML property list into the few entries of its top dictionary an app is judged by.
// Every failure is the one "can't be read".
class PlistReader {
 public:
  explicit PlistReader(std::string_view text) : walk_(text) {}

  std::expected<AppInfo, std::monostate> read() {
    // Outside the root element: only white space, comments and declarations.
    bool had_root = false;
    for (;;) {
      auto piece = walk_.next();
      if (!piece) return fail();
      if (!*piece) break;
      const XmlPiece& p = **piece;
      if (p.kind == XmlPiece::text) {
        if (!is_white(p)) return fail();
      } else if (p.kind == XmlPiece::start && p.name == "plist" && !had_root) {
        had_root = true;
        if (!read_root()) return fail();
      } else {
        return fail();
      }
    }
    if (!had_root) return fail();
    return std::move(info_);
  }

 private:
  XmlWalk walk_;
  AppInfo info_;

  static std::unexpected<std::monostate> fail() { return std::unexpected(std::monostate{}); }

  static bool is_white(const XmlPiece& p) { return !p.cdata && trimmed(p.data).empty(); }

  // The next piece; running out of text inside an element fails.
  std::expected<XmlPiece, std::monostate> need() {
    auto piece = walk_.next();
    if (!piece || !*piece) return fail();
    return **piece;
  }

  // Inside <plist>: one dictionary, the app's.
  std::expected<void, std::monostate> read_root() {
    bool had_dict = false;
    for (;;) {
      auto p = need();
      if (!p) return fail();
      if (p->kind == XmlPiece::text) {
        if (!is_white(*p)) return fail();
      } else if (p->kind == XmlPiece::end) {
        if (p->name != "plist" || !had_dict) return fail();
        return {};
      } else if (p->name == "dict" && !had_dict) {
        had_dict = true;
        if (p->kind == XmlPiece::start &&
            !read_dict(2, [this](std::string_view key, const XmlPiece& value) { return top_entry(key, value); })) {
          return fail();
        }
      } else {
        return fail();
      }
    }
  }

  // The text of an element whose start tag was read, up to its end tag, with XML's references
  // resolved; an element inside it fails.
  std::expected<std::string, std::monostate> read_text(std::string_view name) {
    std::string text;
    for (;;) {
      auto p = need();
      if (!p) return fail();
      if (p->kind == XmlPiece::end) {
        if (p->name != name) return fail();
        return text;
      }
      if (p->kind != XmlPiece::text) return fail();
      if (p->cdata) {
        text.append(p->data);
      } else if (!append_character_data(text, p->data)) {
        return fail();
      }
    }
  }

  // Passes over the rest of an element whose start tag was read at `depth`, whatever it holds.
  std::expected<void, std::monostate> skip(std::string_view name, std::size_t depth) {
    for (;;) {
      auto p = need();
      if (!p) return fail();
      if (p->kind == XmlPiece::end) {
        if (p->name != name) return fail();
        return {};
      }
      if (p->kind == XmlPiece::start) {
        if (depth + 1 >= MAX_DEPTH || !skip(p->name, depth + 1)) return fail();
      }
    }
  }

  // A value of no interest: passed over.
  std::expected<void, std::monostate> skip_value(const XmlPiece& value, std::size_t depth) {
    if (value.kind == XmlPiece::empty) return {};
    return skip(value.name, depth);
  }

  // A version the key's value holds: a <string> of one to four numbers.
  std::expected<std::string, std::monostate> read_minimum(const XmlPiece& value) {
    if (value.kind != XmlPiece::start || value.name != "string") return fail();  // an empty one too
    auto text = read_text(value.name);
    if (!text) return fail();
    const std::string_view version = trimmed(*text);
    if (!is_minimum_version(version)) return fail();
    return std::string(version);
  }

  // The entries of a <dict> whose start tag was read at `depth`, in pairs of a <key> and its value;
  // `entry` reads (or passes over) each value and fails the whole list when it cannot.
  template <class Entry>
  std::expected<void, std::monostate> read_dict(std::size_t depth, Entry entry) {
    if (depth >= MAX_DEPTH) return fail();
    std::optional<std::string> key;
    for (;;) {
      auto p = need();
      if (!p) return fail();
      if (p->kind == XmlPiece::text) {
        if (!is_white(*p)) return fail();  // text beside the elements that make up the list
      } else if (p->kind == XmlPiece::end) {
        if (p->name != "dict" || key) return fail();  // a key left without its value
        return {};
      } else if (!key) {
        if (p->name != "key") return fail();
        if (p->kind == XmlPiece::empty) {
          key.emplace();
        } else {
          auto text = read_text(p->name);
          if (!text) return fail();
          key = std::move(*text);
        }
      } else {
        if (!entry(trimmed(*key), *p)) return fail();
        key.reset();
      }
    }
  }

  std::expected<void, std::monostate> top_entry(std::string_view key, const XmlPiece& value) {
    if (key == MINIMUM_KEY) {
      auto minimum = read_minimum(value);
      if (!minimum) return fail();
      keep_higher(info_.minimum_macos, *minimum);
      return {};
    }
    if (key == EXECUTABLE_KEY) {
      if (value.name != "string") return fail();
      std::string name;
      if (value.kind == XmlPiece::start) {
        auto text = read_text(value.name);
        if (!text) return fail();
        name = std::move(*text);
      }
      // Named twice: which one the system takes is no reason to guess.
      if (info_.executable && *info_.executable != name) return fail();
      info_.executable = std::move(name);
      return {};
    }
    if (key == MINIMUM_BY_PROCESSOR_KEY) {
      if (value.name != "dict") return fail();
      if (value.kind == XmlPiece::empty) return {};
      return read_dict(
          3, [this](std::string_view processor, const XmlPiece& entry) -> std::expected<void, std::monostate> {
            std::optional<std::string>* minimum = processor == "x86_64"  ? &info_.minimum_x86_64
                                                  : processor == "arm64" ? &info_.minimum_arm64
                                                  : processor == "i386"  ? &info_.minimum_i386
                                                  : processor == "ppc"   ? &info_.minimum_ppc
                                                  : processor == "ppc64" ? &info_.minimum_ppc64
                                                                         : nullptr;
            if (minimum == nullptr) return skip_value(entry, 4);
            auto version = read_minimum(entry);
            if (!version) return fail();
            keep_higher(*minimum, *version);
            return {};
          });
    }
    return skip_value(value, 3);
  }
};

}  // namespace

ProgramKind read_program_kind(std::string_view start) {
  if (start.starts_with("#!")) return {ProgramFormat::script};
  if (start.starts_with("\x7f"
                        "ELF")) {
    return read_elf(start);
  }
  if (start.size() < 8) return {};
  // A thin Mach-O file in the byte order of its processor: both of ours are little-endian.
  const std::uint32_t little = little_u32(start, 0);
  if (little == 0xfeedfacf) {
    ProgramKind kind{ProgramFormat::mach_o};
    add_cpu_type(kind, little_u32(start, 4));
    return kind;
  }
  if (little == 0xfeedface) return {ProgramFormat::mach_o};  // 32-bit code: no Mac of today runs it
  const std::uint32_t big = big_u32(start, 0);
  if (big == 0xfeedface || big == 0xfeedfacf) return {ProgramFormat::mach_o};  // PowerPC
  if (big == 0xcafebabe) return read_universal(start, 20);
  if (big == 0xcafebabf) return read_universal(start, 32);
  return {};
}

std::expected<AppInfo, std::string> read_app_info(std::string_view info_plist) {
  // Written by a tool in UTF-8, possibly with its byte order mark.
  if (info_plist.starts_with("\xef\xbb\xbf")) info_plist.remove_prefix(3);
  auto info = PlistReader(info_plist).read();
  if (!info) return std::unexpected(std::string(PLIST_UNREADABLE));
  return std::move(*info);
}

std::string lack_words(const MacLacks& lacks, const HostFacts& host) {
  if (lacks.macos) return fmt::format("needs macOS {}; this Mac has {}", *lacks.macos, host.os_version);
  return "isn't made for this Mac's processor";
}

std::expected<void, AppRefusal> judge_app(const AppInfo& info, std::string_view program_start, const HostFacts& host) {
  // The system starts the program the Info.plist names; the relaunch starts the launcher's own.
  if (!info.executable) return std::unexpected(AppRefusal{std::string(NO_PROGRAM_NAMED)});
  if (*info.executable != LAUNCHER_EXECUTABLE) {
    return std::unexpected(
        AppRefusal{fmt::format("its Info.plist names another program than {}.", LAUNCHER_EXECUTABLE)});
  }
  const ProgramKind kind = read_program_kind(program_start);
  // The code that runs here, whose own minimum counts: this Mac's processor's, or Intel code
  // through Rosetta. A script runs its interpreter, which is this Mac's.
  const std::optional<std::string>* processor_minimum = nullptr;
  if (kind.format == ProgramFormat::script) {
    processor_minimum = host.processor == Processor::arm64    ? &info.minimum_arm64
                        : host.processor == Processor::x86_64 ? &info.minimum_x86_64
                                                              : nullptr;
  } else if (kind.format == host.format) {
    switch (host.processor) {
      case Processor::arm64:
        if (kind.arm64) {
          processor_minimum = &info.minimum_arm64;
        } else if (kind.x86_64 && host.translates_intel) {
          processor_minimum = &info.minimum_x86_64;
        }
        break;
      case Processor::x86_64:
        if (kind.x86_64) processor_minimum = &info.minimum_x86_64;
        break;
      case Processor::other:
        break;
    }
  }
  const bool runs = kind.format == ProgramFormat::script || processor_minimum != nullptr;
  // The processor first: a newer macOS would not help an app made for another one.
  const auto refuse = [&](MacLacks lacks) {
    return std::unexpected(AppRefusal{fmt::format("it {}.", lack_words(lacks, host)), lacks});
  };
  if (!runs) return refuse(MacLacks{});
  std::optional<std::string> minimum = info.minimum_macos;
  if (processor_minimum != nullptr && processor_minimum->has_value()) keep_higher(minimum, **processor_minimum);
  if (minimum && is_newer(*minimum, host.os_version)) return refuse(MacLacks{*minimum});
  return {};
}

std::expected<void, AppRefusal> judge_app(std::string_view info_plist, std::string_view program_start,
                                          const HostFacts& host) {
  auto info = read_app_info(info_plist);
  if (!info) return std::unexpected(AppRefusal{info.error()});
  return judge_app(*info, program_start, host);
}

std::expected<void, AppRefusal> check_app_runs_here(const std::filesystem::path& app, const HostFacts& host) {
  auto plist = read_file(app / "Contents" / "Info.plist", INFO_PLIST_LIMIT);
  if (!plist) return std::unexpected(AppRefusal{std::string(PLIST_UNREADABLE)});
  auto info = read_app_info(*plist);
  if (!info) return std::unexpected(AppRefusal{info.error()});
  // Another name is refused before any file is read by it: it may lead anywhere.
  if (info->executable != LAUNCHER_EXECUTABLE) return judge_app(*info, {}, host);
  auto program = read_file_start(app / "Contents" / "MacOS" / *info->executable, PROGRAM_HEADER_BYTES);
  if (!program) return std::unexpected(AppRefusal{std::string(PROGRAM_UNREADABLE)});
  return judge_app(*info, *program, host);
}

}  // namespace qor
