// Draws Dear ImGui's frames into the window with OpenGL. Every frame is drawn whole and shown by
// the caller's buffer swap, on every platform: a frame costs a GPU next to nothing, and frames
// come only when something changed or animates (FrameScheduler), so there is nothing to save by
// drawing less of one.
#pragma once
#include "core/frame.hpp"

#include <imgui.h>

namespace qor {

class WindowDrawing {
 public:
  // Needs the window's OpenGL context current and Dear ImGui's OpenGL 3 renderer initialised.
  // Builds the fonts for `content_scale`, unless the context's atlas holds them already, and
  // uploads them with the renderer's other objects (shaders, buffers).
  explicit WindowDrawing(float content_scale);

  // Draws the frame Dear ImGui has just rendered over the whole back buffer; the caller swaps.
  void draw(const ImDrawData& draw_data);

  // Rasterises the fonts again for another content scale and uploads them, so text stays sharp
  // on a display of another density. Call between frames.
  void rebuild_fonts(float content_scale);
  float font_scale() const { return font_scale_; }

  // Uploads an RGBA picture as a texture: nearest-neighbour sampling, clamped edges, no mipmaps.
  static TextureId upload_texture(int width, int height, const unsigned char* rgba);

 private:
  float font_scale_ = 1.0f;
};

}  // namespace qor
