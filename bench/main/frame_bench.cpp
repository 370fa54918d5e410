// The cost of one headless frame of the main view and of the help view (goal: under 0.2 ms
// each), and how often each asks to be redrawn while idle (the main view about six times a second
// for the hall fire; the help view never).
#include "ui/ready_screen.hpp"

#include <benchmark/benchmark.h>

namespace qor::test {
namespace {

void run_view(benchmark::State& bench, bool help) {
  ReadyScreen screen(ImVec2(640, 540),
                     [help](LauncherState&, ScreenState& screen_state) { screen_state.showing_help = help; });
  auto& [world, ui, state] = screen;
  for (auto _ : bench) {
    ui.time += 1.0 / 60.0;
    ui.run(state);
  }
  auto repaint = ui.last_repaint();
  bench.counters["repaints_per_s"] = repaint ? 1e9 / static_cast<double>(repaint->count()) : 0.0;
}

void MainViewFrame(benchmark::State& bench) { run_view(bench, false); }
void HelpViewFrame(benchmark::State& bench) { run_view(bench, true); }

BENCHMARK(MainViewFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(HelpViewFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qor::test

BENCHMARK_MAIN();
