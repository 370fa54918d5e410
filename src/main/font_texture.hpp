// The font atlas on the GPU at one byte a pixel.
#pragma once

namespace qor {

// Makes the OpenGL backend's shaders and buffers, and uploads the context's font atlas (built by
// load_fonts) as a one-channel texture. Call once, after ImGui_ImplOpenGL3_Init and load_fonts,
// before the first frame.
void create_renderer_objects();

// Uploads the atlas again after load_fonts rebuilt it, in place of the texture it had.
void upload_font_atlas();

// Deletes the atlas's texture; before ImGui_ImplOpenGL3_Shutdown.
void destroy_font_texture();

}  // namespace qor
