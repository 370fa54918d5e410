// How many files the launcher may hold open at once. An app opened from the Finder starts with a
// soft limit of 256 open files, a quarter of what a Linux session gives, and a self-update copies
// a whole app of many hundred files.
#pragma once
#include <cstddef>

namespace qor {

// Raises the soft limit on open files as far as the system lets a process raise its own (on
// macOS no higher than OPEN_MAX, as setrlimit demands there). Where it refuses, the limit stays
// as it was: every operation below sizes itself from the limit in force. Called once, at start.
void raise_open_file_limit();

// How many descriptors one operation may hold open at once: a share of the soft limit in force,
// so that the window, the lock, its socket, the update check's connection and the emulator's log
// keep their room beside it. Never less than one.
std::size_t open_files_at_once();

// The same share for a given soft limit.
std::size_t open_files_at_once(std::size_t soft_limit);

}  // namespace qor
