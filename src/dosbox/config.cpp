#include "dosbox/config.hpp"

#include "core/data_layout.hpp"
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

// The quotes keep spaces ("Application Support") in one argument.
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

// The emulator reads the file in its DOS code page, so a letter outside ASCII names another
// folder there, and a double quote would end the argument early. Such a path is mounted by its
// name relative to the data folder, the emulator's working folder.
bool mounts_as_written(std::string_view path) {
  for (unsigned char c : path) {
    if (c < 0x20 || c > 0x7e || c == '"') return false;
  }
  return true;
}

std::string mount_path(const std::filesystem::path& data_dir) {
  const std::string text = path_text(game_drive_folder(data_dir));
  return mounts_as_written(text) ? text : std::string(data_name(DataEntry::GameDrive));
}

}  // namespace

std::string emulator_config_text(bool fullscreen, Picture picture, const std::filesystem::path& data_dir, bool setup) {
  const PictureKeys keys = picture_keys(picture);
  return fmt::format(fmt::runtime(TEMPLATE), fmt::arg("fullscreen", fullscreen ? "true" : "false"),
                     fmt::arg("integer_scaling", keys.integer_scaling), fmt::arg("shader", keys.shader),
                     fmt::arg("mount", mount_path(data_dir)), fmt::arg("start", setup ? "QORSETUP" : "call QORRUN"));
}

}  // namespace qor
