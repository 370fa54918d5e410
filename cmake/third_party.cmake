# Dear ImGui 1.86 and {fmt} 9.1: the versions the launcher is written and tested against (the
# keyboard code uses io.KeyMap and io.NavInputs, which ImGui dropped after 1.86). Debian 12
# packages exactly these, and a build there uses them. Where the system has no matching version,
# which on a Mac is always (Homebrew's imgui is a later core without the GLFW and OpenGL backends
# and without a pkg-config file; its fmt is 11 or later), both are compiled into the program from
# the pinned sources below, as Dear ImGui is made to be used. -DQOR_BUNDLED_LIBS=ON takes that
# path on any system.
#
# CMake's own FETCHCONTENT_SOURCE_DIR_IMGUI and FETCHCONTENT_SOURCE_DIR_FMT name local trees of
# the same releases to build from instead of downloading: scripts/test points them at Debian's
# source packages of these versions (scripts/fetch-third-party), which stand in for the pinned
# upstream files.
#
# Defines qor_imgui (ImGui's core with the GLFW and OpenGL 3 backends, included as <imgui.h> and
# <backends/imgui_impl_glfw.h>) and fmt::fmt.
option(QOR_BUNDLED_LIBS "Compile Dear ImGui 1.86 and {fmt} 9.1 from pinned sources, never the system's" OFF)
include(FetchContent)

# {fmt} 9.1.0, the release archive pinned by its SHA-256 as Spack publishes it
# (var/spack/repos/builtin/packages/fmt/package.py: version("9.1.0", sha256=...)).
FetchContent_Declare(fmt
  URL https://github.com/fmtlib/fmt/releases/download/9.1.0/fmt-9.1.0.zip
  URL_HASH SHA256=cceb4cb9366e18a5742128cb3524ce5f50e88b476f1e54737a47ffdf4df4c996
  SYSTEM)
# Dear ImGui 1.86: no digest of a release archive is published, so the v1.86 tag's commit.
FetchContent_Declare(imgui
  GIT_REPOSITORY https://github.com/ocornut/imgui.git
  GIT_TAG 512c54bbc062c41c74f8a8bd8ff1fd6bebd1e6d0)

# ---- {fmt} -----------------------------------------------------------------------------------
set(system_fmt OFF)
if(NOT QOR_BUNDLED_LIBS)
  find_package(fmt 9.1...<9.2 CONFIG QUIET)
  set(system_fmt ${fmt_FOUND})
endif()
if(system_fmt)
  message(STATUS "{fmt}: the system's ${fmt_VERSION} (${fmt_DIR})")
else()
  # A static library inside the program, nothing installed.
  set(FMT_INSTALL OFF CACHE BOOL "" FORCE)
  FetchContent_MakeAvailable(fmt)
  message(STATUS "{fmt}: compiled from ${fmt_SOURCE_DIR}")
endif()

# ---- Dear ImGui ------------------------------------------------------------------------------
pkg_check_modules(QOR_IMGUI_GLFW REQUIRED IMPORTED_TARGET glfw3)
set(system_imgui OFF)
if(NOT QOR_BUNDLED_LIBS)
  pkg_check_modules(IMGUI QUIET IMPORTED_TARGET imgui=1.86)
  set(system_imgui ${IMGUI_FOUND})
endif()
add_library(qor_imgui INTERFACE)
if(system_imgui)
  # Debian's static library already holds the two backends.
  target_link_libraries(qor_imgui INTERFACE PkgConfig::IMGUI)
  message(STATUS "Dear ImGui: the system's ${IMGUI_VERSION} (${IMGUI_LIBDIR})")
else()
  FetchContent_MakeAvailable(imgui)  # a source tree only: ImGui has no build of its own
  set(imgui_dir "${imgui_SOURCE_DIR}")
  foreach(file imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp
               backends/imgui_impl_glfw.cpp backends/imgui_impl_opengl3.cpp)
    if(NOT EXISTS "${imgui_dir}/${file}")
      message(FATAL_ERROR "Dear ImGui's sources in ${imgui_dir} have no ${file}")
    endif()
    list(APPEND imgui_sources "${imgui_dir}/${file}")
  endforeach()
  add_library(qor_imgui_compiled STATIC ${imgui_sources})
  target_include_directories(qor_imgui_compiled SYSTEM PUBLIC "${imgui_dir}")
  # The OpenGL 3 backend loads the GL functions itself (dlopen on Linux); the GLFW one needs
  # GLFW's headers only, the program links GLFW.
  target_include_directories(qor_imgui_compiled PRIVATE ${QOR_IMGUI_GLFW_INCLUDE_DIRS})
  target_link_libraries(qor_imgui_compiled PRIVATE ${CMAKE_DL_LIBS})
  # Third-party code, compiled as its authors ship it: its warnings are not ours to fix.
  target_compile_options(qor_imgui_compiled PRIVATE -w)
  target_link_libraries(qor_imgui INTERFACE qor_imgui_compiled)
  message(STATUS "Dear ImGui: compiled from ${imgui_dir}")
endif()
