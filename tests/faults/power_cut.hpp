// The disks a power cut could leave, built from the record the fault shim keeps of what an
// operation did (QOR_FAULT_RECORD, see fault_shim.c).
//
// The disk is modelled as inodes: files with their bytes and folders with their names, each
// change recorded as one step. A power cut keeps every step that was flushed and may drop any
// step that was not:
//   - a file's bytes, size and permission bits are flushed by an fsync of that file;
//   - a name made, removed or renamed in a folder is flushed by an fsync of that folder; a rename
//     between two folders counts as flushed once the folder it went to is (it is one step:
//     never both names, never neither); a swap of two names once both folders are;
//   - nothing else flushes anything: not an fsync of the file for its name, not closing it.
// Everything on the disk before the operation counts as flushed.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qor::faults {

struct Node {
  char kind = 'f';  // f file, d folder, l symbolic link
  std::string data;  // a file's bytes, a link's target
  unsigned mode = 0644;
  std::map<std::string, int> names;  // a folder's entries: name -> node
  bool touched = false;              // changed by the operation: its old time stamp is gone
  std::optional<std::filesystem::file_time_type> modified;  // its time stamp before the operation
};

// Node 0 is the root folder.
struct Disk {
  std::vector<Node> nodes;
};

// Reads the tree below `root` as it is now.
Disk load_disk(const std::filesystem::path& root);

// Makes `root` hold exactly the disk: its old contents go first. Untouched nodes keep the time
// stamps they had when loaded.
void write_disk(const Disk& disk, const std::filesystem::path& root);

// A text that two disks share exactly when they hold the same tree.
std::string disk_key(const Disk& disk);

struct Step {
  enum class Kind { Make, Write, Size, Mode, Flush, Rename, Exchange, Unlink, Link };
  Kind kind = Kind::Flush;
  int node = -1;     // the node it changes, makes, flushes, moves or removes
  int node2 = -1;    // a swap's second node
  int folder = -1;   // a name step's folder and name (the rename's source)
  std::string name;
  int folder2 = -1;  // a rename's or link's target folder and name; a swap's second
  std::string name2;
  std::uint64_t offset = 0;  // Write
  std::uint64_t size = 0;    // Size
  std::string bytes;         // Write
  unsigned mode = 0;         // Make, Mode
  char made_kind = 'f';      // Make
  std::string shown;         // the event as recorded, for reports

  bool is_name_step() const;
};

// One disk a power cut could leave, and how it came about.
struct CrashDisk {
  std::string how;  // which of the unflushed steps it kept
  Disk disk;
};

class PowerCutRecord {
 public:
  // Reads a record made over `root`, whose disk before the operation was `before`. Events
  // outside the root are left out. A failure names the event that does not fit the disk.
  static std::expected<PowerCutRecord, std::string> parse(const std::string& text, const std::filesystem::path& root,
                                                          Disk before);

  std::size_t size() const { return steps_.size(); }
  const Step& step(std::size_t i) const { return steps_[i]; }

  // The disk after the first `prefix` steps with every one of them kept: what a kill leaves.
  Disk whole(std::size_t prefix) const;

  // The representative disks a power cut right after the first `prefix` steps could leave:
  // with every unflushed step dropped; with the names kept and the bytes dropped; the other way
  // round; everything kept (what a kill leaves); the names kept and each file holding the first
  // half of its unflushed writes; and, where two or more folders have unflushed names, per such
  // folder its names lost with everything else kept.
  std::vector<CrashDisk> crash_disks(std::size_t prefix) const;

 private:
  Disk replay(std::size_t prefix, const std::vector<bool>& kept) const;
  bool flushed_by(std::size_t i, std::size_t prefix) const { return flushed_at_[i] < prefix; }

  Disk before_;
  std::vector<Step> steps_;
  std::vector<std::size_t> flushed_at_;  // the first step after which step i is on the disk
};

}  // namespace qor::faults
