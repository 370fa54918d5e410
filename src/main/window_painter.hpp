// Paints Dear ImGui's frames into the window with OpenGL, drawing again only what changed.
//
// Where the platform can show one part of the back buffer without a swap (GLX's
// GLX_MESA_copy_sub_buffer), a frame in which only pictures changed (the hall fire's next step) is
// drawn and shown in that part alone: from a cleared ground, or, where an opaque picture covers
// the whole part, that picture and what lies over it. Nothing else of the back buffer is shown, so
// it does not matter what a swap leaves in the back buffer: the platform does not promise to keep
// it. Every other frame is drawn whole and swapped, and a frame that changes nothing is not drawn
// at all.
#pragma once
#include "core/frame.hpp"
#include "main/part_presenter.hpp"
#include "main/redraw_area.hpp"

#include <imgui.h>

#include <functional>
#include <string_view>
#include <unordered_set>

namespace qor {

class WindowPainter {
 public:
  struct Presenter {
    // Shows the whole back buffer (the buffers' swap).
    std::function<void()> swap;
    // Shows one part of the back buffer and leaves the rest of the window as it is; empty where
    // the platform cannot.
    ShowPart show_part;
  };

  enum class Painted { Nothing, Part, Whole };

  // Needs the window's OpenGL context current and Dear ImGui's OpenGL 3 renderer initialised.
  // Builds the fonts for `content_scale`, unless the context's atlas holds them already, and
  // uploads them.
  WindowPainter(Presenter presenter, float content_scale);

  // Paints the frame Dear ImGui has just rendered and shows it.
  Painted paint(ImDrawData& draw_data);

  // The window's pixels are no longer the last frame's (uncovered, resized): the next frame is
  // drawn whole.
  void invalidate() { shown_.forget(); }

  // Rasterises the fonts again for another content scale and uploads them, so text stays sharp
  // on a display of another density. Call between frames; the next frame is drawn whole.
  void rebuild_fonts(float content_scale);
  float font_scale() const { return font_scale_; }

  // Uploads an RGBA picture as a texture: nearest-neighbour sampling, clamped edges, no mipmaps.
  // A picture without a transparent pixel hides what lies under it, which a part can leave undrawn.
  TextureId upload_texture(std::string_view name, int width, int height, const unsigned char* rgba);

  // The part the last frame painted as a Part, and what drawing it took.
  const PixelRect& last_part() const { return last_part_; }
  const ImDrawData& last_part_drawing() { return part_.data(); }

 private:
  Presenter presenter_;
  float font_scale_ = 1.0f;
  DrawnFrame shown_;
  PartDrawing part_;
  PixelRect last_part_;
  std::unordered_set<TextureId> opaque_;
};

}  // namespace qor
