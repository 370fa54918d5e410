// Showing one part of a window's back buffer without a swap, where the platform can.
#pragma once
#include "main/redraw_area.hpp"

#include <functional>

namespace qor {

// Copies `part` of the back buffer into the window and leaves the rest of the window as it is.
using ShowPart = std::function<void(const PixelRect& part, int framebuffer_height)>;

// X11 with GLX (a Display* and the GLX drawable of the window): GLX_MESA_copy_sub_buffer, which
// Mesa's drivers have; empty where the server or the driver lacks it.
ShowPart glx_part_presenter(void* x_display, unsigned long glx_drawable);

}  // namespace qor
