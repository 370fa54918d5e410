// What differs between the frame the window shows and the next one, so that only that is drawn
// again. Most idle frames of the main view differ from the one before in a single picture: the
// hall fire's next step is the same rectangle at the same place with another texture.
#pragma once
#include <imgui.h>

#include <functional>
#include <memory>
#include <vector>

namespace qor {

// A rectangle of the window's framebuffer in whole pixels, measured from the top left.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct RedrawArea {
  enum class Kind {
    Nothing,  // the next frame draws exactly what the window shows
    Part,     // only pictures changed, and only inside `part`
    Whole,    // anything else, or nothing known about what the window shows
  };
  Kind kind = Kind::Whole;
  PixelRect part;
};

// The drawing of the frame the window shows, kept to compare the next frame against.
class DrawnFrame {
 public:
  RedrawArea compare(const ImDrawData& next) const;
  void remember(const ImDrawData& shown);
  // The window's pixels are no longer the remembered frame's (uncovered, resized, new fonts).
  void forget() { known_ = false; }

 private:
  struct List {
    std::vector<ImDrawCmd> commands;
    std::vector<ImDrawIdx> indices;
    std::vector<ImDrawVert> vertices;
  };
  bool known_ = false;
  ImVec2 display_pos_;
  ImVec2 display_size_;
  ImVec2 framebuffer_scale_;
  std::vector<List> lists_;
};

// Narrows every command's clip rectangle so that Dear ImGui's OpenGL 3 renderer draws, of each
// command, exactly the pixels inside `part` that it draws in the whole frame, and none outside.
// False, with `draw_data` left as it was, where the framebuffer scale does not allow that exactly.
bool clip_to(ImDrawData& draw_data, const PixelRect& part);

// Of a frame's drawing, what shows in one part of the window, for drawing that part alone: every
// command clipped to it as clip_to does, only the triangles that touch it, and nothing beneath an
// opaque picture that covers the whole part (so a step of the hall fire is one picture drawn).
// Drawn over a cleared ground where `needs_ground`, it gives the part exactly the pixels the whole
// frame gives it.
class PartDrawing {
 public:
  // Whether a texture's every pixel is opaque.
  using IsOpaque = std::function<bool(ImTextureID)>;

  // False where the part cannot be drawn exactly on its own (see clip_to); then draw the whole.
  bool make(const ImDrawData& whole, const PixelRect& part, const IsOpaque& is_opaque);
  ImDrawData& data() { return data_; }
  // The part has to be cleared first: no opaque picture covers all of it.
  bool needs_ground() const { return needs_ground_; }

 private:
  std::vector<std::unique_ptr<ImDrawList>> lists_;
  std::vector<ImDrawList*> list_pointers_;
  ImDrawData data_;
  bool needs_ground_ = true;
};

}  // namespace qor
