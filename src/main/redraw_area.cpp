#include "main/redraw_area.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace qor {

namespace {

bool same(const ImVec2& a, const ImVec2& b) { return a.x == b.x && a.y == b.y; }
bool same(const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

template <typename T>
bool same_bytes(const ImVector<T>& now, const std::vector<T>& before) {
  return static_cast<std::size_t>(now.Size) == before.size() &&
         (before.empty() || std::memcmp(now.Data, before.data(), before.size() * sizeof(T)) == 0);
}

// OpenGL's scissor box, counted from the bottom left.
struct GlBox {
  int x, y, width, height;
  friend bool operator==(const GlBox&, const GlBox&) = default;
};

int framebuffer_height(const ImDrawData& draw_data) {
  return static_cast<int>(draw_data.DisplaySize.y * draw_data.FramebufferScale.y);
}

// The scissor box Dear ImGui's OpenGL 3 renderer (1.86) sets for a clip rectangle, worked out with
// its own float arithmetic and truncations, so a narrowed rectangle can be checked to give
// exactly the box intended; nothing where the renderer skips the command.
std::optional<GlBox> renderer_scissor(const ImVec4& clip, const ImDrawData& draw_data) {
  const ImVec2 off = draw_data.DisplayPos;
  const ImVec2 scale = draw_data.FramebufferScale;
  const int fb_height = framebuffer_height(draw_data);
  const ImVec2 clip_min((clip.x - off.x) * scale.x, (clip.y - off.y) * scale.y);
  const ImVec2 clip_max((clip.z - off.x) * scale.x, (clip.w - off.y) * scale.y);
  if (clip_max.x <= clip_min.x || clip_max.y <= clip_min.y) return std::nullopt;
  return GlBox{static_cast<int>(clip_min.x), static_cast<int>(fb_height - clip_max.y),
               static_cast<int>(clip_max.x - clip_min.x), static_cast<int>(clip_max.y - clip_min.y)};
}

}  // namespace

RedrawArea DrawnFrame::compare(const ImDrawData& next) const {
  const RedrawArea whole{RedrawArea::Kind::Whole, {}};
  if (!known_ || !same(next.DisplayPos, display_pos_) || !same(next.DisplaySize, display_size_) ||
      !same(next.FramebufferScale, framebuffer_scale_) || static_cast<std::size_t>(next.CmdListsCount) != lists_.size()) {
    return whole;
  }
  constexpr float FAR = std::numeric_limits<float>::max();
  float x0 = FAR, y0 = FAR, x1 = -FAR, y1 = -FAR;
  for (std::size_t l = 0; l < lists_.size(); ++l) {
    const ImDrawList& list = *next.CmdLists[l];
    const List& before = lists_[l];
    if (!same_bytes(list.VtxBuffer, before.vertices) || !same_bytes(list.IdxBuffer, before.indices) ||
        static_cast<std::size_t>(list.CmdBuffer.Size) != before.commands.size()) {
      return whole;
    }
    for (std::size_t c = 0; c < before.commands.size(); ++c) {
      const ImDrawCmd& now = list.CmdBuffer[static_cast<int>(c)];
      const ImDrawCmd& was = before.commands[c];
      // A callback draws what it likes; nothing can be said about it.
      if (now.UserCallback != nullptr || was.UserCallback != nullptr) return whole;
      if (!same(now.ClipRect, was.ClipRect) || now.VtxOffset != was.VtxOffset || now.IdxOffset != was.IdxOffset ||
          now.ElemCount != was.ElemCount) {
        return whole;
      }
      if (now.TextureId == was.TextureId) continue;
      // The same shapes with another picture: what changes is where they lie, within their clip.
      float cx0 = FAR, cy0 = FAR, cx1 = -FAR, cy1 = -FAR;
      for (unsigned int i = now.IdxOffset; i < now.IdxOffset + now.ElemCount; ++i) {
        const ImVec2 p = list.VtxBuffer[static_cast<int>(now.VtxOffset + list.IdxBuffer[static_cast<int>(i)])].pos;
        cx0 = std::min(cx0, p.x);
        cy0 = std::min(cy0, p.y);
        cx1 = std::max(cx1, p.x);
        cy1 = std::max(cy1, p.y);
      }
      x0 = std::min(x0, std::max(cx0, now.ClipRect.x));
      y0 = std::min(y0, std::max(cy0, now.ClipRect.y));
      x1 = std::max(x1, std::min(cx1, now.ClipRect.z));
      y1 = std::max(y1, std::min(cy1, now.ClipRect.w));
    }
  }
  const RedrawArea nothing{RedrawArea::Kind::Nothing, {}};
  if (x1 <= x0 || y1 <= y0) return nothing;

  // Outwards to whole pixels, so every pixel the changed shapes touch is inside.
  const ImVec2 off = next.DisplayPos;
  const ImVec2 scale = next.FramebufferScale;
  const int fb_width = static_cast<int>(next.DisplaySize.x * scale.x);
  const int fb_height = framebuffer_height(next);
  const int px0 = std::clamp(static_cast<int>(std::floor((x0 - off.x) * scale.x)), 0, fb_width);
  const int py0 = std::clamp(static_cast<int>(std::floor((y0 - off.y) * scale.y)), 0, fb_height);
  const int px1 = std::clamp(static_cast<int>(std::ceil((x1 - off.x) * scale.x)), 0, fb_width);
  const int py1 = std::clamp(static_cast<int>(std::ceil((y1 - off.y) * scale.y)), 0, fb_height);
  const PixelRect part{px0, py0, px1 - px0, py1 - py0};
  if (part.empty()) return nothing;
  return {RedrawArea::Kind::Part, part};
}

void DrawnFrame::remember(const ImDrawData& shown) {
  display_pos_ = shown.DisplayPos;
  display_size_ = shown.DisplaySize;
  framebuffer_scale_ = shown.FramebufferScale;
  lists_.resize(static_cast<std::size_t>(shown.CmdListsCount));
  for (std::size_t l = 0; l < lists_.size(); ++l) {
    const ImDrawList& list = *shown.CmdLists[l];
    lists_[l].commands.assign(list.CmdBuffer.begin(), list.CmdBuffer.end());
    lists_[l].indices.assign(list.IdxBuffer.begin(), list.IdxBuffer.end());
    lists_[l].vertices.assign(list.VtxBuffer.begin(), list.VtxBuffer.end());
  }
  known_ = true;
}

bool clip_to(ImDrawData& draw_data, const PixelRect& part) {
  const ImVec2 off = draw_data.DisplayPos;
  const ImVec2 scale = draw_data.FramebufferScale;
  const int fb_height = framebuffer_height(draw_data);
  // The part as OpenGL counts, from the bottom left.
  const int part_x0 = part.x, part_x1 = part.x + part.width;
  const int part_y0 = fb_height - (part.y + part.height), part_y1 = fb_height - part.y;
  // A rectangle of no size: the renderer skips the command.
  const ImVec4 skipped(off.x, off.y, off.x, off.y);

  std::vector<ImVec4> clips;
  for (int l = 0; l < draw_data.CmdListsCount; ++l) {
    for (const ImDrawCmd& command : draw_data.CmdLists[l]->CmdBuffer) {
      if (command.UserCallback != nullptr) return false;
      const std::optional<GlBox> box = renderer_scissor(command.ClipRect, draw_data);
      if (!box) {
        clips.push_back(command.ClipRect);
        continue;
      }
      const int x0 = std::max(box->x, part_x0), x1 = std::min(box->x + box->width, part_x1);
      const int y0 = std::max(box->y, part_y0), y1 = std::min(box->y + box->height, part_y1);
      if (x1 <= x0 || y1 <= y0) {
        clips.push_back(skipped);
        continue;
      }
      // Whole pixels back into the draw data's coordinates; the renderer must land on exactly
      // this box, which a scale like 1.5 may round away from.
      const ImVec4 clip(static_cast<float>(x0) / scale.x + off.x, static_cast<float>(fb_height - y1) / scale.y + off.y,
                        static_cast<float>(x1) / scale.x + off.x, static_cast<float>(fb_height - y0) / scale.y + off.y);
      if (renderer_scissor(clip, draw_data) != GlBox{x0, y0, x1 - x0, y1 - y0}) return false;
      clips.push_back(clip);
    }
  }
  std::size_t next = 0;
  for (int l = 0; l < draw_data.CmdListsCount; ++l) {
    for (ImDrawCmd& command : draw_data.CmdLists[l]->CmdBuffer) command.ClipRect = clips[next++];
  }
  return true;
}

namespace {

// A command's scissor box as the renderer sets it, from the top left, end exclusive.
struct TopDownBox {
  int x0, y0, x1, y1;
};

std::optional<TopDownBox> top_down_scissor(const ImDrawCmd& command, const ImDrawData& draw_data) {
  const std::optional<GlBox> box = renderer_scissor(command.ClipRect, draw_data);
  if (!box || box->width <= 0 || box->height <= 0) return std::nullopt;
  const int fb_height = framebuffer_height(draw_data);
  return TopDownBox{box->x, fb_height - box->y - box->height, box->x + box->width, fb_height - box->y};
}

ImVec2 to_pixels(const ImVec2& p, const ImDrawData& draw_data) {
  return ImVec2((p.x - draw_data.DisplayPos.x) * draw_data.FramebufferScale.x,
                (p.y - draw_data.DisplayPos.y) * draw_data.FramebufferScale.y);
}

// Whether a command is one opaque rectangle (two triangles over its four corners, opaque in every
// vertex) whose edges lie exactly on the part's, so every pixel of the part takes its colour and
// nothing drawn before it shows.
bool hides_part(const ImDrawList& list, const ImDrawCmd& command, const ImDrawData& draw_data, const PixelRect& part) {
  if (command.ElemCount != 6) return false;
  ImVec2 corner[6];
  for (unsigned int i = 0; i < 6; ++i) {
    const ImDrawIdx index = list.IdxBuffer[static_cast<int>(command.IdxOffset + i)];
    const ImDrawVert& v = list.VtxBuffer[static_cast<int>(command.VtxOffset + index)];
    if ((v.col >> IM_COL32_A_SHIFT & 0xFF) != 0xFF) return false;
    corner[i] = to_pixels(v.pos, draw_data);
  }
  const float x0 = static_cast<float>(part.x), x1 = static_cast<float>(part.x + part.width);
  const float y0 = static_cast<float>(part.y), y1 = static_cast<float>(part.y + part.height);
  // Each triangle has three of the rectangle's corners, and together they have all four.
  int seen = 0;
  for (int t = 0; t < 2; ++t) {
    int mine = 0;
    for (int i = 3 * t; i < 3 * t + 3; ++i) {
      const bool on_x0 = corner[i].x == x0, on_x1 = corner[i].x == x1;
      const bool on_y0 = corner[i].y == y0, on_y1 = corner[i].y == y1;
      if (!(on_x0 || on_x1) || !(on_y0 || on_y1)) return false;
      mine |= 1 << ((on_x1 ? 1 : 0) + (on_y1 ? 2 : 0));
    }
    if (mine != 0b0111 && mine != 0b1011 && mine != 0b1101 && mine != 0b1110) return false;
    seen |= mine;
  }
  return seen == 0b1111;
}

}  // namespace

bool PartDrawing::make(const ImDrawData& whole, const PixelRect& part, const IsOpaque& is_opaque) {
  // A copy to narrow: the whole frame stays as it was, to be remembered.
  lists_.clear();
  list_pointers_.clear();
  for (int l = 0; l < whole.CmdListsCount; ++l) {
    auto copy = std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData());
    copy->CmdBuffer = whole.CmdLists[l]->CmdBuffer;
    copy->IdxBuffer = whole.CmdLists[l]->IdxBuffer;
    copy->VtxBuffer = whole.CmdLists[l]->VtxBuffer;
    list_pointers_.push_back(copy.get());
    lists_.push_back(std::move(copy));
  }
  data_ = ImDrawData();
  data_.Valid = true;
  data_.CmdLists = list_pointers_.data();
  data_.CmdListsCount = static_cast<int>(list_pointers_.size());
  data_.DisplayPos = whole.DisplayPos;
  data_.DisplaySize = whole.DisplaySize;
  data_.FramebufferScale = whole.FramebufferScale;
  if (!clip_to(data_, part)) return false;

  // The last opaque picture over the whole part: what is drawn before it cannot show.
  int first_list = 0, first_command = 0;
  needs_ground_ = true;
  for (int l = 0; l < data_.CmdListsCount; ++l) {
    const ImDrawList& list = *data_.CmdLists[l];
    for (int c = 0; c < list.CmdBuffer.Size; ++c) {
      const ImDrawCmd& command = list.CmdBuffer[c];
      const std::optional<TopDownBox> box = top_down_scissor(command, data_);
      if (box && box->x0 == part.x && box->y0 == part.y && box->x1 == part.x + part.width &&
          box->y1 == part.y + part.height && is_opaque(command.TextureId) && hides_part(list, command, data_, part)) {
        first_list = l;
        first_command = c;
        needs_ground_ = false;
      }
    }
  }

  // Each command keeps the triangles that can reach its scissor box, over vertices of their own.
  int total_vertices = 0, total_indices = 0;
  for (int l = 0; l < data_.CmdListsCount; ++l) {
    ImDrawList& list = *data_.CmdLists[l];
    ImVector<ImDrawCmd> commands;
    ImVector<ImDrawIdx> indices;
    ImVector<ImDrawVert> vertices;
    std::vector<int> moved_to(static_cast<std::size_t>(list.VtxBuffer.Size), -1);
    for (int c = l == first_list ? first_command : 0; l >= first_list && c < list.CmdBuffer.Size; ++c) {
      ImDrawCmd command = list.CmdBuffer[c];
      const std::optional<TopDownBox> box = top_down_scissor(command, data_);
      if (!box) continue;
      const unsigned int first_index = static_cast<unsigned int>(indices.Size);
      for (unsigned int t = command.IdxOffset; t + 2 < command.IdxOffset + command.ElemCount; t += 3) {
        int corner[3];
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        for (int k = 0; k < 3; ++k) {
          corner[k] = static_cast<int>(command.VtxOffset + list.IdxBuffer[static_cast<int>(t) + k]);
          const ImVec2 p = to_pixels(list.VtxBuffer[corner[k]].pos, data_);
          x0 = k == 0 ? p.x : std::min(x0, p.x);
          y0 = k == 0 ? p.y : std::min(y0, p.y);
          x1 = k == 0 ? p.x : std::max(x1, p.x);
          y1 = k == 0 ? p.y : std::max(y1, p.y);
        }
        // A pixel is drawn when its centre is inside; a pixel's width of slack keeps every
        // triangle that could.
        if (x1 < box->x0 - 1.0f || x0 > box->x1 + 1.0f || y1 < box->y0 - 1.0f || y0 > box->y1 + 1.0f) continue;
        for (int k : corner) {
          int& at = moved_to[static_cast<std::size_t>(k)];
          if (at < 0) {
            // Indices are 16 bits; a part needing more vertices is drawn with the whole.
            if (vertices.Size > 0xFFFF) return false;
            at = vertices.Size;
            vertices.push_back(list.VtxBuffer[k]);
          }
          indices.push_back(static_cast<ImDrawIdx>(at));
        }
      }
      if (static_cast<unsigned int>(indices.Size) == first_index) continue;
      command.VtxOffset = 0;
      command.IdxOffset = first_index;
      command.ElemCount = static_cast<unsigned int>(indices.Size) - first_index;
      commands.push_back(command);
    }
    list.CmdBuffer.swap(commands);
    list.IdxBuffer.swap(indices);
    list.VtxBuffer.swap(vertices);
    total_vertices += list.VtxBuffer.Size;
    total_indices += list.IdxBuffer.Size;
  }
  data_.TotalVtxCount = total_vertices;
  data_.TotalIdxCount = total_indices;
  return true;
}

}  // namespace qor
