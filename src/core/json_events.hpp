// A strict JSON reader (RFC 8259) that reports each token as it passes, for files whose shape
// the caller checks as it goes. Nothing is built and nothing recurses, so any size or depth of
// input is read in one pass; numbers are checked for their form and never converted, so no
// valid number is out of range.
//
// Why not a library: each one measured against the settings file's rules accepts or refuses
// something these rules decide the other way. nlohmann-json's sax_parse accepts a NUL after the
// value and refuses 1e400 (a valid number, out of a double's range); RapidJSON accepts the NUL and
// a lone low surrogate escape; simdjson's DOM refuses 1e400, and its On Demand parser accepts 01
// and [1,] inside members it skips. Any of them would change which files load.
#pragma once
#include <string>
#include <string_view>

namespace qor {

// Each call returns false to stop the reading (the text is then refused).
class JsonEvents {
 public:
  virtual ~JsonEvents() = default;
  virtual bool null() = 0;
  virtual bool boolean(bool value) = 0;
  virtual bool number(std::string_view text) = 0;
  virtual bool string(std::string& value) = 0;  // unescaped; the reader no longer needs it
  virtual bool key(std::string& name) = 0;      // unescaped, before the member's value
  virtual bool start_object() = 0;
  virtual bool end_object() = 0;
  virtual bool start_array() = 0;
  virtual bool end_array() = 0;
};

// True when the text is exactly one JSON value, with white space (space, tab, LF, CR) allowed
// around every token and nothing else anywhere, and every event was accepted. Strings must not
// hold raw control characters or escape a lone surrogate; the text's bytes outside escapes are
// passed on as they are (check the text is UTF-8 first).
bool read_json(std::string_view text, JsonEvents& events);

}  // namespace qor
