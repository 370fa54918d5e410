// The line that offers a newer launcher, drawn for app bundles laid out in a temporary folder:
// whether the app may replace itself is decided for the bundle when the offer arrives, with the
// real write test and path checks.
#include "look/colors.hpp"
#include "main/frame_loop.hpp"
#include "main/main_screen.hpp"
#include "ui/headless_ui.hpp"
#include "ui/ui_state.hpp"
#include "update/host_facts.hpp"
#include "update/refused_update.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace qor::test {
namespace {

LauncherUpdate newer_launcher(std::uint64_t size = 200) {
  return LauncherUpdate{"0.3.0", ManifestEntry{"macos", "qor-varnholt_0.3.0.dmg", std::string(64, '0'), size}};
}

// An app bundle at `relative` inside `root`, with its executable.
std::filesystem::path lay_out_bundle(const std::filesystem::path& root, const std::string& relative) {
  std::filesystem::path app = root / relative;
  write(app / "Contents" / "MacOS" / "qor-varnholt", "#!/bin/sh\n");
  return app;
}

TEST(UpdateLine, OffersUpdateNowOnlyWhereTheAppMayReplaceItself) {
  struct Case {
    const char* name;
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> bundle;
    bool in_place;
  };
  const Case cases[] = {
      {"in a folder it can write",
       [](const auto& root) { return lay_out_bundle(root, "Applications/QOR Varnholt.app"); }, true},
      {"translocated by the system",
       [](const auto& root) {
         return lay_out_bundle(root, "private/var/folders/xy/T/AppTranslocation/1A2B/d/QOR Varnholt.app");
       },
       false},
      {"in a folder that is gone", [](const auto& root) { return root / "Gone" / "QOR Varnholt.app"; }, false},
      {"outside any app bundle", [](const auto&) { return std::optional<std::filesystem::path>(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiWorld world;
    HeadlessUi ui;
    LauncherState state = make_state(world, true);
    state.launcher_update = newer_launcher();
    const std::optional<std::filesystem::path> bundle = c.bundle(world.dir.path());
    decide_update_in_place(state, bundle);
    ui.run_screen([&](ui::Screen& screen) { draw_update_line(state, screen); });

    const RecordedText* ready = ui.find_text("New launcher 0.3.0 is ready.");
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->colour, to_u32(PALE_GOLD));
    EXPECT_EQ(ui.find("Update now") != nullptr, c.in_place);
    EXPECT_EQ(ui.find("Download it...") != nullptr, !c.in_place);
    EXPECT_EQ(ui.find_text("(in Applications it updates itself)") != nullptr, !c.in_place);
    if (c.in_place) {
      ASSERT_NE(ui.find("Update now"), nullptr);
      EXPECT_TRUE(ui.find("Update now")->enabled);
      // The write test leaves nothing behind beside the app.
      EXPECT_FALSE(std::filesystem::exists(bundle->parent_path() / ".qor-varnholt-write-test"));
      // Decided once: the frames that follow do not test the folder again, so the offer stands
      // even once the folder is gone.
      std::filesystem::remove_all(bundle->parent_path());
      ui.run_screen([&](ui::Screen& screen) { draw_update_line(state, screen); });
      EXPECT_NE(ui.find("Update now"), nullptr);
    } else {
      ASSERT_NE(ui.find_text("(in Applications it updates itself)"), nullptr);
      EXPECT_EQ(ui.find_text("(in Applications it updates itself)")->colour, to_u32(DIM_OLIVE));
    }
  }
}

// A new app this Mac cannot run: the status line says why, and the line offers the download page
// from then on. (That another failure offers "Update now" again needs a launcher that runs from
// an app: the end-to-end tests show it.)
// The line says why in the refusal's words, and no longer that the app updates itself in
// Applications: it just refused to.
TEST(UpdateLine, AnAppThisMacCannotRunTurnsTheOfferToTheDownloadPage) {
  struct Refusal {
    std::string reason, lacking, status, line;
  };
  const Refusal refusals[] = {
      {"it needs macOS 99.0; this Mac has 12.0.", "needs macOS 99.0; this Mac has 12.0",
       "The update didn't work: it needs macOS 99.0; this Mac has 12.0.",
       "New launcher 0.3.0 needs macOS 99.0; this Mac has 12.0."},
      {"it isn't made for this Mac's processor.", "isn't made for this Mac's processor",
       "The update didn't work: it isn't made for this Mac's processor.",
       "New launcher 0.3.0 isn't made for this Mac's processor."},
      // An app at fault on any Mac: nothing this Mac lacks to tell.
      {"its Info.plist names no program.", "", "The update didn't work: its Info.plist names no program.",
       "New launcher 0.3.0 is ready."},
  };
  for (const auto& [reason, lacking, status, line] : refusals) {
    SCOPED_TRACE(reason);
    UiWorld world;
    HeadlessUi ui;
    LauncherState state = make_state(world, true);
    state.launcher_update = newer_launcher();
    decide_update_in_place(state, lay_out_bundle(world.dir.path(), "Applications/QOR Varnholt.app"));
    ASSERT_TRUE(state.update_in_place);
    end_self_update(state, std::unexpected(SelfUpdateFailure{reason, true, lacking}));
    EXPECT_EQ(state.status, status);
    EXPECT_TRUE(state.status_is_error);
    EXPECT_FALSE(state.close_requested);
    ui.run_screen([&](ui::Screen& screen) { draw_update_line(state, screen); });
    ASSERT_NE(ui.find_text(line), nullptr);
    EXPECT_EQ(ui.find_text(line)->colour, to_u32(PALE_GOLD));
    EXPECT_EQ(ui.find("Update now"), nullptr);
    EXPECT_NE(ui.find("Download it..."), nullptr);
    EXPECT_EQ(ui.find_text("(in Applications it updates itself)"), nullptr);
  }
}

// A refusal remembered in the data folder holds at a later start while the version on offer is
// the refused one and this Mac is as it was: the line says why and never offers "Update now".
TEST(UpdateLine, ARememberedRefusalHoldsForTheSameVersionOnTheSameMac) {
  const HostFacts here = this_host();
  HostFacts with_rosetta = here;
  with_rosetta.translates_intel = !here.translates_intel;
  struct Case {
    const char* name;
    std::optional<RefusedUpdate> recorded;  // nothing: a record that cannot be read
    std::string offered;
    std::string line;  // empty: the usual offer
  };
  const Case cases[] = {
      {"the refused version", RefusedUpdate{"0.3.0", MacLacks{"99.0"}, here}, "0.3.0",
       "New launcher 0.3.0 needs macOS 99.0; this Mac has 12.0."},
      {"the refused version, another processor", RefusedUpdate{"0.3.0", MacLacks{}, here}, "0.3.0",
       "New launcher 0.3.0 isn't made for this Mac's processor."},
      {"a newer version", RefusedUpdate{"0.3.0", MacLacks{"99.0"}, here}, "0.3.1", ""},
      {"Rosetta installed or gone since", RefusedUpdate{"0.3.0", MacLacks{}, with_rosetta}, "0.3.0", ""},
      {"a record that cannot be read", std::nullopt, "0.3.0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiWorld world;
    HeadlessUi ui;
    LauncherState state = make_state(world, true);
    if (c.recorded) {
      ASSERT_TRUE(remember_refused_update(state.data_dir, *c.recorded));
    } else {
      write(refused_update_file(state.data_dir), "version 0.3.0\nneeds macOS 99.0\n");
    }
    UpdateCheckResult result;
    result.launcher_update = newer_launcher();
    result.launcher_update->version = c.offered;
    keep_update_check(state, std::move(result));
    // The app in a folder it may replace itself in.
    decide_update_in_place(state, lay_out_bundle(world.dir.path(), "Applications/QOR Varnholt.app"));
    ui.run_screen([&](ui::Screen& screen) { draw_update_line(state, screen); });
    const bool refused = !c.line.empty();
    EXPECT_EQ(state.launcher_refused.has_value(), refused);
    EXPECT_EQ(ui.find("Update now") != nullptr, !refused);
    EXPECT_EQ(ui.find("Download it...") != nullptr, refused);
    if (refused) {
      EXPECT_NE(ui.find_text(c.line), nullptr);
      EXPECT_EQ(ui.find_text("(in Applications it updates itself)"), nullptr);
    } else {
      EXPECT_NE(ui.find_text("New launcher " + c.offered + " is ready."), nullptr);
    }
  }
}

TEST(UpdateLine, UpdateNowWaitsWhileTheGameRuns) {
  UiWorld world;
  HeadlessUi ui;
  LauncherState state = make_state(world, true);
  StopsChildAtEnd stops_child(state);
  state.launcher_update = newer_launcher();
  state.emulator_run.child = start_sleeper();
  decide_update_in_place(state, lay_out_bundle(world.dir.path(), "Applications/QOR Varnholt.app"));
  ui.run_screen([&](ui::Screen& screen) { draw_update_line(state, screen); });
  ASSERT_NE(ui.find("Update now"), nullptr);
  EXPECT_FALSE(ui.find("Update now")->enabled);
}

TEST(UpdateLine, WhileItUpdatesTheLineShowsThePercentageAndNoButton) {
  UiWorld world;
  HeadlessUi ui;
  LauncherState state = make_state(world, true);
  state.launcher_update = newer_launcher(200);
  auto progress = std::make_shared<DownloadProgress>(0);
  auto [sender, receiver] = make_channel<SelfUpdateResult>();
  state.self_update = SelfUpdateRun{progress, std::move(receiver)};
  decide_update_in_place(state, lay_out_bundle(world.dir.path(), "Applications/QOR Varnholt.app"));

  const struct {
    std::uint64_t received;
    const char* line;
  } steps[] = {{0, "Updating the launcher to 0.3.0... 0%"},
               {81, "Updating the launcher to 0.3.0... 40%"},
               {200, "Updating the launcher to 0.3.0... 100%"}};
  for (const auto& step : steps) {
    progress->store(step.received);
    ui.run_screen([&](ui::Screen& screen) { draw_update_line(state, screen); });
    const RecordedText* line = ui.find_text(step.line);
    ASSERT_NE(line, nullptr) << step.line;
    EXPECT_EQ(line->colour, to_u32(PALE_GOLD));
    EXPECT_EQ(ui.find("Update now"), nullptr);
    EXPECT_EQ(ui.find("Download it..."), nullptr);
  }
}

}  // namespace
}  // namespace qor::test
