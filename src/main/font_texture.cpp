// Dear ImGui's OpenGL 3 backend (1.86) uploads the font atlas as RGBA: it first makes a copy at
// four bytes a pixel (2 MiB for the launcher's 512 x 1024 atlas, 8 MiB on a Retina display) and
// the driver keeps another of the same size. The atlas is coverage only, one byte a pixel; as a
// red-only texture whose swizzle reads (1, 1, 1, red), the backend's own shader draws it exactly
// as before, at a quarter of the memory and with no conversion.
#include "main/font_texture.hpp"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cstdint>

#if defined(__APPLE__)
#include <OpenGL/gl3.h>
#else
#include <GL/gl.h>
#endif

namespace qor {

namespace {

GLuint texture_of(const ImFontAtlas& atlas) {
  return static_cast<GLuint>(reinterpret_cast<std::intptr_t>(atlas.TexID));
}

// Texture swizzles are core from OpenGL 3.3; an older context gets the backend's RGBA upload.
bool has_swizzle() {
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  return major > 3 || (major == 3 && minor >= 3);
}

}  // namespace

void create_renderer_objects() {
  ImGuiIO& io = ImGui::GetIO();
  if (!has_swizzle()) {
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    return;
  }
  // The backend makes its font texture together with its shaders and buffers, always as RGBA.
  // It is handed a one-pixel stand-in atlas, whose texture is deleted at once, and the real
  // atlas is uploaded below.
  ImFontAtlas* fonts = io.Fonts;
  {
    ImFontAtlas stand_in;
    stand_in.TexPixelsRGBA32 = static_cast<unsigned int*>(IM_ALLOC(sizeof(unsigned int)));
    stand_in.TexPixelsRGBA32[0] = 0xFFFFFFFFu;
    stand_in.TexWidth = 1;
    stand_in.TexHeight = 1;
    io.Fonts = &stand_in;
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    io.Fonts = fonts;
  }
  upload_font_atlas();
}

void upload_font_atlas() {
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  if (!has_swizzle()) {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    return;
  }
  destroy_font_texture();
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &width, &height);

  GLint last_texture = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last_texture));
  atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture)));
}

void destroy_font_texture() {
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  if (GLuint texture = texture_of(atlas); texture != 0 && has_swizzle()) {
    glDeleteTextures(1, &texture);
    atlas.SetTexID(nullptr);
  }
}

}  // namespace qor
