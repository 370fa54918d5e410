// A folder tree as the fault driver sees it: every entry below a root with its kind, bytes and
// executable bit, read with the standard library rather than the launcher's own helpers under
// test, and the ways the driver cuts and compares such trees.
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qor::faults {

// The whole file, or nothing when it cannot be read.
std::optional<std::string> contents(const std::filesystem::path& path);

struct Entry {
  char kind = 'f';  // f file, d folder, l symbolic link, o anything else
  std::string content;
  bool executable = false;  // an app whose launcher lost this bit is not whole
  // Compared only outside the data folder: inside it, a file rewritten with the same bytes is fine.
  std::filesystem::file_time_type modified;
  bool operator==(const Entry& other) const {
    return kind == other.kind && content == other.content && executable == other.executable;
  }
};
// Relative path (with "/") -> entry, for everything below a root.
using Tree = std::map<std::string, Entry>;

Tree snapshot(const std::filesystem::path& root);

// The entries below `prefix` (a relative path), keyed by their path below it.
Tree subtree(const Tree& tree, const std::string& prefix);

// Everything outside the given top-level folders.
Tree outside(const Tree& tree, const std::vector<std::string>& excluded);

std::optional<Entry> find(const Tree& tree, const std::string& name);

// An entry in a few words: its kind, or its size and first bytes.
std::string show(const std::optional<Entry>& entry);

// How `now` differs from `want`, a few lines at most.
std::string tree_difference(const Tree& now, const Tree& want);

}  // namespace qor::faults
