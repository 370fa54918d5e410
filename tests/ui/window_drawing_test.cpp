// The window's drawing in a real window on the test's X display, with Dear ImGui's OpenGL 3
// renderer on Mesa: what a frame shows is read back from the X server, as the player sees it.
#include "main/window_drawing.hpp"

#include "look/hearth.hpp"
#include "look/theme.hpp"
#include "main/frame_loop.hpp"
#include "ui/ui_state.hpp"

#include <backends/imgui_impl_opengl3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
// Last: X11's headers define short macros (None, Bool, Status).
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xutil.h>

namespace qor::test {
namespace {

constexpr int WIDTH = 640;
constexpr int HEIGHT = 540;

using Pixels = std::vector<std::uint32_t>;

// A mapped 640 x 540 window with a Dear ImGui context and its OpenGL 3 renderer, drawn the way the
// launcher draws it. It does not take the keyboard focus.
class DrawnWindow {
 public:
  explicit DrawnWindow(float font_scale = 1.0f) {
    if (!glfwInit()) return;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_FOCUSED, GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
    window_ = glfwCreateWindow(WIDTH, HEIGHT, "drawing test", nullptr, nullptr);
    if (window_ == nullptr) return;
    glfwMakeContextCurrent(window_);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplOpenGL3_Init("#version 130");
    apply_theme();
    drawing_.emplace(font_scale);
    // Mapped and drawn on before anything is read back from the window.
    for (int i = 0; i < 10; ++i) glfwPollEvents();
  }
  ~DrawnWindow() {
    if (window_ == nullptr) return;
    drawing_.reset();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window_);
    glfwTerminate();
  }
  bool ok() const { return window_ != nullptr && drawing_.has_value(); }
  WindowDrawing& drawing() { return *drawing_; }

  // The launcher's own frame of `state` at input time `time`, at `display` points and `scale`
  // pixels a point, drawn and shown as the launcher shows it.
  void show_launcher(LauncherState& state, double time, ImVec2 display = ImVec2(WIDTH, HEIGHT), float scale = 1.0f) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = display;
    io.DisplayFramebufferScale = ImVec2(scale, scale);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    Frame frame;
    frame.time = time;
    frame.load_texture = [](std::string_view, int width, int height, const unsigned char* rgba) {
      return WindowDrawing::upload_texture(width, height, rgba);
    };
    frame_update(state, screen_state_, frame);
    ImGui::Render();
    drawing_->draw(*ImGui::GetDrawData());
    if (before_swap) before_swap();
    glfwSwapBuffers(window_);
  }

  // Stands for whatever a swap leaves in the back buffer: the platform promises nothing.
  void spoil_back_buffer() {
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  // The window as the X server holds it: what the player sees.
  Pixels shown() {
    glFinish();
    Display* display = glfwGetX11Display();
    XSync(display, False);
    XImage* image = XGetImage(display, glfwGetX11Window(window_), 0, 0, WIDTH, HEIGHT, AllPlanes, ZPixmap);
    Pixels pixels;
    if (image == nullptr) return pixels;
    pixels.reserve(WIDTH * HEIGHT);
    for (int y = 0; y < HEIGHT; ++y) {
      for (int x = 0; x < WIDTH; ++x) pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
    }
    XDestroyImage(image);
    return pixels;
  }

  // The back buffer as the drawing left it for the swap.
  static Pixels back_buffer() {
    Pixels pixels(WIDTH * HEIGHT);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }

  std::function<void()> before_swap;

 private:
  GLFWwindow* window_ = nullptr;
  std::optional<WindowDrawing> drawing_;
  ScreenState screen_state_;  // the hall textures live in this window's context
};

struct Difference {
  int count = 0;
  // The smallest rectangle holding every differing pixel.
  int x0 = WIDTH, y0 = HEIGHT, x1 = 0, y1 = 0;
};

Difference differ(const Pixels& a, const Pixels& b) {
  Difference d;
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
      if (a[static_cast<std::size_t>(y * WIDTH + x)] == b[static_cast<std::size_t>(y * WIDTH + x)]) continue;
      ++d.count;
      d.x0 = std::min(d.x0, x);
      d.y0 = std::min(d.y0, y);
      d.x1 = std::max(d.x1, x + 1);
      d.y1 = std::max(d.y1, y + 1);
    }
  }
  return d;
}

// Each frame covers the whole window, whatever a swap left in the back buffer: the fire's next
// step shows the window as it was with only the fire's picture changed, and drawing the same
// frame again over spoiled pixels shows exactly the same.
TEST(WindowDrawing, EveryFrameIsDrawnWholeWhateverTheBackBufferHeld) {
  DrawnWindow window;
  ASSERT_TRUE(window.ok()) << "no window: this test needs an X display";
  UiWorld world;
  LauncherState state = make_state(world, true);
  const double start = 1000.0;
  for (int settle = 0; settle < 3; ++settle) window.show_launcher(state, start);
  const Pixels before = window.shown();

  window.spoil_back_buffer();
  window.show_launcher(state, start + 2 * HEARTH_STEP);
  const Pixels step = window.shown();
  window.spoil_back_buffer();
  window.show_launcher(state, start + 2 * HEARTH_STEP);
  const Pixels again = window.shown();

  EXPECT_EQ(differ(step, again).count, 0);
  const Difference fire = differ(before, step);
  EXPECT_GT(fire.count, 100) << "the fire moved";
  EXPECT_LE(fire.x1 - fire.x0, 150) << "and nothing but the hall picture changed";
  EXPECT_LE(fire.y1 - fire.y0, 180);
  EXPECT_EQ(std::count(step.begin(), step.end(), 0xFF00FFu), 0) << "nothing of the spoiled buffer shows";
}

// Moved to a display of twice the density, the launcher's frame (320 x 270 points here, so the
// window's 640 x 540 pixels hold it) draws its text exactly as fonts made for that density from
// the start draw it, and not as the first fonts, enlarged, would.
TEST(WindowDrawing, FontsRebuiltForANewDensityDrawLikeFontsMadeForIt) {
  const ImVec2 points(WIDTH / 2.0f, HEIGHT / 2.0f);
  auto draw_at_two = [&](DrawnWindow& window) {
    Pixels drawn;
    window.before_swap = [&] { drawn = DrawnWindow::back_buffer(); };
    UiWorld world;
    LauncherState state = make_state(world, true);
    for (int settle = 0; settle < 4; ++settle) window.show_launcher(state, 1000.0, points, 2.0f);
    return drawn;
  };

  Pixels rebuilt, enlarged, made_for_it;
  {
    DrawnWindow window(1.0f);
    ASSERT_TRUE(window.ok()) << "no window: this test needs an X display";
    UiWorld world;
    LauncherState state = make_state(world, true);
    window.show_launcher(state, 1000.0);
    enlarged = draw_at_two(window);
    window.drawing().rebuild_fonts(2.0f);
    EXPECT_EQ(window.drawing().font_scale(), 2.0f);
    rebuilt = draw_at_two(window);
  }
  {
    DrawnWindow window(2.0f);
    ASSERT_TRUE(window.ok());
    made_for_it = draw_at_two(window);
  }
  ASSERT_EQ(rebuilt.size(), made_for_it.size());
  EXPECT_EQ(differ(rebuilt, made_for_it).count, 0);
  EXPECT_GT(differ(enlarged, made_for_it).count, 1000) << "the fonts of the first density look different";
}

}  // namespace
}  // namespace qor::test
