// The floor for the launcher's idle cost in its ready view: a bare GLFW + Dear ImGui window of
// the launcher's size that shows one 150x180 picture, four 88x88 frames sampled nearest, and
// turns to the next frame every 15/91 s, sleeping in between exactly as the launcher does. It
// draws nothing else, so whatever the launcher spends beyond this is the cost of its screen.
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

constexpr int SIDE = 88;
constexpr double STEP = 15.0 / 91.0;

// Four frames of a coarse pattern in opaque colours, a different one each.
GLuint make_frame(int k) {
  std::vector<std::uint8_t> rgba(SIDE * SIDE * 4);
  for (int y = 0; y < SIDE; ++y) {
    for (int x = 0; x < SIDE; ++x) {
      std::uint8_t* p = &rgba[(y * SIDE + x) * 4];
      const int v = ((x / 4 + y / 4 + k) % 4) * 60;
      p[0] = static_cast<std::uint8_t>(v);
      p[1] = static_cast<std::uint8_t>(170 - v / 2);
      p[2] = static_cast<std::uint8_t>(k * 40);
      p[3] = 255;
    }
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, SIDE, SIDE, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return texture;
}

}  // namespace

int main() {
  if (!glfwInit()) return 1;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  GLFWwindow* window = glfwCreateWindow(640, 540, "bare hall", nullptr, nullptr);
  if (window == nullptr) return 1;
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 130");
  std::array<GLuint, 4> frames{};
  for (int k = 0; k < 4; ++k) frames[k] = make_frame(k);

  const double start = glfwGetTime();
  double next = start;
  while (!glfwWindowShouldClose(window)) {
    const double now = glfwGetTime();
    if (now >= next) {
      const auto step = static_cast<long>((now - start) / STEP);
      next = start + static_cast<double>(step + 1) * STEP;
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplGlfw_NewFrame();
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(28, 28));
      ImGui::SetNextWindowSize(ImVec2(584, 484));
      ImGui::Begin("bare", nullptr, ImGuiWindowFlags_NoDecoration);
      const GLuint texture = frames[static_cast<std::size_t>(step % 4)];
      ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture)), ImVec2(150, 180));
      ImGui::End();
      ImGui::Render();
      int w = 0, h = 0;
      glfwGetFramebufferSize(window, &w, &h);
      glViewport(0, 0, w, h);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      glfwSwapBuffers(window);
    }
    const double wait = next - glfwGetTime();
    if (wait > 0) glfwWaitEventsTimeout(wait);
    else glfwPollEvents();
  }
  glDeleteTextures(4, frames.data());
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwTerminate();
  return 0;
}
