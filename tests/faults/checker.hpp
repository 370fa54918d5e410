// What the driver requires of the disk after an operation was cut off (a failed call, a kill, a
// power cut, a full disk) and after the next start over what it left, checked against the two
// states the operation moves between. Every mode of the driver shares it.
#pragma once
#include "disk_tree.hpp"
#include "operation_runner.hpp"
#include "power_cut.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qor::faults {

// What each operation must keep true beyond what every operation must.
struct Expectations {
  // The top-level folders the operation may change; everything else in the root must stay.
  std::vector<std::string> writable = {"data"};
  // The self-update's app, relative to the root ("apps/QOR Varnholt.app"), when it has one.
  std::optional<std::string> app;
  // Names beside the app that the next self-update clears before it begins.
  std::vector<std::string> allowed_beside_app;
  // A swap by renames leaves the app without its name between its first two renames; the next
  // start puts it back.
  bool app_named_by_next_start = false;
  // Files or folders (relative to the root) the operation leaves byte for byte as they were at
  // every point, its own finished run included: the game's configuration files when a copy goes
  // in over another, the pristine copy during a repair. Old-or-new would not see them rewritten.
  std::vector<std::string> unchanged;
  // Once the next start has run, the game folder holds the old copy or the new one, all of its
  // files, and never a newer copy than "original" holds: the pristine copy goes in first.
  bool whole_game_copy = false;
  // A file (relative to the root) whose bytes before the operation stay whole at every point,
  // under its own name or under `aside`: a settings file the reader refused is kept aside
  // before the defaults are written over it.
  std::optional<std::string> kept_aside;
  std::string aside;
};

// The expectations of the operations that have more than every operation's.
Expectations data_only();
// A copy going in: once a start has finished what was cut off, the game folder holds one whole
// copy, never newer than "original".
Expectations adding_a_copy();
// Over a copy whose configuration files the launcher wrote: the game folder changes copy under
// them and they stay as they are, the player's own line in QOR.CFG included.
Expectations adding_over_another();
// A repair puts the game folder back from the pristine copy as a whole and never writes there.
Expectations repairing();
// The DOS-side files are the game folder's and the settings' alone.
Expectations writing_dos_files();
// The self-update changes the app's folder too, and leaves only its own copies beside the app.
Expectations self_updating();
// A start over a settings file the reader refuses keeps the file's bytes, aside if not in place.
Expectations keeping_rejected_settings();

// The known state of the root before and after the operation, and after a start following each.
struct References {
  Tree before, after, before_start, after_start;
  std::string form_before, form_after;
};

// The 30 files of the pristine copy as found (absent ones left out).
Tree pristine(const Tree& root);
// The same 30 files in the game folder.
Tree game_copy(const Tree& root);

// One broken promise found after one run.
struct Finding {
  std::string check;
  std::string detail;
};

class Checker {
 public:
  Checker(const Expectations& expect, const References& refs) : expect_(expect), refs_(refs) {}

  // The operation's own finished run, which the other checks take as "the new state".
  std::vector<Finding> plain_run() const;
  // Right after the cut-off run.
  std::vector<Finding> after_fault(const Tree& now, const Run& run) const;
  // On a disk a power cut left: no outcome was seen; once the operation had finished, all of
  // its work must be on the disk.
  std::vector<Finding> after_power_cut(const Tree& now, bool finished) const;
  // After a run that reported a failure it met for real (not a kill): it took back what it had
  // begun, and left no temporary for a start to find.
  std::vector<Finding> after_failure(const Tree& now) const;
  // After the next start over what the run left.
  std::vector<Finding> after_start(const Tree& now, const Run& start) const;
  // Where a run's disk ended, after its next start: "original old, game new" and the like.
  std::string stage(const Tree& after_start) const;

 private:
  void check_outside(const Tree& now, std::vector<Finding>& found) const;
  void check_pristine(const Tree& now, std::vector<Finding>& found) const;
  void check_files(const Tree& now, const Tree& old_tree, const Tree& new_tree, const std::string& folder,
                   std::vector<Finding>& found) const;
  void check_file(const Tree& now, const Tree& old_tree, const Tree& new_tree, const std::string& name,
                  std::vector<Finding>& found) const;
  void check_app(const Tree& now, std::vector<Finding>& found, bool may_be_missing = false) const;
  void check_success(const Tree& now, std::vector<Finding>& found) const;
  void check_unchanged(const Tree& now, const Tree& was, std::vector<Finding>& found) const;
  void check_kept_aside(const Tree& now, std::vector<Finding>& found) const;
  void check_game_copy(const Tree& now, std::vector<Finding>& found) const;
  void check_swept(const Tree& now, const Tree& old_tree, const Tree& new_tree, const std::string& check,
                   std::vector<Finding>& found) const;

  const Expectations& expect_;
  const References& refs_;
};

// Each broken promise is reported with the first few runs that broke it, and how often.
class Findings {
 public:
  void add(const std::string& where, const std::vector<Finding>& found);
  // One test failure per broken promise.
  void report(const std::string& operation) const;

 private:
  std::map<std::string, std::vector<std::string>> by_check_;
  std::map<std::string, int> counts_;
};

// The two reference states, each with the start that follows it; `total` is the number of calls
// the shim counted in the plain run. With `record`, the plain run keeps its power-cut record
// there and `before` gets the disk as it was before the operation.
void make_references(Runner& runner, References& refs, long& total, const std::filesystem::path& record = {},
                     Disk* before = nullptr);

}  // namespace qor::faults
