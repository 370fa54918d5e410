// Loaded into the launcher with LD_PRELOAD by repaint_rates.sh: notes the time of every frame the
// launcher draws, without a line of the launcher changed. Dear ImGui's GLFW backend reads GLFW's
// clock exactly once a frame, as the frame begins; this library stands in front of that call,
// writes the time (nanoseconds of CLOCK_MONOTONIC, one a line) to the file FRAME_CLOCK_LOG names,
// and hands on GLFW's own answer.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern "C" double glfwGetTime() {
  using GetTime = double (*)();
  static const auto real = reinterpret_cast<GetTime>(dlsym(RTLD_NEXT, "glfwGetTime"));
  static const int log = [] {
    const char* path = std::getenv("FRAME_CLOCK_LOG");
    return path != nullptr ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
  }();
  if (log >= 0) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[32];
    const long long ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    const int n = std::snprintf(line, sizeof line, "%lld\n", ns);
    if (n > 0) (void)!write(log, line, static_cast<size_t>(n));
  }
  return real != nullptr ? real() : 0.0;
}
