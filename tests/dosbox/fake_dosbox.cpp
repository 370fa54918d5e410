// A stand-in for the emulator, for tests: it does what the launcher can see of the real one.
// It records what it was started with, looks for its resources, carries out the configuration's
// [autoexec] commands on the host's folders the way the emulator's DOS would, writes one line
// to each output stream, and ends the way the test asks.
//
// Like the real emulator it needs its resources folder ("resources" beside the executable, as
// the emulator is distributed for Linux): without "resources/shaders/fallback.glsl" it prints
// "RENDER: Error setting fallback shaders, exiting" and exits with 1, after writing its record.
// And like the real one it reads the configuration in its DOS code page: a mount path with
// bytes outside ASCII names a folder that does not exist, the mount fails, the commands after
// it fail, and "exit" still ends the emulator with 0.
//
// Environment:
//   FAKE_DOSBOX_RECORD     file to write the record into (see fake_dosbox_record.hpp)
//   FAKE_DOSBOX_EXIT       "0" (default), another exit code, or "signal:N" to die by signal N
//   FAKE_DOSBOX_SLEEP_MS   wait this long before ending
//   FAKE_DOSBOX_WAIT_FILE  wait until this file exists before ending (at most 60 s), so a test
//                          decides when the emulator ends without guessing at times
//   FAKE_DOSBOX_ENDED      file to create just before ending by itself, so a test can tell an
//                          emulator that ran to its end from one that was stopped
//
// The record is written before anything is printed, so once it exists the test knows the
// emulator has started and looked at its surroundings.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string read_whole(const char* path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = in.good();
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every open descriptor and what it points at, listed before this program opens anything.
std::vector<std::pair<int, std::string>> open_descriptors() {
  std::vector<std::pair<int, std::string>> result;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return result;
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    if (fd == own) continue;
    char target[4096];
    std::string link = std::string("/proc/self/fd/") + entry->d_name;
    ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    result.emplace_back(fd, n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n)));
  }
  ::closedir(dir);
  return result;
}

void field(std::string& out, std::string_view key, std::string_view value) {
  out.append(key);
  out += ' ';
  out += std::to_string(value.size());
  out += '\n';
  out.append(value);
  out += '\n';
}

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The resources folder as the emulator looks for it: beside its own executable, wherever it was
// started from (a link to it finds the folder beside the file linked to).
std::optional<fs::path> find_resources() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  const fs::path resources = exe.parent_path() / "resources";
  if (!fs::is_regular_file(resources / "shaders" / "fallback.glsl", ec)) return std::nullopt;
  return resources;
}

// The [autoexec] section's lines.
std::vector<std::string> autoexec_lines(const std::string& conf) {
  std::vector<std::string> lines;
  bool inside = false;
  std::istringstream in(conf);
  for (std::string line; std::getline(in, line);) {
    std::string_view text = trimmed(line);
    if (text.starts_with("[")) {
      inside = upper(text) == "[AUTOEXEC]";
      continue;
    }
    if (inside && !text.empty()) lines.emplace_back(text);
  }
  return lines;
}

// The host file a DOS name stands for in `folder`, found without regard to case as DOS does.
std::optional<fs::path> dos_entry(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (upper(entry.path().filename().string()) == upper(name)) return entry.path();
  }
  return std::nullopt;
}

// What the emulator's DOS did with the [autoexec] commands: the host folder it mounted as X:
// and the host file of the program it started, where it got that far.
struct DosRun {
  std::optional<fs::path> mounted;
  std::optional<fs::path> ran;
  std::vector<std::string> messages;
};

DosRun run_autoexec(const std::vector<std::string>& commands) {
  DosRun run;
  bool on_x = false;
  fs::path current;  // the host folder of X:'s current directory
  for (const std::string& command : commands) {
    const std::string word = upper(command.substr(0, command.find(' ')));
    std::string_view rest = command.size() > word.size() ? trimmed(std::string_view(command).substr(word.size())) : "";
    if (word == "MOUNT") {
      if (rest.size() < 2 || upper(rest.substr(0, 2)) != "X ") {
        run.messages.push_back("MOUNT: only drive X is known to this stand-in");
        continue;
      }
      std::string_view path = trimmed(rest.substr(2));
      if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
      // Read in the DOS code page, bytes outside ASCII are other letters: no such host folder.
      const bool ascii = std::all_of(path.begin(), path.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      std::error_code ec;
      const fs::path host = fs::absolute(fs::path(std::string(path)), ec);
      if (!ascii || ec || !fs::is_directory(host, ec)) {
        run.messages.push_back("MOUNT: Directory " + std::string(path) + " doesn't exist.");
        continue;
      }
      run.mounted = host;
      current = host;
    } else if (word == "X:") {
      if (!run.mounted) {
        run.messages.push_back("Drive X does not exist!");
        continue;
      }
      on_x = true;
    } else if (word == "CD") {
      std::string_view dir = rest;
      if (dir.starts_with("\\")) dir.remove_prefix(1);
      auto found = on_x ? dos_entry(*run.mounted, dir) : std::nullopt;
      if (!found || !fs::is_directory(*found)) {
        run.messages.push_back("Unable to change to: " + std::string(rest));
        continue;
      }
      current = *found;
    } else if (word == "EXIT") {
      break;
    } else {
      // A program by its name, or a batch file through CALL, looked up in the current folder.
      const bool call = word == "CALL";
      const std::string name = call ? upper(rest) : word;
      std::optional<fs::path> program;
      if (on_x) {
        for (const char* ext :
             call ? std::vector<const char*>{".BAT"} : std::vector<const char*>{".COM", ".EXE", ".BAT"}) {
          if ((program = dos_entry(current, name + ext))) break;
        }
      }
      if (!program) {
        run.messages.push_back("Illegal command: " + name);
        continue;
      }
      run.ran = *program;
    }
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const auto descriptors = open_descriptors();

  std::string record;
  for (int i = 0; i < argc; ++i) field(record, "arg", argv[i]);
  char cwd[4096];
  field(record, "cwd", ::getcwd(cwd, sizeof cwd) ? cwd : "");
  field(record, "pid", std::to_string(::getpid()));
  for (char** entry = environ; *entry != nullptr; ++entry) field(record, "env", *entry);
  for (const auto& [fd, target] : descriptors) field(record, "fd", std::to_string(fd) + " " + target);
  std::optional<std::string> conf;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--conf") == 0) {
      bool ok = false;
      std::string text = read_whole(argv[i + 1], ok);
      if (ok) conf = text;
    }
  }
  if (conf) field(record, "conf", *conf);
  const auto resources = find_resources();
  DosRun dos;
  if (resources) {
    field(record, "resources", resources->string());
    if (conf) dos = run_autoexec(autoexec_lines(*conf));
    if (dos.mounted) field(record, "mounted", dos.mounted->string());
    if (dos.ran) field(record, "ran", dos.ran->string());
  }

  if (const char* path = std::getenv("FAKE_DOSBOX_RECORD")) {
    // Written under another name and renamed, so a test never reads half a record.
    std::string partial = std::string(path) + ".partial";
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out.write(record.data(), static_cast<std::streamsize>(record.size()));
    }
    std::rename(partial.c_str(), path);
  }

  if (!resources) {
    std::fputs("RENDER: Error setting fallback shaders, exiting\n", stderr);
    return 1;
  }

  std::fputs("fake-dosbox: standard output\n", stdout);
  std::fflush(stdout);
  std::fputs("fake-dosbox: standard error\n", stderr);
  std::fflush(stderr);
  for (const auto& message : dos.messages) std::fprintf(stdout, "%s\n", message.c_str());
  std::fflush(stdout);

  if (const char* ms = std::getenv("FAKE_DOSBOX_SLEEP_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(ms)));
  }
  if (const char* gate = std::getenv("FAKE_DOSBOX_WAIT_FILE")) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(gate) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::string_view how = std::getenv("FAKE_DOSBOX_EXIT") ? std::getenv("FAKE_DOSBOX_EXIT") : "0";
  if (const char* ended = std::getenv("FAKE_DOSBOX_ENDED")) {
    std::ofstream(ended, std::ios::binary | std::ios::trunc) << how;
  }
  if (how.starts_with("signal:")) {
    int sig = std::atoi(std::string(how.substr(7)).c_str());
    std::signal(sig, SIG_DFL);
    ::kill(::getpid(), sig);
    ::pause();
  }
  return std::atoi(std::string(how).c_str());
}
