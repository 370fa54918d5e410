// Running a piece of a test in a forked child, so that what it does to its own process (limits,
// system-call filters, a mount namespace) ends with it.
#pragma once
#include <functional>
#include <string>

namespace qor::test {

// Runs `body` in a child process and returns the text it returned, or a description of how the
// child ended when it did not return (a signal, an exit without a result).
std::string run_in_child(const std::function<std::string()>& body);

// For the calling process from now on: the kernel fails every one-step exchange of two paths
// with EINVAL, as a file system without the feature does. Returns false when no filter could be
// installed.
bool refuse_one_step_exchange();

}  // namespace qor::test
