/*
 * Reads a folder tree from disk into a sorted map of relative names to entries, then cuts and
 * compares such maps in memory. Only snapshot, with contents for file bytes, touches the disk. The
 * cuts return new maps and leave their input as it was. The comparison looks each name up in both
 * trees and words both sides with show.
 */
#include "disk_tree.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <fstream>
#include <set>
#include <sstream>

namespace qor::faults {

namespace fs = std::filesystem;

std::optional<std::string> contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  // An empty file sets failbit on out, not on in, so it yields an empty string rather than
  // nullopt.
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return out.str();
}

Tree snapshot(const fs::path& root) {
  Tree tree;
  // The walk's own error code: one the reading of an entry sets must not end the walk.
  std::error_code walk;
  for (auto it = fs::recursive_directory_iterator(root, walk); !walk && it != fs::recursive_directory_iterator();
       it.increment(walk)) {
    std::error_code ec;
    const std::string name = fs::relative(it->path(), root, ec).generic_string();
    Entry entry;
    // Looks at the link itself, so a link to a folder becomes 'l', not 'd'.
    const auto status = it->symlink_status(ec);
    if (fs::is_symlink(status)) {
      entry.kind = 'l';
      entry.content = fs::read_symlink(it->path(), ec).string();
    } else if (fs::is_directory(status)) {
      entry.kind = 'd';
    } else if (fs::is_regular_file(status)) {
      entry.content = contents(it->path()).value_or("<unreadable>");
      entry.executable = (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
    } else {
      entry.kind = 'o';
    }
    entry.modified = fs::last_write_time(it->path(), ec);
    tree[name] = std::move(entry);
  }
  return tree;
}

Tree subtree(const Tree& tree, const std::string& prefix) {
  Tree out;
  // The slash keeps siblings out: for "app", "app/bin" becomes "bin", while "app" and "app2/x" are
  // left out.
  const std::string start = prefix + "/";
  // Names with the same start are neighbours in the sorted map, so the first mismatch ends the
  // range.
  for (auto it = tree.lower_bound(start); it != tree.end() && it->first.starts_with(start); ++it) {
    out[it->first.substr(start.size())] = it->second;
  }
  return out;
}

Tree outside(const Tree& tree, const std::vector<std::string>& excluded) {
  Tree out;
  for (const auto& [name, entry] : tree) {
    // Without a slash, find gives npos and the whole name is the top, so an excluded folder's own
    // entry goes too.
    const std::string top = name.substr(0, name.find('/'));
    if (std::find(excluded.begin(), excluded.end(), top) == excluded.end()) out[name] = entry;
  }
  return out;
}

std::optional<Entry> find(const Tree& tree, const std::string& name) {
  auto it = tree.find(name);
  if (it == tree.end()) return std::nullopt;
  return it->second;
}

std::string show(const std::optional<Entry>& entry) {
  if (!entry) return "absent";
  if (entry->kind == 'd') return "a folder";
  if (entry->kind == 'l') return "a link to " + entry->content;
  if (entry->kind == 'o') return "something else";
  std::string head = entry->content.substr(0, 24);
  for (char& c : head) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '.';
  }
  return fmt::format("{} bytes \"{}\"{}", entry->content.size(), head, entry->executable ? " executable" : "");
}

std::string tree_difference(const Tree& now, const Tree& want) {
  std::vector<std::string> lines;
  std::set<std::string> names;
  for (const auto& [name, entry] : now) names.insert(name);
  for (const auto& [name, entry] : want) names.insert(name);
  for (const auto& name : names) {
    auto a = find(now, name);
    auto b = find(want, name);
    // Equality ignores modified, so a changed time alone gives no line.
    if (a != b) lines.push_back(fmt::format("{}: {} instead of {}", name, show(a), show(b)));
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size() && i < 6; ++i) out += "\n      " + lines[i];
  // Eight differences give six lines and "... 2 more"; equal trees give an empty string.
  if (lines.size() > 6) out += fmt::format("\n      ... {} more", lines.size() - 6);
  return out;
}

}  // namespace qor::faults
