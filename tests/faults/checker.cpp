/*
 * Judges snapshots of a directory tree against reference snapshots taken before and after an
 * operation, and turns each mismatch into a Finding. make_references fills the References first; a
 * Checker then compares later snapshots with them, and Findings groups the results by check text
 * for one report. Checker stores references to its Expectations and References, so both must
 * outlive it. Checks right after a cut-off run use the before and after trees, while those after a
 * following start mostly use before_start and after_start, because a start may itself change the
 * disk.
 */
#include "checker.hpp"

#include "core/settings.hpp"
#include "fixture/game_fixture.hpp"

#include <algorithm>
#include <csignal>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <set>

namespace qor::faults {

namespace fs = std::filesystem;

namespace {

// The 30 files of the game's copy below `folder` as found (absent ones left out).
Tree copy_in(const Tree& root, const std::string& folder) {
  // Keys are bare file names without the folder, so copies from different folders can be compared
  // directly. A missing file has no key, which makes an incomplete copy unequal to a complete one.
  Tree out;
  for (const auto& name : test::game_copy_names()) {
    if (auto entry = find(root, folder + "/" + name)) out[name] = *entry;
  }
  return out;
}

// "old", "new" or "neither": which of the two states a part of the disk holds (old when both
// are the same).
std::string which(const Tree& now, const Tree& old_tree, const Tree& new_tree) {
  if (now == old_tree) return "old";
  if (now == new_tree) return "new";
  return "neither";
}

}  // namespace

// The defaults alone: only "data" may change, and the app, unchanged, whole-copy and kept-aside
// checks have nothing to look at.
Expectations data_only() { return Expectations{}; }

Expectations adding_a_copy() {
  Expectations expect;
  expect.whole_game_copy = true;
  return expect;
}

Expectations adding_over_another() {
  Expectations expect = adding_a_copy();
  expect.unchanged = {"data/game/QOR/QOR.CFG", "data/game/QOR/GAME.CFG"};
  return expect;
}

Expectations repairing() {
  Expectations expect;
  expect.whole_game_copy = true;
  // Naming a folder covers everything below it, since check_unchanged compares the whole subtree.
  expect.unchanged = {"data/original"};
  return expect;
}

Expectations writing_dos_files() {
  Expectations expect;
  expect.unchanged = {"data/original"};
  return expect;
}

Expectations self_updating() {
  Expectations expect;
  // app_named_by_next_start stays false here, so an app missing right after a fault is a finding
  // unless the caller sets the flag.
  expect.writable = {"data", "apps"};
  expect.app = "apps/QOR Varnholt.app";
  expect.allowed_beside_app = {".QOR Varnholt.app.new", ".QOR Varnholt.app.old"};
  return expect;
}

Expectations keeping_rejected_settings() {
  Expectations expect;
  expect.kept_aside = "data/settings.json";
  expect.aside = "data/settings.json.rejected";
  return expect;
}

Tree pristine(const Tree& root) { return copy_in(root, "data/original"); }
Tree game_copy(const Tree& root) { return copy_in(root, "data/game/QOR"); }

// The finished run defines the "new" state, so a file it wrongly rewrote would pass every
// old-or-new check later. Comparing the two references directly is what exposes it.
std::vector<Finding> Checker::plain_run() const {
  std::vector<Finding> found;
  check_unchanged(refs_.after, refs_.before, found);
  return found;
}

std::vector<Finding> Checker::after_fault(const Tree& now, const Run& run) const {
  std::vector<Finding> found;
  check_outside(now, found);
  check_pristine(now, found);
  check_files(now, refs_.before, refs_.after, "data/game", found);
  check_file(now, refs_.before, refs_.after, "data/settings.json", found);
  check_app(now, found, expect_.app_named_by_next_start);
  check_unchanged(now, refs_.before, found);
  check_kept_aside(now, found);
  // Only a run that ended by itself and reported "ok" is held to the complete result; a killed or
  // failed one may have stopped at any point between the two states.
  if (run.exited_cleanly() && run.line("outcome") == "ok") check_success(now, found);
  return found;
}

std::vector<Finding> Checker::after_power_cut(const Tree& now, bool finished) const {
  Run cut;
  // A raw wait status equal to a signal number means the process was killed by that signal. That
  // keeps after_fault from applying its success check, which is made below from `finished`
  // instead.
  cut.wait_status = SIGKILL;
  std::vector<Finding> found = after_fault(now, cut);
  if (finished) check_success(now, found);
  return found;
}

std::vector<Finding> Checker::after_failure(const Tree& now) const {
  std::vector<Finding> found;
  check_swept(now, refs_.before, refs_.after, "a failed run takes back what it began: no temporary is left", found);
  return found;
}

std::vector<Finding> Checker::after_start(const Tree& now, const Run& start) const {
  std::vector<Finding> found;
  // A start that did not finish gives this one finding, because the disk checks below assume its
  // clean-up has completed.
  if (!start.exited_cleanly()) {
    found.push_back({"the next start runs", start.how_it_ended() + ": " + start.err});
    return found;
  }
  check_outside(now, found);
  check_pristine(now, found);
  // The game folder and settings are compared with the states that follow a start, since a start
  // may write there. "original" is still held to the states around the operation itself.
  check_files(now, refs_.before_start, refs_.after_start, "data/game", found);
  check_file(now, refs_.before_start, refs_.after_start, "data/settings.json", found);
  check_app(now, found);
  check_unchanged(now, refs_.before_start, found);
  check_kept_aside(now, found);
  check_game_copy(now, found);
  check_swept(now, refs_.before_start, refs_.after_start, "the next start sweeps leftover temporaries", found);
  // The expected form follows the pristine copy actually on the disk, not how far the operation
  // got. When the operation leaves "original" alone, both states match and form_after is the one
  // expected.
  const std::string want = pristine(now) == pristine(refs_.after) ? refs_.form_after : refs_.form_before;
  if (start.line("form") != want) {
    found.push_back({"the next start shows the form \"original\" calls for",
                     fmt::format("{} instead of {}", start.line("form"), want)});
  }
  if (!start.line("status").starts_with("notice")) {
    found.push_back({"the next start shows no error", start.line("status")});
  }
  return found;
}

std::string Checker::stage(const Tree& after_start) const {
  // The pristine copy is named by the states around the operation, the game copy by those after a
  // start. A cut between the two copies could give "original new, game old".
  return fmt::format("original {}, game {}",
                     which(pristine(after_start), pristine(refs_.before), pristine(refs_.after)),
                     which(game_copy(after_start), game_copy(refs_.before_start), game_copy(refs_.after_start)));
}

void Checker::check_outside(const Tree& now, std::vector<Finding>& found) const {
  std::vector<std::string> excluded = expect_.writable;
  const Tree want = outside(refs_.before, excluded);
  const Tree got = outside(now, excluded);
  if (got != want) {
    found.push_back({"nothing outside the data folder and the app's folder changes", tree_difference(got, want)});
    return;
  }
  // Equal trees can still hide a file rewritten with the same content, so modification times are
  // compared separately. at() cannot throw here, because equal trees have the same names.
  for (const auto& [name, entry] : got) {
    if (entry.modified != want.at(name).modified) {
      found.push_back({"nothing outside the data folder and the app's folder changes", name + ": touched"});
      return;
    }
  }
}

void Checker::check_pristine(const Tree& now, std::vector<Finding>& found) const {
  const Tree got = pristine(now);
  const Tree old_copy = pristine(refs_.before);
  const Tree new_copy = pristine(refs_.after);
  // The copy is compared as a whole: 29 new files and 1 old one fail here, although each of them
  // would pass check_file.
  if (got != old_copy && got != new_copy) {
    found.push_back({"\"original\" is the old copy or the new one, whole",
                     "against the new one:" + tree_difference(got, new_copy)});
  }
}

// Each file below `folder` holds its content of one of the two states (absent counts).
void Checker::check_files(const Tree& now, const Tree& old_tree, const Tree& new_tree, const std::string& folder,
                          std::vector<Finding>& found) const {
  // Names from both states are merged so that files which the operation adds or removes are
  // checked too. Names found in neither state are not visited here; check_swept reports those.
  std::set<std::string> names;
  for (const auto* tree : {&old_tree, &new_tree}) {
    for (const auto& [name, entry] : subtree(*tree, folder)) names.insert(name);
  }
  for (const auto& name : names) check_file(now, old_tree, new_tree, folder + "/" + name, found);
}

void Checker::check_file(const Tree& now, const Tree& old_tree, const Tree& new_tree, const std::string& name,
                         std::vector<Finding>& found) const {
  auto got = find(now, name);
  auto old_entry = find(old_tree, name);
  auto new_entry = find(new_tree, name);
  // The entries are optional, so a file absent now passes if it was absent in either state.
  if (got == old_entry || got == new_entry) return;
  std::string detail = fmt::format("{}: {}; old {}, new {}", name, show(got), show(old_entry), show(new_entry));
  // Tells settings that differ but still parse from settings the parser refuses altogether.
  if (name.ends_with("settings.json") && got && !parse_settings(got->content)) detail += " (rejected whole)";
  found.push_back({"every file holds its old or its new content", detail});
}

void Checker::check_app(const Tree& now, std::vector<Finding>& found, bool may_be_missing) const {
  if (!expect_.app) return;
  const Tree got = subtree(now, *expect_.app);
  const bool present = find(now, *expect_.app).has_value();
  const bool whole = got == subtree(refs_.before, *expect_.app) || got == subtree(refs_.after, *expect_.app);
  // A present app must equal the old or the new one completely, so a mixture of both fails. An
  // absent app is accepted only when the caller passes may_be_missing, which after_start never
  // does.
  if (present ? !whole : !may_be_missing) {
    found.push_back({"the app's folder holds a whole app under its own name",
                     present ? "against the new app:" + tree_difference(got, subtree(refs_.after, *expect_.app))
                             : "no app at " + *expect_.app});
  }
  const std::string folder = fs::path(*expect_.app).parent_path().string();
  const std::string app_name = fs::path(*expect_.app).filename().string();
  for (const auto& [name, entry] : subtree(now, folder)) {
    // The first path component decides, so an allowed name covers everything below it: ".QOR
    // Varnholt.app.new/x" is judged as ".QOR Varnholt.app.new". A name without a slash is taken
    // whole, as find then returns npos.
    const std::string top = name.substr(0, name.find('/'));
    if (top == app_name) continue;
    if (std::find(expect_.allowed_beside_app.begin(), expect_.allowed_beside_app.end(), top) !=
        expect_.allowed_beside_app.end()) {
      continue;
    }
    found.push_back({"nothing but the update's own copies lies beside the app", folder + "/" + name});
    break;
  }
}

// A reported success means all of it happened (settings.json aside: a failed save of the
// settings is ignored by design, the settings in memory stay authoritative).
void Checker::check_success(const Tree& now, std::vector<Finding>& found) const {
  if (pristine(now) != pristine(refs_.after)) {
    found.push_back({"a reported success has put the new copy in \"original\"",
                     tree_difference(pristine(now), pristine(refs_.after))});
  }
  // Entries that the final state lacks are dropped from `got` before comparing, while files
  // missing from it still count as a difference.
  Tree got = subtree(now, "data/game");
  Tree want = subtree(refs_.after, "data/game");
  // Temporaries may wait for the next start; only the files of the final state count here.
  for (auto it = got.begin(); it != got.end();) it = want.contains(it->first) ? std::next(it) : got.erase(it);
  if (got != want) {
    found.push_back({"a reported success has put every game folder file in place", tree_difference(got, want)});
  }
  if (expect_.app && subtree(now, *expect_.app) != subtree(refs_.after, *expect_.app)) {
    found.push_back({"a reported success has put the new app in place",
                     tree_difference(subtree(now, *expect_.app), subtree(refs_.after, *expect_.app))});
  }
}

void Checker::check_unchanged(const Tree& now, const Tree& was, std::vector<Finding>& found) const {
  for (const auto& path : expect_.unchanged) {
    const auto got = find(now, path);
    const auto want = find(was, path);
    std::string detail;
    // find compares the entry at the path itself, and subtree what lies below it, so one list can
    // hold both files and folders. A path absent from both trees passes.
    if (got != want) {
      detail = fmt::format("{}: {} instead of {}", path, show(got), show(want));
    } else if (subtree(now, path) != subtree(was, path)) {
      detail = path + ":" + tree_difference(subtree(now, path), subtree(was, path));
    }
    if (!detail.empty()) found.push_back({"what the operation never changes stays byte for byte as it was", detail});
  }
}

void Checker::check_kept_aside(const Tree& now, std::vector<Finding>& found) const {
  if (!expect_.kept_aside) return;
  const auto was = find(refs_.before, *expect_.kept_aside);
  const auto in_place = find(now, *expect_.kept_aside);
  const auto aside = find(now, expect_.aside);
  // One intact copy in either place is enough, and only its content is compared. With no file
  // before the operation there are no bytes to keep.
  if (!was || (in_place && in_place->content == was->content) || (aside && aside->content == was->content)) return;
  found.push_back({"the file's bytes stay, in place or aside",
                   fmt::format("{}: {}; {}: {}", *expect_.kept_aside, show(in_place), expect_.aside, show(aside))});
}

// The game folder's copy goes in after the pristine copy and as a whole, so once a start has
// finished what was cut off, it is one of the two copies and never ahead of "original".
void Checker::check_game_copy(const Tree& now, std::vector<Finding>& found) const {
  if (!expect_.whole_game_copy) return;
  const Tree got = game_copy(now);
  const Tree old_copy = game_copy(refs_.before_start);
  const Tree new_copy = game_copy(refs_.after_start);
  if (got != old_copy && got != new_copy) {
    found.push_back({"the game folder holds the old copy or the new one, whole",
                     "against the new one:" + tree_difference(got, new_copy)});
    return;
  }
  // When the old and new copies are identical this is false, so the order check below cannot fire
  // without a visible change.
  const bool game_is_new = got != old_copy;
  // The second comparison matters for a repair: "original" is the same before and after, so it
  // counts as current and a restored game folder is not taken to be ahead of it.
  const bool original_is_old = pristine(now) == pristine(refs_.before) &&
                               pristine(refs_.before) != pristine(refs_.after);
  if (game_is_new && original_is_old) {
    found.push_back({"the game folder is never newer than \"original\"",
                     "the game folder holds the new copy, \"original\" the old one"});
  }
}

// The data folder holds nothing that neither state has: no temporaries.
void Checker::check_swept(const Tree& now, const Tree& old_tree, const Tree& new_tree, const std::string& check,
                          std::vector<Finding>& found) const {
  // Only names are compared, since contents belong to the other checks. A file missing from `now`
  // is not reported here either.
  const Tree data = subtree(now, "data");
  const Tree old_data = subtree(old_tree, "data");
  const Tree new_data = subtree(new_tree, "data");
  std::vector<std::string> extra;
  for (const auto& [name, entry] : data) {
    if (!old_data.contains(name) && !new_data.contains(name)) extra.push_back("data/" + name);
  }
  if (!extra.empty()) {
    std::string detail = extra.front();
    // The detail names the first extra entry and counts the rest: three extras give the first name
    // and "and 2 more".
    if (extra.size() > 1) detail += fmt::format(" and {} more", extra.size() - 1);
    found.push_back({check, detail});
  }
}

void Findings::add(const std::string& where, const std::vector<Finding>& found) {
  for (const auto& f : found) {
    auto& list = by_check_[f.check];
    ++counts_[f.check];
    // Only the first four examples are kept while the count goes on: seven findings under one
    // check text give four examples and a count of 7.
    if (list.size() < 4) list.push_back(where + "\n      " + f.detail);
  }
}

void Findings::report(const std::string& operation) const {
  for (const auto& [check, examples] : by_check_) {
    std::string text = fmt::format("{}: \"{}\" broken at {} run(s), for example:", operation, check, counts_.at(check));
    for (const auto& example : examples) text += "\n  " + example;
    // ADD_FAILURE does not end the test, so the loop goes on to report the remaining broken
    // checks.
    ADD_FAILURE() << text;
  }
}

// A failed ASSERT returns from this function only and can leave refs partly filled, so the caller
// has to check for a fatal failure before using them. The order of the runs matters, since each
// snapshot records the disk as the run before it left it.
void make_references(Runner& runner, References& refs, long& total, const fs::path& record, Disk* before) {
  Run setup = runner.run("setup");
  ASSERT_TRUE(setup.exited_cleanly()) << setup.how_it_ended() << "\n" << setup.err;
  refs.before = snapshot(runner.root());
  // Loaded before the start below runs, so that this disk and refs.before describe the same
  // moment.
  if (before != nullptr) *before = load_disk(runner.root());
  Run start = runner.run("start");
  ASSERT_TRUE(start.exited_cleanly()) << start.err;
  refs.before_start = snapshot(runner.root());
  refs.form_before = start.line("form");

  // The operation runs in counting mode here; the number of calls the shim reports becomes
  // `total`, and zero calls is treated as a failure.
  Run reference = runner.run("run", Action::Count, 0, true, record);
  ASSERT_TRUE(reference.exited_cleanly()) << reference.how_it_ended() << "\n" << reference.err;
  ASSERT_EQ(reference.line("outcome"), "ok") << reference.out;
  ASSERT_TRUE(reference.calls.has_value()) << "the shim reported nothing: " << reference.err;
  total = *reference.calls;
  ASSERT_GT(total, 0) << "the operation made no write-like call the shim saw";
  refs.after = snapshot(runner.root());
  start = runner.run("start");
  ASSERT_TRUE(start.exited_cleanly()) << start.err;
  refs.after_start = snapshot(runner.root());
  refs.form_after = start.line("form");
  // If the two states were equal, the old-or-new checks could no longer tell an operation that
  // worked from one that did nothing.
  ASSERT_NE(refs.before, refs.after) << "the operation changed nothing";
}

}  // namespace qor::faults
