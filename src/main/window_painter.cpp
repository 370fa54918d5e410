#include "main/window_painter.hpp"

#include "look/fonts.hpp"
#include "main/font_texture.hpp"

#include <backends/imgui_impl_opengl3.h>

#include <cstdint>
#include <utility>

#if defined(__APPLE__)
#include <OpenGL/gl3.h>
#else
#include <GL/gl.h>
#endif

namespace qor {

WindowPainter::WindowPainter(Presenter presenter, float content_scale) : presenter_(std::move(presenter)) {
  font_scale_ = content_scale;
  // The fonts may have been built already, while the window was being made.
  if (built_font_scale() != content_scale) load_fonts(content_scale);
  // The renderer's other objects (shaders, buffers) are made here too, with the font texture.
  create_renderer_objects();
  // The atlas lives on the GPU from now on; its pixels need not stay here.
  ImGui::GetIO().Fonts->ClearTexData();
}

void WindowPainter::rebuild_fonts(float content_scale) {
  font_scale_ = content_scale;
  load_fonts(content_scale);
  upload_font_atlas();
  ImGui::GetIO().Fonts->ClearTexData();
  shown_.forget();
}

WindowPainter::Painted WindowPainter::paint(ImDrawData& draw_data) {
  const RedrawArea area = shown_.compare(draw_data);
  if (area.kind == RedrawArea::Kind::Nothing) return Painted::Nothing;
  shown_.remember(draw_data);

  const int fb_width = static_cast<int>(draw_data.DisplaySize.x * draw_data.FramebufferScale.x);
  const int fb_height = static_cast<int>(draw_data.DisplaySize.y * draw_data.FramebufferScale.y);
  glViewport(0, 0, fb_width, fb_height);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  const auto is_opaque = [this](ImTextureID texture) { return opaque_.contains(texture); };
  if (area.kind == RedrawArea::Kind::Part && presenter_.show_part && part_.make(draw_data, area.part, is_opaque)) {
    if (part_.needs_ground()) {
      // The part starts from the same ground as a whole frame, whatever the back buffer held there.
      glEnable(GL_SCISSOR_TEST);
      glScissor(area.part.x, fb_height - area.part.y - area.part.height, area.part.width, area.part.height);
      glClear(GL_COLOR_BUFFER_BIT);
      glDisable(GL_SCISSOR_TEST);
    }
    ImGui_ImplOpenGL3_RenderDrawData(&part_.data());
    presenter_.show_part(area.part, fb_height);
    last_part_ = area.part;
    return Painted::Part;
  }
  glDisable(GL_SCISSOR_TEST);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(&draw_data);
  presenter_.swap();
  return Painted::Whole;
}

TextureId WindowPainter::upload_texture(std::string_view, int width, int height, const unsigned char* rgba) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  const auto id = reinterpret_cast<TextureId>(static_cast<std::intptr_t>(texture));
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  bool opaque = true;
  for (std::size_t alpha = 3; opaque && alpha < bytes; alpha += 4) opaque = rgba[alpha] == 0xFF;
  if (opaque) opaque_.insert(id);
  return id;
}

}  // namespace qor
