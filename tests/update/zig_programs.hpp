// Programs for other systems and processors, linked by the zig toolchain (clang with a Mach-O
// linker and Darwin's stubs, so no SDK is needed), for the tests that judge whether an app runs
// on a Mac. Each is linked once into the build folder and kept there; a rerun links nothing.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace qor::test {

// A small program linked for zig's `target` ("aarch64-macos.12.0", "x86_64-macos.12.0",
// "aarch64-linux"). Fails the test, naming the reason, when it cannot be made.
std::filesystem::path zig_program(const std::string& target);

// The programs of `targets` joined into one universal file by llvm-lipo.
std::filesystem::path universal_program(const std::vector<std::string>& targets);

}  // namespace qor::test
