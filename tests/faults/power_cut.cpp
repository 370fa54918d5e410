/*
 * Models a folder tree as numbered nodes and works out which trees could remain if power failed
 * partway through a recorded operation. Parsing turns the event text into steps, applying each one
 * to a running copy of the disk so that later events can be resolved to nodes, and then notes for
 * every step the flush that makes it durable. Crash disks come from replaying a prefix of those
 * steps on the starting disk while leaving out chosen unflushed ones. Node ids are indexes into
 * one vector and serve both the starting disk and the steps, so nodes are appended and never
 * removed or reordered. Separate functions load a tree from the file system, write one back and
 * turn one into comparable text.
 */
#include "power_cut.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <string_view>
#include <sys/stat.h>

namespace qor::faults {

namespace fs = std::filesystem;

namespace {

// Marks a step that no later flush covers. As the largest value it wins the std::max over a swap's
// two folders and is not below any prefix, so such a step stays pending.
constexpr std::size_t NEVER = std::numeric_limits<std::size_t>::max();
// Deeper than any tree the operations make: a loop made by an odd mix of kept renames ends here.
constexpr int DEEPEST = 64;

// A file that is empty or cannot be opened gives an empty string: no characters are inserted,
// which sets the stream's fail bit, but str() still works.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Fills in node `id` from the folder at `path`, depth first. A folder that cannot be opened gives
// an end iterator through `ec` and so loads as empty.
void load_folder(Disk& disk, int id, const fs::path& path) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(path, ec)) {
    struct stat st{};
    // lstat looks at the entry itself, so a link to a folder is stored as a link and not walked
    // into. An entry whose lstat fails is left out.
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    Node node;
    node.mode = st.st_mode & 07777;
    if (S_ISDIR(st.st_mode)) {
      node.kind = 'd';
    } else if (S_ISLNK(st.st_mode)) {
      node.kind = 'l';
      node.data = fs::read_symlink(entry.path(), ec).string();
    } else {
      node.data = read_all(entry.path());
    }
    // last_write_time follows links and would give the target's time, so a link keeps no time
    // stamp.
    if (node.kind != 'l') node.modified = fs::last_write_time(entry.path(), ec);
    // The id is the index the node is about to get. Below, nodes are reached by index and not
    // through a kept reference, since push_back here and in the recursion may move the vector's
    // storage.
    const int child = static_cast<int>(disk.nodes.size());
    disk.nodes.push_back(std::move(node));
    disk.nodes[id].names[entry.path().filename().string()] = child;
    if (disk.nodes[child].kind == 'd') load_folder(disk, child, entry.path());
  }
}

void write_node(const Disk& disk, int id, const fs::path& path, int depth) {
  const Node& node = disk.nodes[id];
  if (node.kind == 'l') {
    fs::create_symlink(node.data, path);
    // Leaves before the permissions call, which would follow the link and change its target.
    return;
  }
  if (node.kind == 'd') {
    fs::create_directory(path);
    // At the depth limit the folder is still made, but left empty, so a folder that contains
    // itself cannot recurse without end.
    if (depth < DEEPEST) {
      for (const auto& [name, child] : node.names) write_node(disk, child, path / name, depth + 1);
    }
  } else {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(node.data.data(), static_cast<std::streamsize>(node.data.size()));
  }
  // Mode and time come after the contents: a folder without write permission could refuse its own
  // entries, and making entries would renew the folder's time stamp.
  fs::permissions(path, static_cast<fs::perms>(node.mode & 07777));
  // Nodes the operation changed, and those with no recorded time, keep the time of this writing.
  if (!node.touched && node.modified) fs::last_write_time(path, *node.modified);
}

// Adds one line per node, parents before children. The map keeps names sorted, so neither node ids
// nor the order of creation affect the text. An unchanged file /a with mode 0644 and three bytes
// gives "/a", "f", "644", "3", the hash and "-", separated by tabs.
void key_of(const Disk& disk, int id, const std::string& path, int depth, std::string& out) {
  const Node& node = disk.nodes[id];
  // The contents enter as size and hash, which keeps the key short. The touched flag is included
  // because write_node restores the old time stamp of untouched nodes alone, so disks differing in
  // it are written differently.
  out += fmt::format("{}\t{}\t{:o}\t{}\t{:x}\t{}\n", path, node.kind, node.mode, node.data.size(),
                     std::hash<std::string_view>{}(node.data), node.touched ? 't' : '-');
  if (node.kind != 'd' || depth >= DEEPEST) return;
  for (const auto& [name, child] : node.names) key_of(disk, child, path + "/" + name, depth + 1, out);
}

// Performs one step on a disk from which earlier steps may be missing. It therefore works with the
// node ids stored in the step and does not assume that a name still leads where it did during
// recording.
void apply(Disk& disk, const Step& s) {
  auto& nodes = disk.nodes;
  switch (s.kind) {
    case Step::Kind::Make:
      nodes[s.folder].names[s.name] = s.node;
      nodes[s.folder].touched = true;
      break;
    case Step::Kind::Write: {
      std::string& data = nodes[s.node].data;
      // A write past the end fills the gap with zero bytes, which also happens when an earlier
      // write was dropped. With 3 bytes present, 2 bytes at offset 5 grow the data to 7, and bytes
      // 3 and 4 are zero.
      if (data.size() < s.offset + s.bytes.size()) data.resize(s.offset + s.bytes.size(), '\0');
      data.replace(s.offset, s.bytes.size(), s.bytes);
      nodes[s.node].touched = true;
      break;
    }
    case Step::Kind::Size:
      nodes[s.node].data.resize(s.size, '\0');
      nodes[s.node].touched = true;
      break;
    case Step::Kind::Mode:
      nodes[s.node].mode = s.mode;
      nodes[s.node].touched = true;
      break;
    case Step::Kind::Flush:
      // A flush changes no contents; its effect is worked out in parse through flushed_at_.
      break;
    case Step::Kind::Rename: {
      auto& from = nodes[s.folder].names;
      // The old name goes only if it still holds the moved node, since with steps dropped it may
      // be missing or hold another. Erasing before inserting also keeps the name when source and
      // target are the same.
      if (auto it = from.find(s.name); it != from.end() && it->second == s.node) from.erase(it);
      nodes[s.folder2].names[s.name2] = s.node;
      nodes[s.folder].touched = nodes[s.folder2].touched = true;
      break;
    }
    case Step::Kind::Exchange:
      // Both names are set from the stored ids and not swapped in place, so the result is the same
      // even if a dropped step left one of them missing or different.
      nodes[s.folder].names[s.name] = s.node2;
      nodes[s.folder2].names[s.name2] = s.node;
      nodes[s.folder].touched = nodes[s.folder2].touched = true;
      break;
    case Step::Kind::Unlink: {
      auto& names = nodes[s.folder].names;
      // With an earlier step dropped, the name may belong to another node, which this step did not
      // remove and must leave alone.
      if (auto it = names.find(s.name); it != names.end() && it->second == s.node) names.erase(it);
      nodes[s.folder].touched = true;
      break;
    }
    case Step::Kind::Link:
      // The node now has a further name, so later writes to it show under each of its names.
      nodes[s.folder2].names[s.name2] = s.node;
      nodes[s.folder2].touched = true;
      break;
  }
}

// The nodes whose flush puts the step on the disk: the file for its bytes, the folder for a
// name (a rename's target folder, both folders of a swap).
std::vector<int> flushed_with(const Step& s) {
  switch (s.kind) {
    case Step::Kind::Write:
    case Step::Kind::Size:
    case Step::Kind::Mode:
      return {s.node};
    case Step::Kind::Make:
    case Step::Kind::Unlink:
      return {s.folder};
    case Step::Kind::Rename:
    case Step::Kind::Link:
      return {s.folder2};
    case Step::Kind::Exchange:
      return {s.folder, s.folder2};
    case Step::Kind::Flush:
      return {};
  }
  return {};
}

// Reads the record's events one by one: tab-separated fields, a write's bytes after its line.
class EventReader {
 public:
  // Holds a reference, so the text must outlive the reader.
  explicit EventReader(const std::string& text) : text_(text) {}
  // Gives false at the end of the text. Otherwise there is at least one field, since an empty line
  // yields one empty field, so callers may read fields[0].
  bool next(std::vector<std::string>& fields, std::string& bytes) {
    fields.clear();
    bytes.clear();
    if (at_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', at_);
    // A last line without a newline is still read; at_ then lands beyond the end and the next call
    // returns false.
    if (end == std::string::npos) end = text_.size();
    std::string_view line(text_.data() + at_, end - at_);
    at_ = end + 1;
    for (std::size_t from = 0;;) {
      std::size_t tab = line.find('\t', from);
      fields.emplace_back(line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
      if (tab == std::string_view::npos) break;
      from = tab + 1;
    }
    // The bytes may themselves hold tabs and newlines, so they are taken by the length in
    // fields[3] and not by searching for a line end.
    if (fields[0] == "W" && fields.size() >= 4) {
      const std::size_t length = std::stoull(fields[3]);
      // The min keeps substr from throwing when at_ is already past the end; a record cut short
      // inside the bytes yields those that are there.
      bytes = text_.substr(std::min(at_, text_.size()), length);
      // Skips the bytes and the single separator after them. With a length of 5, at_ moves on by 6
      // to the next event.
      at_ += length + 1;
    }
    return true;
  }

 private:
  const std::string& text_;
  std::size_t at_ = 0;
};

}  // namespace

bool Step::is_name_step() const {
  return kind == Kind::Make || kind == Kind::Rename || kind == Kind::Exchange || kind == Kind::Unlink ||
         kind == Kind::Link;
}

// The root goes in first to get id 0. Its mode is a fixed 0755 and it has no time stamp, as
// neither is read from the real folder.
Disk load_disk(const fs::path& root) {
  Disk disk;
  disk.nodes.push_back(Node{.kind = 'd', .mode = 0755});
  load_folder(disk, 0, root);
  return disk;
}

void write_disk(const Disk& disk, const fs::path& root) {
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root);
  // Starts at the root's entries, so the root's own mode and time are not set from the disk.
  for (const auto& [name, child] : disk.nodes[0].names) write_node(disk, child, root / name, 1);
}

// Nodes that no name leads to are not reached from the root and leave no trace here, so a file
// whose Make was dropped gives the same key whether or not its writes were kept.
std::string disk_key(const Disk& disk) {
  std::string out;
  key_of(disk, 0, "", 0, out);
  return out;
}

std::expected<PowerCutRecord, std::string> PowerCutRecord::parse(const std::string& text, const fs::path& root,
                                                                 Disk before) {
  PowerCutRecord record;
  // Names and inodes are looked up here, so it must have every earlier step applied before the
  // next event is read.
  Disk now = before;  // the disk with every step so far kept
  std::map<std::string, int> by_inode;
  // Ids from here on belong to nodes made by the operation; lower ones are the nodes of `before`.
  const std::size_t first_made = before.nodes.size();

  // A recorded path below the root, as the names of folders from the root: none when outside.
  auto parts_of = [&](std::string_view recorded) -> std::optional<std::vector<std::string>> {
    // Linux adds this 10-character suffix to the /proc path of an open file whose name is gone;
    // without it the path compares normally.
    if (recorded.ends_with(" (deleted)")) recorded.remove_suffix(10);
    // The comparison is on text alone and the files need not exist. With root /r, "/r/a/../b"
    // becomes "b", "/r" becomes "." and so no parts, and "/x" becomes "../x", which is outside.
    const fs::path relative = fs::path(recorded).lexically_normal().lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    std::vector<std::string> parts;
    for (const auto& part : relative) {
      if (part != "." && !part.empty()) parts.push_back(part.string());
    }
    return parts;
  };
  // Follows the first `count` names from the root and gives -1 if one is missing. A count of 0
  // gives the root itself.
  auto node_at = [&](const std::vector<std::string>& parts, std::size_t count) -> int {
    int id = 0;
    for (std::size_t i = 0; i < count; ++i) {
      auto it = now.nodes[id].names.find(parts[i]);
      if (it == now.nodes[id].names.end()) return -1;
      id = it->second;
    }
    return id;
  };
  // The node an event about an open file names: by its inode once known, else by its path.
  auto node_of = [&](const std::string& inode, const std::vector<std::string>& parts) -> int {
    // The inode comes first because an open file can outlive its path: after a rename or unlink
    // the path may be missing or lead to another node.
    if (auto it = by_inode.find(inode); it != by_inode.end()) return it->second;
    const int id = node_at(parts, parts.size());
    if (id >= 0) by_inode[inode] = id;
    return id;
  };
  // A name's folder and the name in it.
  auto place_of = [&](const std::vector<std::string>& parts) -> std::pair<int, std::string> {
    // The root has no parent folder, so an event that makes, moves or removes it gets -1 and is
    // refused by the callers.
    if (parts.empty()) return {-1, {}};
    return {node_at(parts, parts.size() - 1), parts.back()};
  };

  std::vector<std::string> fields;
  std::string bytes;
  EventReader reader(text);
  while (reader.next(fields, bytes)) {
    std::string shown = fields[0];
    for (std::size_t i = 1; i < fields.size(); ++i) shown += " " + fields[i];
    if (bytes.size() > 0) shown = fmt::format("W {} bytes at {} of {}", bytes.size(), fields[2], fields.back());
    auto unfit = [&](std::string why) {
      return std::unexpected(fmt::format("the record's event \"{}\" does not fit the disk: {}", shown, why));
    };
    const std::string& type = fields[0];
    Step step;
    step.shown = shown;
    if ((type == "C" || type == "M") && fields.size() == 4) {
      auto parts = parts_of(fields[3]);
      // Events outside the root add no step, so step indexes and prefixes count only the events
      // inside it.
      if (!parts) continue;
      auto [folder, name] = place_of(*parts);
      if (folder < 0) return unfit("no folder for it");
      step.kind = Step::Kind::Make;
      step.made_kind = type == "C" ? 'f' : 'd';
      step.mode = static_cast<unsigned>(std::stoul(fields[2], nullptr, 8));
      step.folder = folder;
      step.name = name;
      step.node = static_cast<int>(now.nodes.size());
      now.nodes.push_back(Node{.kind = step.made_kind, .mode = step.mode, .touched = true});
      // Overwrites any older entry, so an inode number used again after a removal leads to the new
      // node.
      by_inode[fields[1]] = step.node;
    } else if (type == "Y" && fields.size() == 3) {
      auto parts = parts_of(fields[2]);
      if (!parts) continue;
      auto [folder, name] = place_of(*parts);
      if (folder < 0) return unfit("no folder for it");
      step.kind = Step::Kind::Make;
      step.made_kind = 'l';
      step.mode = 0777;
      step.folder = folder;
      step.name = name;
      step.node = static_cast<int>(now.nodes.size());
      // No inode is noted for a link, so a later event about it is found by its path.
      now.nodes.push_back(Node{.kind = 'l', .data = fields[1], .mode = 0777, .touched = true});
    } else if ((type == "W" && fields.size() == 5) ||
               ((type == "T" || type == "P" || type == "S") && fields.size() == 4)) {
      auto parts = parts_of(fields.back());
      if (!parts) continue;
      const int id = node_of(fields[1], *parts);
      if (id < 0) return unfit("no such file");
      step.node = id;
      if (type == "W") {
        step.kind = Step::Kind::Write;
        step.offset = std::stoull(fields[2]);
        step.bytes = bytes;
      } else if (type == "T") {
        step.kind = Step::Kind::Size;
        step.size = std::stoull(fields[2]);
      } else if (type == "P") {
        step.kind = Step::Kind::Mode;
        step.mode = static_cast<unsigned>(std::stoul(fields[2], nullptr, 8));
      } else {
        step.kind = Step::Kind::Flush;
      }
    } else if ((type == "R" || type == "X" || type == "L") && fields.size() == 3) {
      auto from = parts_of(fields[1]);
      auto to = parts_of(fields[2]);
      if (!from && !to) continue;
      // The disk has no node for anything outside the root, so a move with one end there cannot be
      // expressed as a step.
      if (!from || !to) return unfit("a name moved across the root's edge");
      auto [folder, name] = place_of(*from);
      auto [folder2, name2] = place_of(*to);
      if (folder < 0 || folder2 < 0) return unfit("no folder for it");
      auto source = now.nodes[folder].names.find(name);
      if (source == now.nodes[folder].names.end()) return unfit("no such name");
      step.kind = type == "R" ? Step::Kind::Rename : type == "X" ? Step::Kind::Exchange : Step::Kind::Link;
      step.folder = folder;
      step.name = name;
      step.folder2 = folder2;
      step.name2 = name2;
      // Taken before the step is applied, as a rename removes the source name from `now`.
      step.node = source->second;
      if (step.kind == Step::Kind::Exchange) {
        auto other = now.nodes[folder2].names.find(name2);
        if (other == now.nodes[folder2].names.end()) return unfit("no such second name");
        step.node2 = other->second;
      }
    } else if ((type == "U" || type == "D") && fields.size() == 2) {
      auto parts = parts_of(fields[1]);
      if (!parts) continue;
      auto [folder, name] = place_of(*parts);
      if (folder < 0) return unfit("no folder for it");
      auto it = now.nodes[folder].names.find(name);
      if (it == now.nodes[folder].names.end()) return unfit("no such name");
      step.kind = Step::Kind::Unlink;
      step.folder = folder;
      step.name = name;
      // Both event types become the same step; the stored node lets apply check on replay that the
      // name still belongs to it.
      step.node = it->second;
    } else {
      return unfit("not an event the driver knows");
    }
    // Must come before the move on the next line, which empties the step.
    apply(now, step);
    record.steps_.push_back(std::move(step));
  }

  // The nodes the steps make start out as they were made, nameless until their Make is kept.
  record.before_ = std::move(before);
  // Appends in id order so that the ids in the steps stay valid in before_. The final state in
  // `now` cannot be copied as it is, because it already holds the writes and mode changes that a
  // replay may drop.
  for (std::size_t id = first_made; id < now.nodes.size(); ++id) {
    Node made{.kind = now.nodes[id].kind, .mode = 0, .touched = true};
    for (const Step& s : record.steps_) {
      if (s.kind == Step::Kind::Make && s.node == static_cast<int>(id)) {
        made.mode = s.mode;
        // A link's target is set when it is made and has no write step of its own, so it must be
        // present from the start. Files begin empty.
        if (s.made_kind == 'l') made.data = now.nodes[id].data;
      }
    }
    record.before_.nodes.push_back(std::move(made));
  }

  // When each step reaches the disk: at the first flush, after it, of every node it waits for.
  record.flushed_at_.assign(record.steps_.size(), NEVER);
  for (std::size_t i = 0; i < record.steps_.size(); ++i) {
    const Step& s = record.steps_[i];
    if (s.kind == Step::Kind::Flush) {
      record.flushed_at_[i] = i;
      continue;
    }
    // Takes the latest of the flushes waited for. A swap whose folders are flushed at steps 5 and
    // 8 is durable at 8, and if one folder has no later flush the result is NEVER.
    std::size_t last = 0;
    for (int waits_for : flushed_with(s)) {
      std::size_t at = NEVER;
      // Starts after the step, because an earlier flush of the same node does not cover it.
      for (std::size_t j = i + 1; j < record.steps_.size(); ++j) {
        const Step& f = record.steps_[j];
        if (f.kind == Step::Kind::Flush && f.node == waits_for) {
          at = j;
          break;
        }
      }
      last = std::max(last, at);
    }
    record.flushed_at_[i] = last;
  }
  return record;
}

// Applies the kept steps in recorded order to a fresh copy of before_. The prefix must not exceed
// size(), and `kept` needs an entry for each step in it.
Disk PowerCutRecord::replay(std::size_t prefix, const std::vector<bool>& kept) const {
  Disk disk = before_;
  for (std::size_t i = 0; i < prefix; ++i) {
    if (kept[i]) apply(disk, steps_[i]);
  }
  return disk;
}

Disk PowerCutRecord::whole(std::size_t prefix) const { return replay(prefix, std::vector<bool>(prefix, true)); }

std::vector<CrashDisk> PowerCutRecord::crash_disks(std::size_t prefix) const {
  std::vector<bool> pending(prefix, false);
  bool any = false;
  for (std::size_t i = 0; i < prefix; ++i) {
    // A flush within the prefix counts: with prefix 6, a step flushed at index 5 is durable and
    // one flushed at 6 is pending.
    pending[i] = steps_[i].kind != Step::Kind::Flush && !flushed_by(i, prefix);
    any = any || pending[i];
  }
  std::vector<CrashDisk> out;
  // Flushed steps are kept in every variant; the callback decides about the pending ones alone.
  auto add = [&](std::string how, const std::function<bool(std::size_t)>& keep_pending) {
    std::vector<bool> kept(prefix, true);
    for (std::size_t i = 0; i < prefix; ++i) {
      if (pending[i]) kept[i] = keep_pending(i);
    }
    out.push_back({std::move(how), replay(prefix, kept)});
  };
  // With nothing pending, all the variants below would be the same disk, so one is enough.
  if (!any) {
    add("everything flushed", [](std::size_t) { return true; });
    return out;
  }
  auto is_name = [this](std::size_t i) { return steps_[i].is_name_step(); };
  add("every unflushed step lost", [](std::size_t) { return false; });
  add("every unflushed step kept", [](std::size_t) { return true; });
  add("the unflushed names kept, the unflushed bytes lost", is_name);
  // Pending steps exclude flushes, so those that are not name steps are writes, size changes and
  // mode changes, treated here as one group.
  add("the unflushed bytes kept, the unflushed names lost", [&](std::size_t i) { return !is_name(i); });

  // Each file holding the first half of its unflushed writes (files with two or more).
  std::map<int, std::vector<std::size_t>> data_of;
  for (std::size_t i = 0; i < prefix; ++i) {
    if (pending[i] && !is_name(i)) data_of[steps_[i].node].push_back(i);
  }
  std::set<std::size_t> first_halves;
  for (const auto& [node, steps] : data_of) {
    // The half is rounded down: of 5 pending steps the first 2 are kept, and a file with just one
    // adds nothing. Size and mode changes count along with writes.
    for (std::size_t j = 0; j < steps.size() / 2; ++j) first_halves.insert(steps[j]);
  }
  if (!first_halves.empty()) {
    add("the unflushed names kept, each file with the first half of its unflushed writes",
        [&](std::size_t i) { return is_name(i) || first_halves.contains(i); });
  }

  // Per folder: its unflushed names lost while everything else stays, and its names alone kept.
  std::set<int> folders;
  for (std::size_t i = 0; i < prefix; ++i) {
    if (pending[i] && is_name(i)) {
      // A rename counts for its target folder, while a swap counts for both of its folders.
      for (int f : flushed_with(steps_[i])) folders.insert(f);
    }
  }
  // With a single folder, losing its names is the variant that loses all unflushed names, added
  // above.
  if (folders.size() > 1) {
    const Disk now = whole(prefix);
    for (int folder : folders) {
      auto in_folder = [&, folder](std::size_t i) {
        auto f = flushed_with(steps_[i]);
        return is_name(i) && std::find(f.begin(), f.end(), folder) != f.end();
      };
      // Remains the label when the search finds no path, as for a folder removed within the
      // prefix.
      std::string where = "folder " + std::to_string(folder);
      // The folder's path on the disk as the operation saw it, for the report.
      std::function<bool(int, const std::string&, int)> find_path = [&](int id, const std::string& path, int depth) {
        if (id == folder) {
          where = path.empty() ? "/" : path;
          return true;
        }
        if (depth >= DEEPEST) return false;
        for (const auto& [name, child] : now.nodes[id].names) {
          if (now.nodes[child].kind == 'd' && find_path(child, path + "/" + name, depth + 1)) return true;
        }
        return false;
      };
      find_path(0, "", 0);
      add("the unflushed names in <root>" + where + " lost, everything else kept",
          [&](std::size_t i) { return !in_folder(i); });
    }
  }
  return out;
}

}  // namespace qor::faults
