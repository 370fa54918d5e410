#include "main/window_drawing.hpp"

#include "look/fonts.hpp"
#include "main/font_texture.hpp"

#include <backends/imgui_impl_opengl3.h>

#include <cstdint>

#if defined(__APPLE__)
#include <OpenGL/gl3.h>
#else
#include <GL/gl.h>
#endif

namespace qor {

WindowDrawing::WindowDrawing(float content_scale) : font_scale_(content_scale) {
  // The fonts may have been built already, while the window was being made.
  if (built_font_scale() != content_scale) load_fonts(content_scale);
  create_renderer_objects();
  // The atlas lives on the GPU from now on; its pixels need not stay here.
  ImGui::GetIO().Fonts->ClearTexData();
}

void WindowDrawing::rebuild_fonts(float content_scale) {
  font_scale_ = content_scale;
  load_fonts(content_scale);
  upload_font_atlas();
  ImGui::GetIO().Fonts->ClearTexData();
}

void WindowDrawing::draw(const ImDrawData& draw_data) {
  const int fb_width = static_cast<int>(draw_data.DisplaySize.x * draw_data.FramebufferScale.x);
  const int fb_height = static_cast<int>(draw_data.DisplaySize.y * draw_data.FramebufferScale.y);
  glViewport(0, 0, fb_width, fb_height);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // The backend takes a non-const pointer but only reads the lists.
  ImGui_ImplOpenGL3_RenderDrawData(const_cast<ImDrawData*>(&draw_data));
}

TextureId WindowDrawing::upload_texture(int width, int height, const unsigned char* rgba) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return reinterpret_cast<TextureId>(static_cast<std::intptr_t>(texture));
}

}  // namespace qor
