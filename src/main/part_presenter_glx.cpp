/*
 * Builds the function that copies one rectangle of a GLX back buffer into the window, or returns
 * an empty one when the display, drawable, extension or entry point is missing, so callers must
 * test it before use.
 */
#include "main/part_presenter.hpp"

#include <string_view>

// Last: X11's headers define short macros (None, Bool, Status) that nothing above should meet.
#include <GL/glx.h>
#include <GL/glxext.h>

namespace qor {

namespace {

bool has_word(std::string_view list, std::string_view word) {
  // Goes on after a partial hit: looking for "ab" in "abc ab", the hit at 0 fails at its end and
  // the one at 4 counts.
  for (std::size_t at = list.find(word); at != std::string_view::npos; at = list.find(word, at + 1)) {
    const bool starts = at == 0 || list[at - 1] == ' ';
    const bool ends = at + word.size() == list.size() || list[at + word.size()] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

ShowPart glx_part_presenter(void* x_display, unsigned long glx_drawable) {
  auto* display = static_cast<Display*>(x_display);
  const auto drawable = static_cast<GLXDrawable>(glx_drawable);
  if (display == nullptr || drawable == None) return {};
  const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
  if (extensions == nullptr || !has_word(extensions, "GLX_MESA_copy_sub_buffer")) return {};
  // A non-null address does not prove support, hence the extension check before it.
  const auto copy_sub_buffer = reinterpret_cast<PFNGLXCOPYSUBBUFFERMESAPROC>(
      glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
  if (copy_sub_buffer == nullptr) return {};
  // With a framebuffer 600 high, a part at y 100 and 50 high starts at 450 from the bottom.
  return [display, drawable, copy_sub_buffer](const PixelRect& part, int framebuffer_height) {
    // GLX counts from the bottom left.
    copy_sub_buffer(display, drawable, part.x, framebuffer_height - part.y - part.height, part.width, part.height);
  };
}

}  // namespace qor
