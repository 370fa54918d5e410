// Adding a copy and hashing it, against cp, unzip and md5sum of the same files in the same run.
// Goals are in README.md beside this file.
#include "core/settings.hpp"
#include "fixture/game_fixture.hpp"
#include "game/add_copy.hpp"
#include "game/known_files.hpp"
#include "platform/files.hpp"
#include "platform/spawn.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

// The benchmark copy on disk: made once, removed at exit.
struct Workspace {
  fs::path root;
  fs::path copy;      // root/player/QOR
  fs::path archive;   // root/copy.zip
  fs::path files_dir; // shipped DOS files
  std::vector<fs::path> copy_files;

  Workspace() {
    std::string pattern = (fs::temp_directory_path() / "qor-game-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
    root = ::mkdtemp(pattern.data());
    copy = root / "player" / "QOR";
    archive = root / "copy.zip";
    files_dir = root / "files";
    qor::test::CopyOptions options;
    options.size = QOR_BENCH_FILE_SIZE;
    // Without the copy or the archive no benchmark here has valid input, so a failure ends the
    // whole program.
    if (!qor::test::write_game_copy(copy, options)) std::abort();
    if (!qor::test::make_zip(root / "player", archive, qor::test::ZipTool::InfoZip)) std::abort();
    fs::create_directories(files_dir);
    for (auto name : {"QOR.COM", "QORSETUP.COM", "HALL.DAX"}) {
      (void)qor::write_file(files_dir / name, std::string(4096, 'x'));
    }
    for (const auto& name : qor::test::game_copy_names()) copy_files.push_back(copy / name);
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Built on the first call and destroyed at normal exit. The benchmarks call it before their timing
// loops, so making the copy and the archive is not timed.
Workspace& workspace() {
  static Workspace w;
  return w;
}

// Every run writes into a folder that does not exist yet, as a first add does; clearing the
// previous run's output is not timed.
void clear(benchmark::State& state, const fs::path& folder) {
  state.PauseTiming();
  std::error_code ec;
  // A folder that is not there, as on the first iteration, is no error for remove_all.
  fs::remove_all(folder, ec);
  state.ResumeTiming();
}

// Runs one peer tool to its end inside the caller's timed loop, so the cost of starting the
// process is part of the figure. A tool that is absent or fails marks the benchmark as skipped
// with an error instead of leaving a misleading time.
void run(const std::string& tool, std::vector<std::string> args, benchmark::State& state) {
  // Kept across calls, so PATH is searched once for each tool that is found, not on every
  // iteration.
  static std::map<std::string, fs::path> found;
  if (!found.contains(tool)) {
    auto path = qor::find_on_path(tool);
    if (!path) {
      state.SkipWithError((tool + " is not installed").c_str());
      return;
    }
    found[tool] = *path;
  }
  qor::SpawnRequest request;
  request.program = found[tool];
  request.args = std::move(args);
  // Keeps output such as md5sum's digests out of the benchmark report.
  request.out = qor::StreamTarget::null_device();
  auto end = qor::run_and_wait(request);
  if (!end || !end->exited_cleanly()) state.SkipWithError((tool + " failed").c_str());
}

// Shared body of the folder and zip benchmarks: only `source` differs. The launcher state is set
// up once and reused, while its data folder is emptied before each add.
void add_copy(benchmark::State& state, const fs::path& source) {
  Workspace& w = workspace();
  qor::LauncherState launcher;
  launcher.data_dir = w.root / "data";
  launcher.settings = qor::default_settings();
  launcher.emulator = qor::EmulatorPaths{w.root / "dosbox", w.files_dir};
  for (auto _ : state) {
    clear(state, launcher.data_dir);
    // The clock is running again here, so making the empty data folder counts towards the add.
    fs::create_directories(launcher.data_dir);
    qor::add_game_copy(launcher, source);
    // The outcome is read from the launcher's status fields; a failed add stops the loop, since
    // its time would mean nothing.
    if (launcher.status_is_error) {
      state.SkipWithError(launcher.status.c_str());
      break;
    }
  }
  // The same byte count serves both sources, so the zip's rate is by the size of the copy, not of
  // the smaller archive.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(30 * QOR_BENCH_FILE_SIZE));
}

void BM_AddCopyFolder(benchmark::State& state) { add_copy(state, workspace().copy); }

void BM_CpFolder(benchmark::State& state) {
  Workspace& w = workspace();
  for (auto _ : state) {
    // The target must be gone each time: cp -r into an existing folder would put QOR inside it
    // instead of making the folder the copy.
    clear(state, w.root / "cp");
    run("cp", {"-r", w.copy.string(), (w.root / "cp").string()}, state);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(30 * QOR_BENCH_FILE_SIZE));
}

void BM_AddCopyZip(benchmark::State& state) { add_copy(state, workspace().archive); }

void BM_Unzip(benchmark::State& state) {
  Workspace& w = workspace();
  for (auto _ : state) {
    // Files left from the last iteration would make unzip ask whether to overwrite them.
    clear(state, w.root / "unzip");
    run("unzip", {"-q", w.archive.string(), "-d", (w.root / "unzip").string()}, state);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(30 * QOR_BENCH_FILE_SIZE));
}

// Reads and hashes the files one after another within this process, so unlike its md5sum peer it
// has no process start in its time.
void BM_Md5Copy(benchmark::State& state) {
  Workspace& w = workspace();
  for (auto _ : state) {
    for (const auto& path : w.copy_files) {
      auto content = qor::read_file(path, qor::MAX_GAME_FILE_BYTES);
      if (!content) std::abort();
      // Keeps the compiler from dropping a digest nobody uses.
      benchmark::DoNotOptimize(qor::md5_hex(*content));
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(30 * QOR_BENCH_FILE_SIZE));
}

void BM_Md5sum(benchmark::State& state) {
  Workspace& w = workspace();
  std::vector<std::string> args;
  for (const auto& path : w.copy_files) args.push_back(path.string());
  // One md5sum process takes all the files, so its start is paid once per iteration. `run`
  // receives its own copy of `args`, which leaves the list whole for the next one.
  for (auto _ : state) run("md5sum", args, state);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(30 * QOR_BENCH_FILE_SIZE));
}

// Real time is used because the peers work in child processes, whose CPU time the benchmark's own
// process clock does not include.
BENCHMARK(BM_AddCopyFolder)->Name("AddCopy/Folder")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpFolder)->Name("Peer/cp")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddCopyZip)->Name("AddCopy/Zip")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unzip)->Name("Peer/unzip")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5Copy)->Name("Md5/Copy")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5sum)->Name("Peer/md5sum")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
