/*
 * Checks JSON text and turns it into calls on a JsonEvents handler in a single forward pass,
 * building no tree. The reader holds the position and knows the tokens; read_json holds the
 * grammar, with a stack of open containers in place of recursion. Each turn of its main loop reads
 * one value, then closes whatever containers end there and reads the next key if an object is to
 * go on. A syntax error or a handler's false stops the reading at once, so a handler may already
 * have received events from a text that is then refused.
 */
#include "core/json_events.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace qor {

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  void skip_white_space() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }
  bool at_end() const { return pos_ >= text_.size(); }
  // At the end this gives '\0', which a NUL byte in the text gives too; take() therefore also asks
  // at_end().
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  bool take(char c) {
    if (peek() != c || at_end()) return false;
    ++pos_;
    return true;
  }
  bool take_word(std::string_view word) {
    // The position never passes the end, so substr cannot throw; near the end it yields a shorter
    // piece, which simply does not match.
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  std::optional<std::string_view> number() {
    const std::size_t start = pos_;
    take('-');
    // A leading zero stands alone: for "01" the number ends after "0", and read_json then refuses
    // the "1" because it is neither a comma nor a closing bracket.
    if (take('0')) {
    } else if (!digits()) {
      return std::nullopt;
    }
    if (take('.') && !digits()) return std::nullopt;
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!digits()) return std::nullopt;
    }
    return text_.substr(start, pos_ - start);
  }

  // After the opening quotation mark, up to and including the closing one.
  bool string(std::string& out) {
    out.clear();
    for (;;) {
      if (at_end()) return false;
      const char c = text_[pos_++];
      if (c == '"') return true;
      // The cast matters where char is signed: bytes of 0x80 and above would be negative there,
      // and all non-ASCII text would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_end()) return false;
      switch (text_[pos_++]) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          auto unit = hex4();
          if (!unit) return false;
          std::uint32_t code = *unit;
          if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a low surrogate alone
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (!take_word("\\u")) return false;
            auto low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
          }
          append_utf8(out, code);
          break;
        }
        default:
          return false;
      }
    }
  }

 private:
  bool digits() {
    const std::size_t start = pos_;
    while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  std::optional<std::uint32_t> hex4() {
    if (text_.size() - pos_ < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return std::nullopt;
      }
    }
    return value;
  }

  // The caller has already refused lone surrogates and joined pairs, so the code is at most
  // 0x10FFFF and fits four bytes. U+20AC, for example, takes the three-byte branch and becomes E2
  // 82 AC.
  static void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

bool read_json(std::string_view text, JsonEvents& events) {
  Reader in(text);
  // The open containers, innermost last: true for an object, false for an array.
  std::vector<bool> open;
  // One buffer serves keys and strings alike, and each is decoded over the one before.
  std::string scratch;

  in.skip_white_space();
  for (;;) {
    // A value.
    const char c = in.peek();
    bool container_closed_at_once = false;
    if (in.take('{')) {
      if (!events.start_object()) return false;
      open.push_back(true);
      in.skip_white_space();
      if (in.take('}')) {
        open.pop_back();
        if (!events.end_object()) return false;
        container_closed_at_once = true;
      }
    } else if (in.take('[')) {
      if (!events.start_array()) return false;
      open.push_back(false);
      in.skip_white_space();
      if (in.take(']')) {
        open.pop_back();
        if (!events.end_array()) return false;
        container_closed_at_once = true;
      } else {
        continue;  // the array's first value
      }
    } else if (in.take('"')) {
      if (!in.string(scratch) || !events.string(scratch)) return false;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      auto number = in.number();
      if (!number || !events.number(*number)) return false;
    } else if (in.take_word("true")) {
      if (!events.boolean(true)) return false;
    } else if (in.take_word("false")) {
      if (!events.boolean(false)) return false;
    } else if (in.take_word("null")) {
      if (!events.null()) return false;
    } else {
      return false;
    }

    // An object just opened wants its first key; otherwise a value has ended.
    bool want_key = !open.empty() && open.back() && !container_closed_at_once && c == '{';
    if (!want_key) {
      for (;;) {
        in.skip_white_space();
        // The outermost value is complete, so only white space may have followed it.
        if (open.empty()) return in.at_end();
        if (in.take(',')) {
          in.skip_white_space();
          // In an array the main loop goes on to a value, in an object to a key; neither can start
          // with a closing bracket, so a trailing comma is refused.
          want_key = open.back();
          break;
        }
        if (open.back() ? in.take('}') : in.take(']')) {
          const bool was_object = open.back();
          open.pop_back();
          if (!(was_object ? events.end_object() : events.end_array())) return false;
          // A closed container is itself a finished value of the one around it, so the same checks
          // run again; "]]}" unwinds here step by step.
          continue;
        }
        return false;
      }
    }
    if (want_key) {
      if (!in.take('"') || !in.string(scratch) || !events.key(scratch)) return false;
      in.skip_white_space();
      if (!in.take(':')) return false;
      in.skip_white_space();
    }
  }
}

}  // namespace qor
