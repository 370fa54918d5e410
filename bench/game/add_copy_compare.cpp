// Adding a copy, cold, against the same work done by the usual tools in a shell, process against
// process, at about the real game's size and at ten and thirty-three times it.
//
//   from a folder: add-copy-once          vs  md5sum of the 30 files, then cp -r twice
//   from a .zip:   add-copy-once          vs  unzip, md5sum of the unpacked files, cp -r once
//   hashing alone: md5-once of the files  vs  md5sum of the files
//
// Every run starts in a fresh process and writes into a data folder that does not exist yet,
// as a player's first add does; removing the previous run's output and flushing it to disk is
// not timed. Both sides start through one `sh -c`, and the runs of the two sides alternate, so
// whatever else the machine does falls on both alike. Medians are printed with their ratio.
// The copy is written to $TMPDIR (a real disk, not tmpfs, where the two differ).
//
// With --durable each peer also flushes every file it wrote to the disk (`sync FILE...`), the
// fair peer for a launcher that writes its copies durably (temporary, fsync, rename). With
// --synced each peer ends with one `sync -f` of the data folder's file system instead, the
// cheapest way a shell has to the same end. With --no-flush the launcher's side runs with its
// flushes switched off (an LD_PRELOAD library, no_flush.c): what is left is its own work, the
// figure to hold against peers that do not flush.
//
//   add-copy-compare [--durable | --synced] [--no-flush] [SIZE_MB ...]
//   (default sizes: 6 60 200; BENCH_ROUNDS sets the rounds)
#include "bench_copy.hpp"
#include "measured_run.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qor::bench::Measured;
using qor::bench::quoted;
using qor::bench::run_measured;
using qor::bench::shell;

struct Side {
  std::string label;
  std::vector<std::string> command;
};

struct Comparison {
  std::string name;
  Side ours;
  Side peer;
};

struct Results {
  std::vector<double> wall, cpu, peak;
  int failures = 0;
  void add(const Measured& m) {
    if (!m.ok) ++failures;
    wall.push_back(m.wall_ms);
    cpu.push_back(m.cpu_ms);
    peak.push_back(static_cast<double>(m.peak_kib) / 1024.0);
  }
};

// The previous run's output goes, and everything written so far reaches the disk, so no run
// pays for another's write-back.
void fresh_data_folder(const fs::path& data) {
  std::error_code ec;
  fs::remove_all(data, ec);
  fs::create_directories(data);
  ::sync();
}

std::string joined_quoted(const std::vector<fs::path>& paths) {
  std::string out;
  for (const auto& path : paths) out += " " + quoted(path.string());
  return out;
}

double megabytes_on_disk(const fs::path& file) { return static_cast<double>(fs::file_size(file)) / 1e6; }

int rounds_for(std::size_t size) {
  if (const char* forced = std::getenv("BENCH_ROUNDS")) return std::max(1, std::atoi(forced));
  return size <= 10'000'000 ? 15 : size <= 100'000'000 ? 9 : 5;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  bool durable = false, synced = false, no_flush = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--durable") durable = true;
    else if (arg == "--synced") synced = true;
    else if (arg == "--no-flush") no_flush = true;
    else sizes.push_back(std::strtoull(arg.c_str(), nullptr, 10) * 1'000'000);
  }
  if (sizes.empty()) sizes.assign(std::begin(qor::bench::COPY_SIZES), std::end(qor::bench::COPY_SIZES));

  std::string pattern = (fs::temp_directory_path() / "qor-add-copy-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 2;
  const fs::path root = pattern;
  const fs::path files_dir = root / "files";  // the shipped DOS files the launcher adds
  fs::create_directories(files_dir);
  for (const char* name : {"QOR.COM", "QORSETUP.COM", "HALL.DAX"}) {
    std::FILE* f = std::fopen((files_dir / name).c_str(), "wb");
    for (int i = 0; i < 4096; ++i) std::fputc('x', f);
    std::fclose(f);
  }

  // What starting each side costs before any work: the launcher's side loads more libraries.
  {
    std::vector<double> ours, peer;
    for (int i = 0; i < 21; ++i) {
      ours.push_back(run_measured(shell("exec " + quoted(QOR_ADD_COPY_ONCE))).wall_ms);
      peer.push_back(run_measured(shell("exec md5sum --version")).wall_ms);
    }
    std::printf("process start alone: add-copy-once %.1f ms, md5sum %.1f ms (medians of 21)\n",
                qor::bench::median(ours), qor::bench::median(peer));
  }
  std::printf("%-8s %-8s %12s %12s %7s %12s %12s %10s\n", "copy", "from", "ours ms", "peer ms", "ratio", "ours cpu ms",
              "peer cpu ms", "ours MiB");
  int exit_code = 0;
  for (std::size_t size : sizes) {
    const fs::path player = root / ("player-" + std::to_string(size / 1'000'000));
    const fs::path copy = player / "QOR";
    const fs::path archive = root / ("copy-" + std::to_string(size / 1'000'000) + ".zip");
    const fs::path data = root / "data";
    if (!qor::bench::write_copy(copy, size)) return 2;
    // Info-ZIP at its usual level, as a player's archive would be made.
    if (!run_measured(shell("cd " + quoted(player.string()) + " && zip -q -r " + quoted(archive.string()) + " QOR"))
             .ok) {
      std::fprintf(stderr, "zip failed\n");
      return 2;
    }
    std::vector<fs::path> copy_files;
    for (const auto& name : qor::bench::copy_names()) copy_files.push_back(copy / name);
    const std::string d = quoted(data.string());
    const std::string add = (no_flush ? "LD_PRELOAD=" + quoted(QOR_NO_FLUSH_LIBRARY) + " " : std::string()) + "exec " +
                            quoted(QOR_ADD_COPY_ONCE) + " " + d + " ";
    const std::string tail = " " + quoted(files_dir.string());
    // What each peer wrote, flushed to the disk when asked for.
    const std::string flush_folder = durable  ? " && sync " + d + "/original/* " + d + "/game/QOR/*"
                                     : synced ? " && sync -f " + d
                                              : "";
    const std::string flush_zip = durable  ? " && sync " + d + "/QOR/* " + d + "/game/QOR/*"
                                  : synced ? " && sync -f " + d
                                           : "";

    const std::vector<Comparison> comparisons = {
        {"folder",
         {"add-copy-once", shell(add + quoted(copy.string()) + tail)},
         {"md5sum + cp -r x2",
          shell("md5sum --" + joined_quoted(copy_files) + " >/dev/null && cp -r " + quoted(copy.string()) + " " + d +
                "/original && mkdir -p " + d + "/game && cp -r " + quoted(copy.string()) + " " + d + "/game/QOR" +
                flush_folder)}},
        {"zip",
         {"add-copy-once", shell(add + quoted(archive.string()) + tail)},
         {"unzip + md5sum + cp -r",
          shell("unzip -q " + quoted(archive.string()) + " -d " + d + " && md5sum -- " + d +
                "/QOR/* >/dev/null && mkdir -p " + d + "/game && cp -r " + d + "/QOR " + d + "/game/QOR" + flush_zip)}},
        {"hash",
         {"md5-once", shell("exec " + quoted(QOR_MD5_ONCE) + joined_quoted(copy_files))},
         {"md5sum", shell("exec md5sum --" + joined_quoted(copy_files))}},
    };

    std::map<std::string, std::pair<Results, Results>> results;
    const int rounds = rounds_for(size);
    for (int round = 0; round < rounds; ++round) {
      for (const auto& c : comparisons) {
        auto& [ours, peer] = results[c.name];
        // Alternate which side goes first, so neither always follows the other.
        for (int turn = 0; turn < 2; ++turn) {
          const bool ours_now = (turn == 0) == (round % 2 == 0);
          fresh_data_folder(data);
          (ours_now ? ours : peer).add(run_measured((ours_now ? c.ours : c.peer).command));
        }
      }
    }
    for (const auto& c : comparisons) {
      const auto& [ours, peer] = results[c.name];
      const double ratio = qor::bench::median(ours.wall) / qor::bench::median(peer.wall);
      std::printf("%-8s %-8s %12.1f %12.1f %6.2fx %12.1f %12.1f %10.1f\n",
                  (std::to_string(size / 1'000'000) + " MB").c_str(), c.name.c_str(), qor::bench::median(ours.wall),
                  qor::bench::median(peer.wall), ratio, qor::bench::median(ours.cpu), qor::bench::median(peer.cpu),
                  qor::bench::median(ours.peak));
      if (ours.failures + peer.failures > 0) {
        std::fprintf(stderr, "  %s: %d of our runs and %d of the peer's failed\n", c.name.c_str(), ours.failures,
                     peer.failures);
        exit_code = 1;
      }
    }
    std::printf("%-8s zip holds %.1f MB of %.1f MB (%d rounds; peers: %s / %s%s%s)\n", "", megabytes_on_disk(archive),
                static_cast<double>(size) / 1e6, rounds, comparisons[0].peer.label.c_str(),
                comparisons[1].peer.label.c_str(),
                durable  ? ", each file then synced"
                : synced ? ", then sync -f"
                         : "",
                no_flush ? "; ours without flushing" : "");
    std::fflush(stdout);
    std::error_code ec;
    fs::remove_all(player, ec);
    fs::remove(archive, ec);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return exit_code;
}
