// Reading what the fake emulator (tests/dosbox/fake_dosbox.cpp) recorded about its start.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qor::test {

struct FakeDosboxRecord {
  std::vector<std::string> args;       // argv, the program's own path first
  std::string working_dir;
  int pid = 0;
  std::vector<std::string> environment;  // NAME=VALUE entries, in the order the process got them
  std::map<int, std::string> descriptors;  // open descriptor -> what it points at
  std::optional<std::string> conf;     // the file named after --conf, when it could be read
  std::optional<std::string> resources;  // the resources folder it found; nothing: it gave up
  std::optional<std::string> mounted;  // the host folder the configuration mounted as X:
  std::optional<std::string> ran;      // the host file of the DOS program the configuration started
};

// Parses a record file's text; nothing when the text is not a whole record.
std::optional<FakeDosboxRecord> parse_fake_dosbox_record(std::string_view text);

// Reads and parses the record file.
std::optional<FakeDosboxRecord> read_fake_dosbox_record(const std::string& path);

// Waits up to ten seconds for the record of a fake started by another process (a launcher under
// test) to be whole; nothing when it never is.
std::optional<FakeDosboxRecord> wait_for_fake_dosbox_record(const std::string& path);

}  // namespace qor::test
