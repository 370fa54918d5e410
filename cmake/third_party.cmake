# The libraries the launcher carries: Dear ImGui 1.86, {fmt} 9.1, GLFW 3.4, libzip 1.7.3, libcurl
# 8.21.0 (HTTP and HTTPS only) and OpenSSL 3.5.7 (libssl and libcrypto).
#
# Two ways to have them:
# - The system's (the default on Linux): Debian's packages, found through pkg-config and CMake's
#   find modules. Dear ImGui and {fmt} are taken from the system only where it has exactly these
#   versions (Debian 12 does); otherwise they are compiled in as below.
# - Compiled into the program from pinned sources (QOR_BUNDLED_LIBS, the default on a Mac): every
#   one of them, static, with this build's compilers, architectures (CMAKE_OSX_ARCHITECTURES) and
#   deployment target, so the app's Contents/Frameworks holds none of ours and runs on every Mac
#   the deployment target names. zlib and bzip2 are the system's, on a Mac as anywhere.
#
# Each source is pinned by its release archive's URL and SHA-256, checked against a digest the
# project or a distribution publishes (named beside each). CMake's FETCHCONTENT_SOURCE_DIR_IMGUI,
# FETCHCONTENT_SOURCE_DIR_FMT, FETCHCONTENT_SOURCE_DIR_GLFW, FETCHCONTENT_SOURCE_DIR_LIBZIP,
# FETCHCONTENT_SOURCE_DIR_CURL and FETCHCONTENT_SOURCE_DIR_OPENSSL name local trees of the same
# releases to build from instead of downloading: scripts/test points them at Debian's source
# packages of these versions (scripts/fetch-third-party). A tree given that way must be the
# pinned version: configuring stops otherwise.
#
# Defines, whichever way was taken: qor_imgui (ImGui's core with the GLFW and OpenGL 3 backends,
# included as <imgui.h> and <backends/imgui_impl_glfw.h>), fmt::fmt, qor::glfw, qor::zip,
# qor::curl, OpenSSL::Crypto and OpenSSL::SSL.
if(APPLE)
  set(bundled_default ON)
else()
  set(bundled_default OFF)
endif()
option(QOR_BUNDLED_LIBS "Compile every library the app carries from pinned sources, never the system's" ${bundled_default})
include(FetchContent)
include(${CMAKE_CURRENT_LIST_DIR}/third_party_version.cmake)

# ---- The pins --------------------------------------------------------------------------------
# {fmt} 9.1.0, the release archive pinned by its SHA-256 as Spack publishes it
# (var/spack/repos/builtin/packages/fmt/package.py: version("9.1.0", sha256=...)).
FetchContent_Declare(fmt
  URL https://github.com/fmtlib/fmt/releases/download/9.1.0/fmt-9.1.0.zip
  URL_HASH SHA256=cceb4cb9366e18a5742128cb3524ce5f50e88b476f1e54737a47ffdf4df4c996
  SOURCE_SUBDIR qor-sources-only
  SYSTEM)
# Dear ImGui 1.86: no digest of a release archive is published, so the v1.86 tag's commit.
FetchContent_Declare(imgui
  GIT_REPOSITORY https://github.com/ocornut/imgui.git
  GIT_TAG 512c54bbc062c41c74f8a8bd8ff1fd6bebd1e6d0
  SOURCE_SUBDIR qor-sources-only)
# GLFW 3.4, the tag's archive. The digest is the one Debian's glfw3_3.4-3.dsc publishes for its
# orig tarball, which is this archive unchanged (and the one build recipes such as qTox's and
# others' FetchContent pins cite for it).
FetchContent_Declare(glfw
  URL https://github.com/glfw/glfw/archive/refs/tags/3.4.tar.gz
  URL_HASH SHA256=c038d34200234d071fae9345bc455e4a8f2f544ab60150765d7704e08f3dac01
  SOURCE_SUBDIR qor-sources-only)
# libzip 1.7.3, the release archive. The digest is the one Debian's libzip_1.7.3-1.dsc publishes
# for its orig tarball, upstream's libzip-1.7.3.tar.xz.
FetchContent_Declare(libzip
  URL https://libzip.org/download/libzip-1.7.3.tar.xz
  URL_HASH SHA256=a60473ffdb7b4260c08bfa19c2ccea0438edac11193c3afbbb1f17fbcf6c6132
  SOURCE_SUBDIR qor-sources-only)
# curl 8.21.0, the release archive as curl.se publishes it with its SHA-256 and Daniel
# Stenberg's signature (curl-8.21.0.tar.gz.asc, key 27EDEAF22F3ABCEB50DB9A125CC908FDB71E12C2).
# Debian's curl_8.21.0-2.dsc (sid) publishes the same digest for its orig tarball, which carries
# that signature: scripts/fetch-third-party checks both.
FetchContent_Declare(curl
  URL https://curl.se/download/curl-8.21.0.tar.gz
  URL_HASH SHA256=d9b327997999045a24cda50f3983e69e51c516bd8be6ef9842fc7f99135e33bb
  SOURCE_SUBDIR qor-sources-only)
# OpenSSL 3.5.7 (the long-term-support series), the release archive as the OpenSSL project
# publishes it with openssl-3.5.7.tar.gz.sha256 and its signature (.asc). Debian's
# openssl_3.5.7-1~deb13u2.dsc publishes the same digest for its orig tarball, which carries that
# signature: scripts/fetch-third-party checks both.
FetchContent_Declare(openssl
  URL https://github.com/openssl/openssl/releases/download/openssl-3.5.7/openssl-3.5.7.tar.gz
  URL_HASH SHA256=a8c0d28a529ca480f9f36cf5792e2cd21984552a3c8e4aa11a24aa31aeac98e8
  SOURCE_SUBDIR qor-sources-only)

# Populates a pinned source (downloaded, or the local tree CMake was pointed at) and stops unless
# it is the pinned version. Sets <name>_SOURCE_DIR and <name>_BINARY_DIR. Every pin names a
# SOURCE_SUBDIR that does not exist, so FetchContent only fetches: each library is added below, in
# a scope of its own with its options set first.
macro(qor_pinned_source name)
  FetchContent_MakeAvailable(${name})
  qor_require_pinned_version(${name} "${${name}_SOURCE_DIR}")
endmacro()

# ---- {fmt} -----------------------------------------------------------------------------------
set(system_fmt OFF)
if(NOT QOR_BUNDLED_LIBS)
  find_package(fmt 9.1...<9.2 CONFIG QUIET)
  set(system_fmt ${fmt_FOUND})
endif()
if(system_fmt)
  message(STATUS "{fmt}: the system's ${fmt_VERSION} (${fmt_DIR})")
else()
  qor_pinned_source(fmt)
  # A static library inside the program, nothing installed.
  set(FMT_INSTALL OFF CACHE BOOL "" FORCE)
  add_subdirectory("${fmt_SOURCE_DIR}" "${fmt_BINARY_DIR}" EXCLUDE_FROM_ALL SYSTEM)
  message(STATUS "{fmt}: compiled from ${fmt_SOURCE_DIR}")
endif()

if(QOR_BUNDLED_LIBS)
  include(${CMAKE_CURRENT_LIST_DIR}/third_party_bundled.cmake)
else()
  # ---- The system's GLFW, libzip, libcurl and OpenSSL ----------------------------------------
  # pkg-config only here, where the system's libraries are used: a Mac has none.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(QOR_GLFW REQUIRED IMPORTED_TARGET glfw3)  # sets QOR_GLFW_INCLUDE_DIRS
  pkg_check_modules(QOR_LIBZIP REQUIRED IMPORTED_TARGET libzip)
  find_package(CURL REQUIRED)
  find_package(OpenSSL REQUIRED)
  add_library(qor_glfw INTERFACE)
  target_link_libraries(qor_glfw INTERFACE PkgConfig::QOR_GLFW)
  add_library(qor_zip INTERFACE)
  target_link_libraries(qor_zip INTERFACE PkgConfig::QOR_LIBZIP)
  add_library(qor_curl INTERFACE)
  target_link_libraries(qor_curl INTERFACE CURL::libcurl)
  set(QOR_CURL_VERSION "${CURL_VERSION_STRING}")
endif()
add_library(qor::glfw ALIAS qor_glfw)
add_library(qor::zip ALIAS qor_zip)
add_library(qor::curl ALIAS qor_curl)

# ---- Dear ImGui ------------------------------------------------------------------------------
set(system_imgui OFF)
if(NOT QOR_BUNDLED_LIBS)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(IMGUI QUIET IMPORTED_TARGET imgui=1.86)
  set(system_imgui ${IMGUI_FOUND})
endif()
add_library(qor_imgui INTERFACE)
if(system_imgui)
  # Debian's static library already holds the two backends.
  target_link_libraries(qor_imgui INTERFACE PkgConfig::IMGUI)
  message(STATUS "Dear ImGui: the system's ${IMGUI_VERSION} (${IMGUI_LIBDIR})")
else()
  qor_pinned_source(imgui)  # a source tree only: ImGui has no build of its own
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
  # The OpenGL 3 backend loads the GL functions itself (dlopen on Linux); the GLFW one needs the
  # headers of the GLFW the program links, and the program links it.
  target_include_directories(qor_imgui_compiled PRIVATE ${QOR_GLFW_INCLUDE_DIRS})
  target_link_libraries(qor_imgui_compiled PRIVATE ${CMAKE_DL_LIBS})
  # Third-party code, compiled as its authors ship it: its warnings are not ours to fix.
  target_compile_options(qor_imgui_compiled PRIVATE -w)
  target_link_libraries(qor_imgui INTERFACE qor_imgui_compiled)
  message(STATUS "Dear ImGui: compiled from ${imgui_dir}")
endif()
