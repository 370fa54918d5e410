/*
 * Turns the record that the fake emulator writes back into a FakeDosboxRecord. Reading loads the
 * file and passes its text to the parser; waiting repeats the read until a record parses, which
 * works because an empty or cut-off text gives nothing.
 */
#include "dosbox/fake_dosbox_record.hpp"

#include "support/test_support.hpp"

#include <charconv>
#include <chrono>
#include <thread>

namespace qor::test {

// Sizes, not line ends, delimit values, so "arg 3\na\nb\n" yields the one argument "a\nb". Empty
// text parses as a record with no fields.
std::optional<FakeDosboxRecord> parse_fake_dosbox_record(std::string_view text) {
  FakeDosboxRecord record;
  while (!text.empty()) {
    // Each field: KEY SIZE LF, then SIZE bytes, then LF.
    auto space = text.find(' ');
    auto eol = text.find('\n');
    if (space == std::string_view::npos || eol == std::string_view::npos || space > eol) return std::nullopt;
    std::string_view key = text.substr(0, space);
    std::size_t size = 0;
    auto digits = text.substr(space + 1, eol - space - 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    text.remove_prefix(eol + 1);
    // The extra byte is the closing line feed: after "cwd 4\n" at least five bytes must follow.
    if (text.size() < size + 1 || text[size] != '\n') return std::nullopt;
    std::string value(text.substr(0, size));
    text.remove_prefix(size + 1);

    if (key == "arg") {
      record.args.push_back(std::move(value));
    } else if (key == "cwd") {
      record.working_dir = std::move(value);
    } else if (key == "fd") {
      // Only the first space separates, so a target path may contain spaces.
      auto gap = value.find(' ');
      if (gap == std::string::npos) return std::nullopt;
      record.descriptors[std::stoi(value.substr(0, gap))] = value.substr(gap + 1);
    } else if (key == "pid") {
      record.pid = std::stoi(value);
    } else if (key == "env") {
      record.environment.push_back(std::move(value));
    } else if (key == "conf") {
      record.conf = std::move(value);
    } else if (key == "resources") {
      record.resources = std::move(value);
    } else if (key == "mounted") {
      record.mounted = std::move(value);
    } else if (key == "ran") {
      record.ran = std::move(value);
    } else {
      // An unknown key rejects the whole record; a field added to the fake needs a branch here.
      return std::nullopt;
    }
  }
  return record;
}

std::optional<FakeDosboxRecord> read_fake_dosbox_record(const std::string& path) {
  std::string text = slurp(path);
  if (text.empty()) return std::nullopt;
  return parse_fake_dosbox_record(text);
}

std::optional<FakeDosboxRecord> wait_for_fake_dosbox_record(const std::string& path) {
  std::optional<FakeDosboxRecord> record;
  // 100 tries with 100 ms before each make the ten seconds.
  for (int i = 0; i < 100 && !record; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    record = read_fake_dosbox_record(path);
  }
  return record;
}

}  // namespace qor::test
