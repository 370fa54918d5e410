// The only file that talks to GLFW: it turns window events into frames. The window is
// event-driven: it sleeps until input arrives or the earliest repaint a frame asked for is due
// (FrameScheduler), so with nothing pending it draws nothing and uses no CPU; a frame that is
// drawn is drawn whole (WindowDrawing) and shown by swapping the buffers.
#include "main/app.hpp"

#include "core/constants.hpp"
#include "look/fonts.hpp"
#include "look/icon.hpp"
#include "look/theme.hpp"
#include "main/choosers.hpp"
#include "main/font_texture.hpp"
#include "main/frame_loop.hpp"
#include "main/frame_scheduler.hpp"
#include "main/instance_lock.hpp"
#include "main/keyboard.hpp"
#include "main/screen_state.hpp"
#include "main/startup.hpp"
#include "main/window_drawing.hpp"
#include "update/self_update.hpp"

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <chrono>
#include <cstdio>
#include <imgui.h>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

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
  // Resized or uncovered: the window's pixels are gone, and the next frame draws them again.
  glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int, int) { note_input(w); });
  glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { note_input(w); });
  // Moved to a display of another density: the next frame rasterises the fonts for it.
  glfwSetWindowContentScaleCallback(window, [](GLFWwindow* w, float, float) { note_input(w); });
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

// The density of the display a new window most likely opens on: the primary one.
float primary_monitor_scale() {
  float sx = 1.0f, sy = 1.0f;
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(monitor, &sx, &sy);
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

#if defined(__APPLE__)
constexpr const char* GLSL_VERSION = "#version 150";
#else
constexpr const char* GLSL_VERSION = "#version 130";
#endif

// The window's first and smallest size, in points.
constexpr int WINDOW_WIDTH = 640;
constexpr int WINDOW_HEIGHT = 540;

// The window with the launcher's options and an OpenGL 3 context; nullptr when it cannot be made.
GLFWwindow* open_window() {
#if defined(__APPLE__)
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_COCOA_RETINA_FRAMEBUFFER, GLFW_TRUE);
#else
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
#endif
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  const std::string app_id(LAUNCHER_APP_ID);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, app_id.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, app_id.c_str());
  glfwWindowHintString(GLFW_COCOA_FRAME_NAME, app_id.c_str());

  const std::string title(LAUNCHER_APP_NAME);
  GLFWwindow* window = glfwCreateWindow(WINDOW_WIDTH, WINDOW_HEIGHT, title.c_str(), nullptr, nullptr);
  if (window == nullptr) return nullptr;
  // The window may grow, never shrink below its first size. Not read back from the window: on
  // macOS it opens at the frame it had last time, and the smallest size would grow run by run.
  const float scale = layout_scale(window);
  glfwSetWindowSizeLimits(window, static_cast<int>(WINDOW_WIDTH * scale), static_cast<int>(WINDOW_HEIGHT * scale),
                          GLFW_DONT_CARE, GLFW_DONT_CARE);

  GLFWimage icon{WINDOW_ICON_SIZE, WINDOW_ICON_SIZE, const_cast<unsigned char*>(WINDOW_ICON.data())};
  glfwSetWindowIcon(window, 1, &icon);
  return window;
}

// One frame of the launcher at `time` (seconds), drawn and shown; returns the frame's requests.
Frame draw_frame(GLFWwindow* window, WindowEvents& events, WindowDrawing& drawing, LauncherState& state,
                 ScreenState& screen_state, double time) {
  // Moved to a display of another density: text is rasterised for it before anything is drawn.
  if (const float density = pixel_scale(window); density != drawing.font_scale()) drawing.rebuild_fonts(density);
  const float scale = layout_scale(window);
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  convert_to_points(window, scale);
  map_keyboard_navigation();
  ImGui::NewFrame();

  Frame frame;
  frame.time = time;
  frame.dropped = std::move(events.dropped);
  events.dropped.clear();
  frame.load_texture = [](std::string_view, int width, int height, const unsigned char* rgba) {
    return WindowDrawing::upload_texture(width, height, rgba);
  };
  frame.pick_game_folder = pick_game_folder;
  frame.pick_game_zip = pick_game_zip;
  frame_update(state, screen_state, frame);

  ImGui::Render();
  drawing.draw(*ImGui::GetDrawData());
  glfwSwapBuffers(window);
  return frame;
}

// Sleeps as the scheduler says, taking the window's events as they come.
void wait_for_events(const FrameScheduler::Wait& wait) {
  switch (wait.kind) {
    case FrameScheduler::Wait::Kind::Poll:
      glfwPollEvents();
      break;
    case FrameScheduler::Wait::Kind::Until: {
      const double seconds = std::chrono::duration<double>(wait.until - Clock::now()).count();
      if (seconds > 0) glfwWaitEventsTimeout(seconds);
      else glfwPollEvents();
      break;
    }
    case FrameScheduler::Wait::Kind::Forever:
      glfwWaitEvents();
      break;
  }
}

// Runs the launcher in its window until it closes, with the fonts built for it.
int run_window(GLFWwindow* window, ImFontAtlas& fonts, const std::filesystem::path& data_dir,
               const std::optional<std::filesystem::path>& path_argument, LauncherInstance* instance) {
  WindowEvents events;
  glfwSetWindowUserPointer(window, &events);
  // A later start on the same data folder wakes the event loop with its request.
  if (instance) instance->set_waker(glfwPostEmptyEvent);
  install_input_callbacks(window);
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext(&fonts);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing about the window is remembered between runs
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init(GLSL_VERSION);

  apply_theme();
  WindowDrawing drawing(pixel_scale(window));
  // The state lives inside this block so a running self-update is waited for before GLFW goes.
  {
    LauncherState state = new_launcher_state(data_dir, path_argument);
    ScreenState screen_state;

    FrameScheduler scheduler;
    const Clock::time_point epoch = Clock::now();
    // Closed while the launcher replaces itself: the window stays, showing the update's progress,
    // until the update has stopped or finished (see window_may_close).
    while (!glfwWindowShouldClose(window) ||
           !window_may_close(state.self_update.has_value(), state.self_update_worker)) {
      if (const Clock::time_point now = Clock::now(); scheduler.frame_due(now)) {
        scheduler.begin_frame(now);
        // The time the frame stands for, so the hall fire steps exactly with its repaints.
        const Frame frame = draw_frame(window, events, drawing, state, screen_state,
                                       std::chrono::duration<double>(scheduler.frame_time() - epoch).count());
        if (frame.close_requested()) glfwSetWindowShouldClose(window, GLFW_TRUE);
        scheduler.end_frame(frame.repaint_after(), io.WantTextInput);
      }
      wait_for_events(scheduler.wait(Clock::now()));
      // A later start on this data folder: come to the front and add its copy as a drop. Once the
      // window is closing the request is refused, and that launcher takes over the folder.
      if (instance) {
        instance->serve(!glfwWindowShouldClose(window), [&](const LauncherInstance::Request& request) {
          if (glfwGetWindowAttrib(window, GLFW_ICONIFIED)) glfwRestoreWindow(window);
          glfwShowWindow(window);
          glfwFocusWindow(window);
          if (request.path) events.dropped.push_back(*request.path);
          events.input = true;
        });
      }
      if (events.input) {
        events.input = false;
        scheduler.note_input();
      }
    }
  }

  if (instance) instance->set_waker({});
  destroy_font_texture();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}

}  // namespace

int run_launcher(const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& path_argument,
                 LauncherInstance* instance) {
  // On macOS glfwInit would otherwise move the working folder into the app's Contents/Resources.
  glfwInitHint(GLFW_COCOA_CHDIR_RESOURCES, GLFW_FALSE);
  if (!glfwInit()) {
    std::fprintf(stderr, "Error: %s\n", glfw_error().c_str());
    return 1;
  }
  // Making the window and its OpenGL context is most of start-up and keeps one core busy; the
  // fonts are rasterised on another meanwhile, for the density of the display the window most
  // likely opens on. A window that opens on another one has them rebuilt before its first frame.
  ImFontAtlas fonts;
  const float likely_scale = primary_monitor_scale();
  std::thread fonts_builder;
  try {
    fonts_builder = std::thread([&fonts, likely_scale] { build_fonts(fonts, likely_scale); });
  } catch (const std::system_error&) {
    build_fonts(fonts, likely_scale);
  }
  GLFWwindow* window = open_window();
  if (fonts_builder.joinable()) fonts_builder.join();
  if (window == nullptr) {
    std::fprintf(stderr, "Error: %s\n", glfw_error().c_str());
    glfwTerminate();
    return 1;
  }
  return run_window(window, fonts, data_dir, path_argument, instance);
}

}  // namespace qor
