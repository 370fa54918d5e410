// The toolkit facade one frame sees: its input time, the paths dropped onto the window, and the
// requests a frame can make of the window (a timed repaint, closing). The GLFW loop fills one per
// frame from real events; tests build their own.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace qor {

class WidgetRecorder;  // tests only: notes every widget drawn (src/main/widgets.hpp)

// A texture as the toolkit names it (Dear ImGui's ImTextureID).
using TextureId = void*;

class Frame {
 public:
  // The toolkit's input time for this frame, in seconds.
  double time = 0.0;
  // Paths dropped onto the window since the last frame, in the order given.
  std::vector<std::filesystem::path> dropped;

  // Uploads an RGBA picture (nearest-neighbour sampling, clamped edges, no mipmaps).
  std::function<TextureId(std::string_view name, int width, int height, const unsigned char* rgba)> load_texture;
  // The system's modal choosers; nothing when the player cancels.
  std::function<std::optional<std::filesystem::path>()> pick_game_folder;
  std::function<std::optional<std::filesystem::path>()> pick_game_zip;

  WidgetRecorder* recorder = nullptr;

  // Asks for another frame within `delay`; the earliest request of a frame wins.
  void request_repaint_after(std::chrono::nanoseconds delay) {
    if (!repaint_after_ || delay < *repaint_after_) repaint_after_ = delay;
  }
  std::optional<std::chrono::nanoseconds> repaint_after() const { return repaint_after_; }

  void close_window() { close_ = true; }
  bool close_requested() const { return close_; }

 private:
  std::optional<std::chrono::nanoseconds> repaint_after_;
  bool close_ = false;
};

}  // namespace qor
