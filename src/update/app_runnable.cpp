#include "update/app_runnable.hpp"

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
constexpr std::string_view OTHER_PROCESSOR = "it isn't made for this Mac's processor.";
constexpr std::string_view MINIMUM_KEY = "LSMinimumSystemVersion";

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

// Where the walk through the property list is: the folders of the document it is in.
constexpr std::size_t MAX_DEPTH = 64;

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

std::expected<std::optional<std::string>, std::string> read_minimum_macos(std::string_view info_plist) {
  const auto unreadable = [] { return std::unexpected(std::string(PLIST_UNREADABLE)); };
  // Written by a tool in UTF-8, possibly with its byte order mark.
  if (info_plist.starts_with("\xef\xbb\xbf")) info_plist.remove_prefix(3);
  XmlWalk walk(info_plist);
  // The open elements, outermost first: "plist", its "dict", then whatever a value holds.
  std::vector<std::string_view> open;
  bool had_root = false;
  bool had_dict = false;
  // In the top dictionary: a key's text while it is read, then whose value comes next.
  std::optional<std::string> key;
  bool key_done = false;
  // The minimum's <string> while it is read.
  std::optional<std::string> minimum_text;
  std::optional<std::string> minimum;

  for (;;) {
    auto piece = walk.next();
    if (!piece) return unreadable();
    if (!*piece) break;
    const XmlPiece& p = **piece;
    const std::size_t depth = open.size();
    if (p.kind == XmlPiece::text) {
      if (depth == 3 && key && !key_done) {
        if (p.cdata) {
          key->append(p.data);
        } else if (!append_character_data(*key, p.data)) {
          return unreadable();
        }
      } else if (depth == 3 && minimum_text) {
        if (p.cdata) {
          minimum_text->append(p.data);
        } else if (!append_character_data(*minimum_text, p.data)) {
          return unreadable();
        }
      } else if (depth < 3 && (p.cdata || !trimmed(p.data).empty())) {
        return unreadable();  // text beside the elements that make up the list
      }
      continue;
    }
    if (p.kind == XmlPiece::end) {
      if (depth == 0 || open.back() != p.name) return unreadable();
      open.pop_back();
      if (depth == 3 && key && !key_done) {
        key_done = true;
      } else if (depth == 3 && minimum_text) {
        const std::string_view version = trimmed(*minimum_text);
        if (!is_minimum_version(version)) return unreadable();
        // Named twice: the higher of the two, so a doubt never lets an app through.
        if (!minimum || is_newer(version, *minimum)) minimum = std::string(version);
        minimum_text.reset();
      }
      continue;
    }
    // A start tag or an empty element.
    if (depth == 0) {
      if (had_root || p.name != "plist") return unreadable();
      had_root = true;
    } else if (depth == 1) {
      if (had_dict || p.name != "dict") return unreadable();  // an Info.plist is a dictionary
      had_dict = true;
    } else if (depth == 2) {
      if (!key) {
        if (p.name != "key") return unreadable();
        key.emplace();
        key_done = p.kind == XmlPiece::empty;
      } else {
        // The key's value.
        if (trimmed(*key) == MINIMUM_KEY) {
          if (p.name != "string") return unreadable();
          minimum_text.emplace();
          if (p.kind == XmlPiece::empty) return unreadable();  // an empty version
        }
        key.reset();
      }
    } else if (depth == 3 && ((key && !key_done) || minimum_text)) {
      return unreadable();  // a key or the minimum holds text only
    }
    if (p.kind == XmlPiece::start) {
      if (depth >= MAX_DEPTH) return unreadable();
      open.push_back(p.name);
    }
  }
  // A whole list: its root closed, the dictionary in it, and no key left without a value.
  if (!had_root || !had_dict || !open.empty() || key) return unreadable();
  return minimum;
}

std::expected<void, std::string> judge_app(std::string_view info_plist, std::string_view program_start,
                                           const HostFacts& host) {
  auto minimum = read_minimum_macos(info_plist);
  if (!minimum) return std::unexpected(minimum.error());
  const ProgramKind kind = read_program_kind(program_start);
  bool runs = false;
  if (kind.format == ProgramFormat::script) {
    runs = true;  // the system starts its interpreter, whatever the processor
  } else if (kind.format == host.format) {
    switch (host.processor) {
      case Processor::arm64:
        runs = kind.arm64 || (kind.x86_64 && host.translates_intel);
        break;
      case Processor::x86_64:
        runs = kind.x86_64;
        break;
      case Processor::other:
        break;
    }
  }
  // The processor first: a newer macOS would not help an app made for another one.
  if (!runs) return std::unexpected(std::string(OTHER_PROCESSOR));
  if (*minimum && is_newer(**minimum, host.os_version)) {
    return std::unexpected(fmt::format("it needs macOS {}; this Mac has {}.", **minimum, host.os_version));
  }
  return {};
}

std::expected<void, std::string> check_app_runs_here(const std::filesystem::path& app, const HostFacts& host) {
  auto plist = read_file(app / "Contents" / "Info.plist", INFO_PLIST_LIMIT);
  if (!plist) return std::unexpected(std::string(PLIST_UNREADABLE));
  auto program = read_file_start(app / "Contents" / "MacOS" / "qor-varnholt", PROGRAM_HEADER_BYTES);
  if (!program) return std::unexpected(std::string(PROGRAM_UNREADABLE));
  return judge_app(*plist, *program, host);
}

}  // namespace qor
