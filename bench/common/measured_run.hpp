// Whole-process measurements for the comparisons in which both sides are processes: the
// launcher's own work in a fresh process against the usual tools doing the same work.
#pragma once
#include <string>
#include <vector>

namespace qor::bench {

struct Measured {
  double wall_ms = 0;  // from just before the start to the end of the process
  double cpu_ms = 0;   // user and system time of the process and every process it waited for
  long peak_kib = 0;   // the process's own peak resident set, when it reports it (print_peak), else 0
  bool ok = false;     // it exited with status 0
};

// Runs the command (the first word found on PATH) and waits; its standard output is read for the
// line print_peak writes. (The system's own figure for a child, ru_maxrss, counts the memory of
// the process that started it, which for a benchmark holding a server and its data is larger
// than the child's.)
Measured run_measured(const std::vector<std::string>& command);

// `sh -c script`: how a shell pipeline of the usual tools is run, and how the launcher's side is
// run too ("exec program ..."), so both pay for one shell.
std::vector<std::string> shell(const std::string& script);

// A word quoted for sh.
std::string quoted(const std::string& word);

double median(std::vector<double> values);

// For the benchmarks' own programs: writes "peak_kib=N", the process's peak resident set
// (VmHWM), as the last line of standard output.
void print_peak();

}  // namespace qor::bench
