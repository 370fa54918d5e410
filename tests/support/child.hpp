// Running a piece of a test in a forked child, so that what it does to its own process (limits,
// system-call filters, a mount namespace) ends with it.
#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace qor::test {

// Runs `body` in a child process and returns the text it returned, or a description of how the
// child ended when it did not return: "child ended by signal N: " or "child exited with status
// N: ", each followed by whatever it had written of a result.
std::string run_in_child(const std::function<std::string()>& body);

// For the calling process from now on: without the capabilities that let root ignore file
// permissions, so permission bits apply to it as to any user. False when they could not be
// dropped.
bool drop_root_file_access();

// For the calling process from now on: the kernel fails every one-step exchange of two paths
// with EINVAL, as a file system without the feature does. Returns false when no filter could be
// installed.
bool refuse_one_step_exchange();

// For the calling process from now on: a fresh, empty RAM disk of `bytes` bytes at the folder,
// in a mount namespace of its own, so no other process sees it and it goes when the process
// ends. Needs root. Returns an empty text, or what went wrong.
std::string mount_small_disk(const std::filesystem::path& at, std::size_t bytes);

// Fills the file system holding the folder to the last page with a file named `filler` there,
// then frees `pages` pages of 4096 bytes again. Returns false when it could not.
bool fill_disk_but(const std::filesystem::path& folder, std::size_t pages);

}  // namespace qor::test
