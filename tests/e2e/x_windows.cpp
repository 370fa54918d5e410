/*
 * Lists the viewable direct children of the X root window that carry a process id, and asks a
 * window to close by sending it a client message. Both lookups rebuild that list on each call, so
 * they answer for the display as it is now. With no display to open, the list is empty, the lookup
 * by process gives 0 and closing gives false.
 */
#include "e2e/x_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qor::test {

std::vector<std::pair<unsigned long, pid_t>> launcher_windows() {
  std::vector<std::pair<unsigned long, pid_t>> found;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return found;
  // True asks for an existing atom only: None means no client has defined the property name yet,
  // so no window can carry it.
  Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (pid_atom != None && XQueryTree(display, root, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                             &data) != Success ||
          data == nullptr) {
        continue;
      }
      // Xlib hands format-32 items over as longs, eight bytes each on 64-bit Linux, so the value
      // is read as unsigned long and not as a 32-bit type.
      pid_t pid = items == 1 ? static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) : 0;
      XFree(data);
      XWindowAttributes attributes{};
      if (pid > 0 && XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
        found.emplace_back(children[i], pid);
      }
    }
  }
  if (children) XFree(children);
  XCloseDisplay(display);
  return found;
}

unsigned long window_of(pid_t pid) {
  for (const auto& [window, owner] : launcher_windows()) {
    if (owner == pid) return window;
  }
  return 0;
}

bool window_viewable(unsigned long window) {
  for (const auto& [w, pid] : launcher_windows()) {
    if (w == window) return true;
  }
  return false;
}

bool close_window(unsigned long window) {
  if (window == 0) return false;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window,
  // whatever events that client selected.
  const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  return sent != 0;
}

}  // namespace qor::test
