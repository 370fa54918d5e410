// Preloaded into the launcher under test: moves the working folder to $CHDIR_AT_WINDOW_START when
// the window system starts, as GLFW's macOS backend moves it into the app's Contents/Resources.
// Linux's GLFW never does, so without this the tests could not meet what a Mac does.
//
// Where the launcher takes GLFW from a shared library, glfwInit itself is taken over. Where GLFW
// is compiled into the launcher, a preloaded library cannot come between the launcher and it;
// there GLFW's X11 code, inside glfwInit, loads Xlib with dlopen before it opens the display, and
// that is the moment taken instead.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int moved = 0;

// 0 when the folder could not be changed: the window system then fails to start, visibly. Once
// moved, the file $CHDIR_AT_WINDOW_START_NOTE is made, so a test knows the move took place.
static int move_once(void) {
  if (moved) return 1;
  moved = 1;
  const char* to = getenv("CHDIR_AT_WINDOW_START");
  if (to == NULL) return 1;
  if (chdir(to) != 0) return 0;
  const char* note = getenv("CHDIR_AT_WINDOW_START_NOTE");
  if (note != NULL) {
    int fd = open(note, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  }
  return 1;
}

int glfwInit(void) {
  if (!move_once()) return 0;
  int (*real)(void) = (int (*)(void))dlsym(RTLD_NEXT, "glfwInit");
  return real != NULL ? real() : 0;
}

void* dlopen(const char* file, int mode) {
  void* (*real)(const char*, int) = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
  if (file != NULL && strncmp(file, "libX11.so", 9) == 0 && !move_once()) return NULL;
  return real != NULL ? real(file, mode) : NULL;
}
