#include "dosbox/run.hpp"

#include "core/data_layout.hpp"
#include "dosbox/activation.hpp"
#include "dosbox/config.hpp"
#include "game/dos_files.hpp"
#include "platform/files.hpp"
#include "platform/owned_fd.hpp"
#include "platform/spawn.hpp"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

namespace qor {

namespace {

// The path anchored at the launcher's working directory; an empty path is that folder itself
// (an empty QOR_DATA makes the working directory the data folder).
std::expected<std::filesystem::path, std::string> anchored(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path result = path.empty() ? std::filesystem::current_path(ec) : std::filesystem::absolute(path, ec);
  if (ec) return std::unexpected(error_text(ec));
  return result;
}

constexpr std::string_view PLAYING = "Playing. Close the game window or leave the Hall to come back here.";
constexpr std::string_view SETUP_OPEN = "Setup is open: S saves, Esc closes it.";
constexpr std::string_view FAREWELL = "Game closed. Farewell - may your road be safe.";
constexpr std::string_view STOPPED = "DOSBox stopped with an error. \"Show DOSBox log\" under Advanced says why.";

std::expected<pid_t, std::string> start_emulator(const std::filesystem::path& data_folder, const Settings& settings,
                                                 const FoundEmulator& emulator, bool setup) {
  if (!emulator) return std::unexpected(emulator.error());

  // The child works in the data folder, so every path it is given must not depend on the
  // launcher's own working directory: an empty or relative QOR_DATA or QOR_DOSBOX would
  // otherwise point somewhere else once the child has changed folder.
  const auto data_dir = anchored(data_folder);
  if (!data_dir) return std::unexpected(data_dir.error());
  const auto dosbox_exe = anchored(emulator->dosbox_exe);
  if (!dosbox_exe) return std::unexpected(dosbox_exe.error());

  const std::filesystem::path conf_path = emulator_config_file(*data_dir);
  const std::string conf = emulator_config_text(settings.fullscreen, settings.picture, *data_dir, setup);
  if (auto written = write_file(conf_path, conf); !written) return std::unexpected(written.error());

  const std::filesystem::path log_path = dosbox_log(*data_dir);
  // The launcher only hands these to the child, which holds its own copies once it runs.
  OwnedFd log(::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!log.valid()) return std::unexpected(errno_text(errno));
  // The two handles share one open file, so the child's output and errors interleave in the
  // order they were written.
  OwnedFd log_for_stdout(::fcntl(log.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
  if (!log_for_stdout.valid()) return std::unexpected(errno_text(errno));

  SpawnRequest request;
  request.program = *dosbox_exe;
  request.args = {"--noprimaryconf", "--nolocalconf", "--conf", conf_path.string(), "--set", "startup_verbosity=quiet"};
  request.working_dir = *data_dir;
  request.in = StreamTarget::null_device();
  request.out = StreamTarget::descriptor(log_for_stdout.get());
  request.err = StreamTarget::descriptor(log.get());
  let_emulator_come_forward(*dosbox_exe);
  auto child = spawn_process(request);
  if (!child) return std::unexpected(fmt::format("Couldn't start DOSBox: {}", child.error()));
  return *child;
}

}  // namespace

std::expected<EmulatorStarted, std::string> run_emulator(const std::filesystem::path& data_dir, Settings& settings,
                                                         const FoundEmulator& emulator, bool setup) {
  if (auto prepared = write_dos_files(data_dir, settings, emulator, false); !prepared) {
    return std::unexpected(prepared.error());
  }
  auto child = start_emulator(data_dir, settings, emulator, setup);
  if (!child) return std::unexpected(child.error());
  return EmulatorStarted{.run = {.child = *child}, .notice = std::string(setup ? SETUP_OPEN : PLAYING)};
}

std::optional<Outcome> poll_emulator(EmulatorRun& run) {
  if (!run.active()) return std::nullopt;
  auto ended = poll_child(*run.child);
  if (!ended) {
    run.child.reset();
    return std::unexpected(ended.error());
  }
  if (!ended->has_value()) return std::nullopt;
  run.child.reset();
  if ((*ended)->exited_cleanly()) return std::string(FAREWELL);
  return std::unexpected(std::string(STOPPED));
}

}  // namespace qor
