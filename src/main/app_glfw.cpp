// The only file that talks to GLFW and OpenGL: it turns window events into frames. The window
// is event-driven: it sleeps until input arrives or the earliest repaint a frame asked for is due,
// so with nothing pending it draws nothing and uses no CPU.
#include "main/app.hpp"

#include "core/constants.hpp"
#include "look/icon.hpp"
#include "look/theme.hpp"
#include "main/choosers.hpp"
#include "main/font_texture.hpp"
#include "main/frame_loop.hpp"
#include "main/keyboard.hpp"
#include "main/startup.hpp"

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <chrono>
#include <cstdio>
#include <imgui.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#if defined(__APPLE__)
#include <OpenGL/gl3.h>
#else
#include <GL/gl.h>
#endif

namespace qor {

namespace {

using Clock = std::chrono::steady_clock;

// What the GLFW callbacks collect between frames.
struct WindowEvents {
  std::vector<std::filesystem::path> dropped;
  bool input = false;
};

WindowEvents& events_of(GLFWwindow* window) { return *static_cast<WindowEvents*>(glfwGetWindowUserPointer(window)); }

void note_input(GLFWwindow* window) { events_of(window).input = true; }

// These run before Dear ImGui's own callbacks, which chain to them.
void install_input_callbacks(GLFWwindow* window) {
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double, double) { note_input(w); });
  glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int, int, int) { note_input(w); });
  glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { note_input(w); });
  glfwSetKeyCallback(window, [](GLFWwindow* w, int, int, int, int) { note_input(w); });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int) { note_input(w); });
  glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { note_input(w); });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { note_input(w); });
  glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int, int) { note_input(w); });
  glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { note_input(w); });
  glfwSetDropCallback(window, [](GLFWwindow* w, int count, const char** paths) {
    auto& events = events_of(w);
    for (int i = 0; i < count; ++i) events.dropped.emplace_back(paths[i]);
    events.input = true;
  });
}

std::string glfw_error() {
  const char* description = nullptr;
  glfwGetError(&description);
  return description != nullptr ? description : "the window could not be created";
}

TextureId upload_texture(std::string_view, int width, int height, const unsigned char* rgba) {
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

// Points per window coordinate. Where the framebuffer is larger than the window (macOS, Wayland)
// window coordinates already are points; where they are pixels (X11, Windows) the content scale
// turns them into points, so layout is always in points and text is rasterised per pixel.
float layout_scale(GLFWwindow* window) {
  int window_w = 0, window_h = 0, fb_w = 0, fb_h = 0;
  glfwGetWindowSize(window, &window_w, &window_h);
  glfwGetFramebufferSize(window, &fb_w, &fb_h);
  if (fb_w > window_w) return 1.0f;
  float sx = 1.0f, sy = 1.0f;
  glfwGetWindowContentScale(window, &sx, &sy);
  return sx > 0.0f ? sx : 1.0f;
}

float pixel_scale(GLFWwindow* window) {
  float sx = 1.0f, sy = 1.0f;
  glfwGetWindowContentScale(window, &sx, &sy);
  return sx > 0.0f ? sx : 1.0f;
}

// Dear ImGui's GLFW backend reports sizes and the mouse in window coordinates; turn them into points.
void convert_to_points(GLFWwindow* window, float scale) {
  if (scale == 1.0f) return;
  ImGuiIO& io = ImGui::GetIO();
  int fb_w = 0, fb_h = 0;
  glfwGetFramebufferSize(window, &fb_w, &fb_h);
  io.DisplaySize = ImVec2(io.DisplaySize.x / scale, io.DisplaySize.y / scale);
  if (io.DisplaySize.x > 0 && io.DisplaySize.y > 0) {
    io.DisplayFramebufferScale = ImVec2(fb_w / io.DisplaySize.x, fb_h / io.DisplaySize.y);
  }
  if (ImGui::IsMousePosValid(&io.MousePos)) io.MousePos = ImVec2(io.MousePos.x / scale, io.MousePos.y / scale);
}

}  // namespace

int run_launcher(const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& path_argument) {
  if (!glfwInit()) {
    std::fprintf(stderr, "Error: %s\n", glfw_error().c_str());
    return 1;
  }
#if defined(__APPLE__)
  const char* glsl_version = "#version 150";
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_COCOA_RETINA_FRAMEBUFFER, GLFW_TRUE);
#else
  const char* glsl_version = "#version 130";
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
#endif
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  const std::string app_id(LAUNCHER_APP_ID);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, app_id.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, app_id.c_str());
  glfwWindowHintString(GLFW_COCOA_FRAME_NAME, app_id.c_str());

  const std::string title(LAUNCHER_APP_NAME);
  GLFWwindow* window = glfwCreateWindow(640, 540, title.c_str(), nullptr, nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "Error: %s\n", glfw_error().c_str());
    glfwTerminate();
    return 1;
  }
  // The window may grow, never shrink below its first size.
  int first_w = 0, first_h = 0;
  glfwGetWindowSize(window, &first_w, &first_h);
  glfwSetWindowSizeLimits(window, first_w, first_h, GLFW_DONT_CARE, GLFW_DONT_CARE);

  GLFWimage icon{WINDOW_ICON_SIZE, WINDOW_ICON_SIZE, const_cast<unsigned char*>(WINDOW_ICON.data())};
  glfwSetWindowIcon(window, 1, &icon);

  WindowEvents events;
  glfwSetWindowUserPointer(window, &events);
  install_input_callbacks(window);
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing about the window is remembered between runs
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init(glsl_version);

  apply_theme();
  load_fonts(pixel_scale(window));
  create_renderer_objects();
  // The state lives inside this block so a running self-update is waited for before GLFW goes.
  {
    LauncherState state = new_launcher_state(data_dir, path_argument);

    bool need_frame = true;
    int settle_frames = 0;
    constexpr Clock::time_point NO_DEADLINE = Clock::time_point::max();
    Clock::time_point deadline = NO_DEADLINE;
    while (!glfwWindowShouldClose(window)) {
      if (need_frame || Clock::now() >= deadline) {
        need_frame = false;
        float scale = layout_scale(window);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        convert_to_points(window, scale);
        map_keyboard_navigation();
        ImGui::NewFrame();

        Frame frame;
        frame.time = ImGui::GetTime();
        frame.dropped = std::move(events.dropped);
        events.dropped.clear();
        frame.load_texture = upload_texture;
        frame.pick_game_folder = pick_game_folder;
        frame.pick_game_zip = pick_game_zip;
        frame_update(state, frame);

        ImGui::Render();
        int fb_w = 0, fb_h = 0;
        glfwGetFramebufferSize(window, &fb_w, &fb_h);
        glViewport(0, 0, fb_w, fb_h);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);
        // The font atlas lives on the GPU from the first frame on; its pixels need not stay here.
        io.Fonts->ClearTexData();

        if (frame.close_requested()) glfwSetWindowShouldClose(window, GLFW_TRUE);
        deadline = NO_DEADLINE;
        auto repaint = frame.repaint_after();
        // A text cursor blinks while a field has the keyboard.
        if (io.WantTextInput) repaint = std::min(repaint.value_or(std::chrono::milliseconds(530)),
                                                 std::chrono::nanoseconds(std::chrono::milliseconds(530)));
        if (repaint) deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(*repaint);
        // Dear ImGui settles a click or a key over two frames.
        if (settle_frames > 0) {
          --settle_frames;
          need_frame = true;
        }
      }

      if (need_frame) {
        glfwPollEvents();
      } else if (deadline != NO_DEADLINE) {
        double wait = std::chrono::duration<double>(deadline - Clock::now()).count();
        if (wait > 0) glfwWaitEventsTimeout(wait);
        else glfwPollEvents();
      } else {
        glfwWaitEvents();
      }
      if (events.input) {
        events.input = false;
        need_frame = true;
        settle_frames = 1;
      }
    }
    // Closed while the launcher replaces itself: the worker is waited for as the state goes, so
    // the app is never left half-swapped; the window goes away at once meanwhile.
    if (state.self_update) glfwHideWindow(window);
  }

  destroy_font_texture();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}

}  // namespace qor
