// The painter in a real window on the test's X display, with Dear ImGui's OpenGL 3 renderer on
// Mesa: what a frame drawn in part shows is compared, pixel for pixel, with what the same frame
// drawn whole shows, as the X server holds the window.
#include "main/window_painter.hpp"

#include "look/hearth.hpp"
#include "look/theme.hpp"
#include "main/frame_loop.hpp"
#include "ui/ui_state.hpp"

#include <backends/imgui_impl_opengl3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdint>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
// Last: X11's headers define short macros (None, Bool, Status).
#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#include <GLFW/glfw3native.h>
#include <X11/Xutil.h>

namespace qor::test {
namespace {

constexpr int WIDTH = 640;
constexpr int HEIGHT = 540;

using Pixels = std::vector<std::uint32_t>;

// A mapped 640 x 540 window with a Dear ImGui context and its OpenGL 3 renderer, and a painter
// that shows frames the way the launcher does. It does not take the keyboard focus.
class PaintedWindow {
 public:
  explicit PaintedWindow(float font_scale = 1.0f) {
    if (!glfwInit()) return;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_FOCUSED, GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
    window_ = glfwCreateWindow(WIDTH, HEIGHT, "painter test", nullptr, nullptr);
    if (window_ == nullptr) return;
    glfwMakeContextCurrent(window_);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplOpenGL3_Init("#version 130");
    apply_theme();
    WindowPainter::Presenter presenter{
        .swap =
            [this] {
              if (before_swap) before_swap();
              ++swaps;
              glfwSwapBuffers(window_);
            },
        .show_part = {},
    };
    ShowPart show_part = glx_part_presenter(glfwGetX11Display(), glfwGetGLXWindow(window_));
    if (show_part) {
      presenter.show_part = [this, show_part](const PixelRect& part, int fb_height) {
        ++parts_shown;
        show_part(part, fb_height);
      };
    }
    painter_.emplace(presenter, font_scale);
    // Mapped and drawn on before anything is read back from the window.
    for (int i = 0; i < 10; ++i) glfwPollEvents();
  }
  ~PaintedWindow() {
    if (window_ == nullptr) return;
    painter_.reset();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window_);
    glfwTerminate();
  }
  bool ok() const { return window_ != nullptr && painter_.has_value(); }
  WindowPainter& painter() { return *painter_; }

  // One Dear ImGui frame, drawn by `draw` at `display` points and `scale` pixels a point.
  ImDrawData& render(const std::function<void()>& draw, ImVec2 display = ImVec2(WIDTH, HEIGHT), float scale = 1.0f) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = display;
    io.DisplayFramebufferScale = ImVec2(scale, scale);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    draw();
    ImGui::Render();
    return *ImGui::GetDrawData();
  }

  // The launcher's own frame of `state` at input time `time`.
  ImDrawData& render_launcher(LauncherState& state, double time, ImVec2 display = ImVec2(WIDTH, HEIGHT),
                              float scale = 1.0f) {
    return render(
        [&] {
          Frame frame;
          frame.time = time;
          frame.load_texture = [this](std::string_view name, int width, int height, const unsigned char* rgba) {
            return painter_->upload_texture(name, width, height, rgba);
          };
          frame_update(state, frame);
        },
        display, scale);
  }

  WindowPainter::Painted paint(ImDrawData& data) { return painter_->paint(data); }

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

  // The back buffer as the painter left it for the swap.
  static Pixels back_buffer() {
    Pixels pixels(WIDTH * HEIGHT);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }

  std::function<void()> before_swap;
  int swaps = 0;
  int parts_shown = 0;

 private:
  GLFWwindow* window_ = nullptr;
  std::optional<WindowPainter> painter_;
};

struct Difference {
  int count = 0;
  int outside = 0;  // of those, how many lie outside `inside`
};

Difference differ(const Pixels& a, const Pixels& b, const PixelRect& inside = {}) {
  Difference d;
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
      if (a[static_cast<std::size_t>(y * WIDTH + x)] == b[static_cast<std::size_t>(y * WIDTH + x)]) continue;
      ++d.count;
      const bool in = x >= inside.x && x < inside.x + inside.width && y >= inside.y && y < inside.y + inside.height;
      d.outside += !in;
    }
  }
  return d;
}

// The fire's next step is drawn and shown in its picture alone, and the window then holds exactly
// what drawing the whole frame shows, whatever the back buffer held.
TEST(WindowPainter, TheFiresNextStepShowsWhatTheWholeFrameShows) {
  PaintedWindow window;
  ASSERT_TRUE(window.ok()) << "no window: this test needs an X display";
  UiWorld world;
  LauncherState state = make_state(world, true);
  const double start = 1000.0;
  EXPECT_EQ(window.paint(window.render_launcher(state, start)), WindowPainter::Painted::Whole);
  for (int settle = 0; settle < 3; ++settle) window.paint(window.render_launcher(state, start));
  const Pixels before = window.shown();

  // Two steps in a row, each drawn in part over whatever the back buffer held.
  for (int step = 1; step <= 2; ++step) {
    window.spoil_back_buffer();
    ASSERT_EQ(window.paint(window.render_launcher(state, start + step * HEARTH_STEP)), WindowPainter::Painted::Part)
        << "step " << step << (window.parts_shown == 0 ? ": this display cannot show a part of the window" : "");
  }
  const PixelRect part = window.painter().last_part();
  EXPECT_EQ(part.width, 150);
  EXPECT_EQ(part.height, 180);
  EXPECT_EQ(window.painter().last_part_drawing().TotalIdxCount, 6) << "the opaque picture alone";
  const Pixels in_part = window.shown();

  window.painter().invalidate();
  window.spoil_back_buffer();
  EXPECT_EQ(window.paint(window.render_launcher(state, start + 2 * HEARTH_STEP)), WindowPainter::Painted::Whole);
  const Pixels whole = window.shown();

  EXPECT_EQ(differ(in_part, whole).count, 0);
  const Difference step = differ(before, whole, part);
  EXPECT_GT(step.count, 100) << "the fire moved";
  EXPECT_EQ(step.outside, 0) << "and nothing else did";
}

// A picture with holes under text: inside the part everything is drawn from a cleared ground, so
// neither the back buffer's old contents nor the previous frame show through, and nothing is
// blended twice.
TEST(WindowPainter, APartIsDrawnFromAClearGround) {
  PaintedWindow window;
  ASSERT_TRUE(window.ok()) << "no window: this test needs an X display";
  // Two 4 x 4 pictures, every other pixel transparent.
  std::vector<std::uint32_t> red(16), green(16);
  for (std::size_t i = 0; i < 16; ++i) {
    const bool hole = (i + i / 4) % 2 == 1;
    red[i] = hole ? 0x00000000u : 0xFF0000FFu;
    green[i] = hole ? 0x00000000u : 0xFF00FF00u;
  }
  WindowPainter& painter = window.painter();
  const TextureId pictures[] = {
      painter.upload_texture("red", 4, 4, reinterpret_cast<const unsigned char*>(red.data())),
      painter.upload_texture("green", 4, 4, reinterpret_cast<const unsigned char*>(green.data()))};
  auto scene = [&](int which) {
    return [&, which] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(WIDTH, HEIGHT));
      ImGui::Begin("scene", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
      ImDrawList* draw = ImGui::GetWindowDrawList();
      draw->AddImage(pictures[which], ImVec2(100, 100), ImVec2(260, 260));
      draw->AddText(ImVec2(90, 170), IM_COL32(255, 255, 133, 160), "Text across a picture with holes");
      draw->AddRectFilled(ImVec2(150, 150), ImVec2(200, 300), IM_COL32(0, 0, 255, 100));
      ImGui::End();
    };
  };
  for (int i = 0; i < 3; ++i) window.paint(window.render(scene(0)));
  window.spoil_back_buffer();
  ASSERT_EQ(window.paint(window.render(scene(1))), WindowPainter::Painted::Part);
  const Pixels in_part = window.shown();
  window.painter().invalidate();
  window.paint(window.render(scene(1)));
  EXPECT_EQ(differ(in_part, window.shown()).count, 0);
}

// Two opaque pictures that change together: neither covers the part both make, so the part is
// drawn from its ground with both.
TEST(WindowPainter, TwoPicturesChangingTogetherAreBothDrawn) {
  PaintedWindow window;
  ASSERT_TRUE(window.ok()) << "no window: this test needs an X display";
  const std::vector<std::uint32_t> blue(16, 0xFFFF0000u), yellow(16, 0xFF00FFFFu);
  WindowPainter& painter = window.painter();
  const TextureId pictures[] = {
      painter.upload_texture("blue", 4, 4, reinterpret_cast<const unsigned char*>(blue.data())),
      painter.upload_texture("yellow", 4, 4, reinterpret_cast<const unsigned char*>(yellow.data()))};
  auto scene = [&](int which) {
    return [&, which] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(WIDTH, HEIGHT));
      ImGui::Begin("scene", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
      ImDrawList* draw = ImGui::GetWindowDrawList();
      draw->AddRectFilled(ImVec2(40, 40), ImVec2(400, 300), IM_COL32(170, 0, 0, 255));
      draw->AddImage(pictures[which], ImVec2(100, 100), ImVec2(200, 200));
      draw->AddImage(pictures[1 - which], ImVec2(150, 150), ImVec2(300, 250));
      ImGui::End();
    };
  };
  for (int i = 0; i < 3; ++i) window.paint(window.render(scene(0)));
  window.spoil_back_buffer();
  ASSERT_EQ(window.paint(window.render(scene(1))), WindowPainter::Painted::Part);
  EXPECT_EQ(window.painter().last_part(), (PixelRect{100, 100, 200, 150}));
  const Pixels in_part = window.shown();
  window.painter().invalidate();
  window.paint(window.render(scene(1)));
  EXPECT_EQ(differ(in_part, window.shown()).count, 0);
}

TEST(WindowPainter, AFrameThatChangesNothingIsNotDrawn) {
  PaintedWindow window;
  ASSERT_TRUE(window.ok()) << "no window: this test needs an X display";
  UiWorld world;
  LauncherState state = make_state(world, true);
  for (int settle = 0; settle < 3; ++settle) window.paint(window.render_launcher(state, 1000.0));
  const int swaps = window.swaps, parts = window.parts_shown;
  EXPECT_EQ(window.paint(window.render_launcher(state, 1000.0)), WindowPainter::Painted::Nothing);
  EXPECT_EQ(window.swaps, swaps);
  EXPECT_EQ(window.parts_shown, parts);
  window.painter().invalidate();
  EXPECT_EQ(window.paint(window.render_launcher(state, 1000.0)), WindowPainter::Painted::Whole)
      << "uncovered or resized, the window is drawn again";
}

// Moved to a display of twice the density, the launcher's frame (320 x 270 points here, so the
// window's 640 x 540 pixels hold it) draws its text exactly as fonts made for that density from
// the start draw it, and not as the first fonts, enlarged, would.
TEST(WindowPainter, FontsRebuiltForANewDensityDrawLikeFontsMadeForIt) {
  const ImVec2 points(WIDTH / 2.0f, HEIGHT / 2.0f);
  auto draw_at_two = [&](PaintedWindow& window) {
    Pixels drawn;
    window.before_swap = [&] { drawn = PaintedWindow::back_buffer(); };
    UiWorld world;
    LauncherState state = make_state(world, true);
    for (int settle = 0; settle < 4; ++settle) {
      window.painter().invalidate();
      window.paint(window.render_launcher(state, 1000.0, points, 2.0f));
    }
    return drawn;
  };

  Pixels rebuilt, enlarged, made_for_it;
  {
    PaintedWindow window(1.0f);
    ASSERT_TRUE(window.ok()) << "no window: this test needs an X display";
    UiWorld world;
    LauncherState state = make_state(world, true);
    window.paint(window.render_launcher(state, 1000.0));
    enlarged = draw_at_two(window);
    window.painter().rebuild_fonts(2.0f);
    EXPECT_EQ(window.painter().font_scale(), 2.0f);
    rebuilt = draw_at_two(window);
  }
  {
    PaintedWindow window(2.0f);
    ASSERT_TRUE(window.ok());
    made_for_it = draw_at_two(window);
  }
  ASSERT_EQ(rebuilt.size(), made_for_it.size());
  EXPECT_EQ(differ(rebuilt, made_for_it).count, 0);
  EXPECT_GT(differ(enlarged, made_for_it).count, 1000) << "the fonts of the first density look different";
}

}  // namespace
}  // namespace qor::test
