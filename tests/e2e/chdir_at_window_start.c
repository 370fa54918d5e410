// Preloaded into the launcher under test: moves the working folder to $CHDIR_AT_WINDOW_START when
// the window system starts, as GLFW's macOS backend moves it into the app's Contents/Resources.
// Linux's GLFW never does, so without this the tests could not meet what a Mac does.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

int glfwInit(void) {
  const char* to = getenv("CHDIR_AT_WINDOW_START");
  if (to != NULL && chdir(to) != 0) return 0;
  int (*real)(void) = (int (*)(void))dlsym(RTLD_NEXT, "glfwInit");
  return real != NULL ? real() : 0;
}
