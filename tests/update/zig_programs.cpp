#include "update/zig_programs.hpp"

#include "platform/spawn.hpp"
#include "support/test_support.hpp"

#include <cstdio>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace qor::test {

namespace {

namespace fs = std::filesystem;

const fs::path WORK = QOR_ZIG_PROGRAMS_DIR;

// Runs the tool with zig's caches in the build folder: its standard error, or nothing when it
// ended well.
std::optional<std::string> run_tool(const fs::path& program, std::vector<std::string> args) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  environment.push_back("ZIG_GLOBAL_CACHE_DIR=" + (WORK / "zig-cache").string());
  environment.push_back("ZIG_LOCAL_CACHE_DIR=" + (WORK / "zig-cache").string());
  SpawnRequest request;
  request.program = program;
  request.args = std::move(args);
  request.environment = std::move(environment);
  std::FILE* err = std::tmpfile();
  request.err = StreamTarget::descriptor(fileno(err));
  request.out = StreamTarget::descriptor(fileno(err));
  auto end = run_and_wait(request);
  std::rewind(err);
  std::string text;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, err)) > 0) text.append(buffer, n);
  std::fclose(err);
  if (!end) return program.string() + ": " + end.error();
  if (!end->exited_cleanly()) return program.string() + " failed: " + text;
  return std::nullopt;
}

// Made under a name of this process's own and renamed into place, so test processes running
// side by side never see half a file.
fs::path made_once(const std::string& name, const std::function<std::optional<std::string>(const fs::path&)>& make) {
  const fs::path out = WORK / name;
  if (fs::exists(out)) return out;
  fs::create_directories(WORK);
  const fs::path partial = WORK / (name + ".part-" + std::to_string(::getpid()));
  if (auto failed = make(partial)) {
    ADD_FAILURE() << "could not make " << name << ": " << *failed;
    return out;
  }
  fs::rename(partial, out);
  return out;
}

}  // namespace

fs::path zig_program(const std::string& target) {
  return made_once("program-" + target, [&](const fs::path& partial) -> std::optional<std::string> {
    const fs::path zig = QOR_ZIG;
    if (!fs::exists(zig)) return "no zig toolchain at " + zig.string() + ": run scripts/fetch-third-party";
    const fs::path source = partial.string() + ".c";
    std::vector<std::string> args = {"cc", "-target", target, "-O1", "-o", partial.string(), source.string()};
    if (target.find("-linux") != std::string::npos) {
      // No C library for another processor's Linux: a program of its own entry point alone.
      write(source, "void _start(void) { for (;;) {} }\n");
      args.insert(args.end(), {"-nostdlib", "-static"});
    } else {
      write(source, "int main(void) { return 0; }\n");
    }
    auto failed = run_tool(zig, args);
    fs::remove(source);
    return failed;
  });
}

fs::path universal_program(const std::vector<std::string>& targets) {
  std::string name = "universal";
  std::vector<std::string> args = {"-create"};
  for (const auto& target : targets) {
    name += "-" + target;
    args.push_back(zig_program(target).string());
  }
  return made_once(name, [&](const fs::path& partial) -> std::optional<std::string> {
    const fs::path lipo = QOR_LLVM_LIPO;
    if (lipo.empty() || !fs::exists(lipo)) return std::string("no llvm-lipo: run scripts/setup (Debian package llvm)");
    args.insert(args.end(), {"-output", partial.string()});
    return run_tool(lipo, args);
  });
}

}  // namespace qor::test
