#include "dosbox/config.hpp"

#include "platform/text.hpp"

#include <fmt/format.h>
#include <string_view>

namespace qor {

namespace {

struct PictureKeys {
  std::string_view integer_scaling;
  std::string_view shader;
};

PictureKeys picture_keys(Picture picture) {
  switch (picture) {
    case Picture::Sharp:
      return {"off", "sharp"};
    case Picture::PixelPerfect:
      return {"vertical", "sharp"};
    case Picture::Crt:
      return {"auto", "crt-auto"};
  }
  return {"off", "sharp"};
}

// The emulator reads the file as UTF-8, so a path that is not valid text is written with
// replacement characters; the quotes keep spaces ("Application Support") in one argument.
constexpr std::string_view TEMPLATE =
    "[sdl]\n"
    "fullscreen = {fullscreen}\n"
    "window_size = large\n"
    "\n"
    "[render]\n"
    "aspect = auto\n"
    "integer_scaling = {integer_scaling}\n"
    "shader = {shader}\n"
    "\n"
    "[dosbox]\n"
    "machine = ega\n"
    "memsize = 16\n"
    "\n"
    "[cpu]\n"
    "core = normal\n"
    "cputype = 386\n"
    "cpu_cycles = 8000\n"
    "\n"
    "[mouse]\n"
    "mouse_capture = nomouse\n"
    "\n"
    "[serial]\n"
    "serial1 = modem listenport:0\n"
    "\n"
    "[dos]\n"
    "xms = true\n"
    "ems = true\n"
    "umb = true\n"
    "\n"
    "[autoexec]\n"
    "mount x \"{mount}\"\n"
    "x:\n"
    "cd \\QOR\n"
    "{start}\n"
    "exit\n";

}  // namespace

std::string emulator_config_text(bool fullscreen, Picture picture, const std::filesystem::path& data_dir, bool setup) {
  const PictureKeys keys = picture_keys(picture);
  return fmt::format(fmt::runtime(TEMPLATE), fmt::arg("fullscreen", fullscreen ? "true" : "false"),
                     fmt::arg("integer_scaling", keys.integer_scaling), fmt::arg("shader", keys.shader),
                     fmt::arg("mount", path_text(data_dir / "game")),
                     fmt::arg("start", setup ? "QORSETUP" : "call QORRUN"));
}

}  // namespace qor
