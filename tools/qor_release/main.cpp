// qor-release: makes the release key, writes and signs the manifests the launcher reads, and
// checks them the way the launcher does.
#include "commands.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view USAGE =
    "usage:\n"
    "  qor-release keygen PRIVATE.pem PUBLIC.txt\n"
    "  qor-release manifest --version V --platform macos --out DIR/launcher.txt FILE...\n"
    "  qor-release manifest --version V --out DIR/release/manifest.txt FILE...\n"
    "  qor-release sign [--public KEY.txt] PRIVATE.pem MANIFEST.txt\n"
    "  qor-release verify [--public KEY.txt] MANIFEST.txt\n"
    "The manifest's place decides its kind: launcher.txt is the launcher manifest (\"QORLAUNCH 1\"),\n"
    "release/manifest.txt the game-file manifest (\"QORUPD 1\").\n"
    "Without --public the launcher's built-in release key is the judge.\n"
    "--force (manifest, sign, verify) goes ahead, with a warning, with what players would ignore:\n"
    "a platform the launcher does not know, or a version it would not take as newer.\n";

int usage() {
  // fputs needs a terminated string; data() gives one here because USAGE views a whole string
  // literal.
  std::fputs(USAGE.data(), stderr);
  // Exit status 2 means the command line was not understood; a command that ran and failed gives
  // 1.
  return 2;
}

struct Args {
  // An empty optional means the option was not given, which lets main turn down options that a
  // command does not take.
  std::optional<std::string> version, platform, out, public_text;
  bool force = false;
  std::vector<std::string> rest;
};

// Options take the next argument as their value; "--" ends them.
std::optional<Args> parse(int argc, char** argv, int first) {
  Args args;
  bool options = true;
  for (int i = first; i < argc; ++i) {
    std::string_view a = argv[i];
    // Fails when no argument is left or the slot is already filled, so a repeated option is an
    // error. Moving the loop's own i past the value keeps it from being parsed again: "--out
    // --force" sets out to "--force" and leaves force false.
    auto value = [&](std::optional<std::string>& slot) {
      if (i + 1 >= argc || slot) return false;
      slot = argv[++i];
      return true;
    };
    // A single dash does not mark an option, so "-x" lands in rest, as does everything after "--".
    if (!options || !a.starts_with("--")) {
      args.rest.emplace_back(a);
      continue;
    }
    bool ok = true;
    if (a == "--") {
      options = false;
    } else if (a == "--force") {
      args.force = true;
    } else if (a == "--version") {
      ok = value(args.version);
    } else if (a == "--platform") {
      ok = value(args.platform);
    } else if (a == "--out") {
      ok = value(args.out);
    } else if (a == "--public") {
      ok = value(args.public_text);
    } else {
      ok = false;  // an option the tool does not have
    }
    if (!ok) return std::nullopt;
  }
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qor::release;
  if (argc < 2) return usage();
  std::string_view command = argv[1];
  auto args = parse(argc, argv, 2);
  if (!args) return usage();
  std::optional<std::filesystem::path> public_text;
  if (args->public_text) public_text = *args->public_text;

  // Placeholder only: each branch below either assigns outcome or returns.
  Outcome outcome = std::unexpected(std::string());
  // Each command names the options it refuses, so a stray one leads to the usage text instead of
  // being ignored. "keygen --force a b" fails here although rest holds two names.
  if (command == "keygen" && args->rest.size() == 2 && !args->version && !args->platform && !args->out &&
      !public_text && !args->force) {
    outcome = keygen(args->rest[0], args->rest[1]);
  } else if (command == "manifest" && args->version && args->out && !args->rest.empty() && !public_text) {
    std::vector<std::filesystem::path> files(args->rest.begin(), args->rest.end());
    // The platform is passed on as an optional, so manifest can tell a missing one from an empty
    // one.
    outcome = manifest(*args->version, args->platform, *args->out, files, args->force);
  } else if (command == "sign" && args->rest.size() == 2 && !args->version && !args->platform && !args->out) {
    outcome = sign(args->rest[0], args->rest[1], public_text, args->force);
  } else if (command == "verify" && args->rest.size() == 1 && !args->version && !args->platform && !args->out) {
    outcome = verify(args->rest[0], public_text, args->force);
  } else {
    return usage();
  }
  if (!outcome) {
    std::fprintf(stderr, "qor-release: %s\n", outcome.error().c_str());
    return 1;
  }
  // Warnings go to stderr, leaving only the result text on stdout, and they do not change the exit
  // status of 0.
  for (const auto& warning : outcome->warnings) std::fprintf(stderr, "qor-release: WARNING: %s\n", warning.c_str());
  std::printf("%s\n", outcome->text.c_str());
  return 0;
}
