# GLFW, libzip, libcurl and OpenSSL compiled into the program from their pinned sources (see
# third_party.cmake). Included only with QOR_BUNDLED_LIBS.
include(${CMAKE_CURRENT_LIST_DIR}/openssl_build.cmake)

# ---- OpenSSL -----------------------------------------------------------------------------------
# Its own Configure and make, run while configuring (libcurl's configuration looks into it), into
# a prefix of this build folder; then found as any installed OpenSSL is.
qor_pinned_source(openssl)
set(QOR_OPENSSL_PREFIX "${CMAKE_BINARY_DIR}/third_party/openssl")
qor_build_openssl("${openssl_SOURCE_DIR}" "${QOR_OPENSSL_PREFIX}")
set(OPENSSL_ROOT_DIR "${QOR_OPENSSL_PREFIX}")
set(OPENSSL_USE_STATIC_LIBS ON)
find_package(OpenSSL 3.5 REQUIRED)
foreach(library IN ITEMS "${OPENSSL_CRYPTO_LIBRARY}" "${OPENSSL_SSL_LIBRARY}")
  cmake_path(IS_PREFIX QOR_OPENSSL_PREFIX "${library}" NORMALIZE ours)
  if(NOT ours)
    message(FATAL_ERROR "CMake found ${library}, not the OpenSSL compiled in ${QOR_OPENSSL_PREFIX}")
  endif()
endforeach()

# The libraries below are configured as parts of this project, with its compilers, architectures
# and deployment target, each as a static library, with nothing of theirs installed, tested or
# documented. Their options are set here, in a scope of their own, before they read them.
block(PROPAGATE glfw_SOURCE_DIR libzip_SOURCE_DIR curl_SOURCE_DIR)
  set(BUILD_SHARED_LIBS OFF)
  set(BUILD_TESTING OFF)
  # libzip's cmake_minimum_required predates option() honouring a variable set beforehand.
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)

  # ---- GLFW ------------------------------------------------------------------------------------
  qor_pinned_source(glfw)
  set(GLFW_BUILD_EXAMPLES OFF)
  set(GLFW_BUILD_TESTS OFF)
  set(GLFW_BUILD_DOCS OFF)
  set(GLFW_INSTALL OFF)
  # X11 only on Linux: the tests' windows are Xvfb's. (On a Mac, Cocoa.)
  set(GLFW_BUILD_WAYLAND OFF)
  add_subdirectory("${glfw_SOURCE_DIR}" "${glfw_BINARY_DIR}" EXCLUDE_FROM_ALL SYSTEM)

  # ---- libzip ----------------------------------------------------------------------------------
  # Stored, deflate and bzip2 entries (zlib and bzip2 are the system's), and AES-encrypted ones
  # through the same OpenSSL, as Debian's build reads.
  qor_pinned_source(libzip)
  # libzip 1.7.3 asks for CMake 3.0.2, and CMake 4 refuses anything below 3.5: its files are
  # configured with the policies of 3.5, which change nothing they use, in this block alone.
  set(CMAKE_POLICY_VERSION_MINIMUM 3.5)
  set(ENABLE_COMMONCRYPTO OFF)
  set(ENABLE_GNUTLS OFF)
  set(ENABLE_MBEDTLS OFF)
  set(ENABLE_OPENSSL ON)
  set(ENABLE_WINDOWS_CRYPTO OFF)
  set(ENABLE_BZIP2 ON)
  set(ENABLE_LZMA OFF)
  set(BUILD_TOOLS OFF)
  set(BUILD_REGRESS OFF)
  set(BUILD_EXAMPLES OFF)
  set(BUILD_DOC OFF)
  set(LIBZIP_DO_INSTALL OFF)
  add_subdirectory("${libzip_SOURCE_DIR}" "${libzip_BINARY_DIR}" EXCLUDE_FROM_ALL SYSTEM)
  unset(CMAKE_POLICY_VERSION_MINIMUM)

  # ---- libcurl ---------------------------------------------------------------------------------
  # HTTP and HTTPS only, its TLS from the OpenSSL above, zlib the system's. The launcher hands it
  # the root certificates from memory, so no bundle or folder of the build machine is compiled in.
  # Every choice is a cache entry, forced: libcurl declares several of them with set(... CACHE),
  # which a plain variable does not reach (brotli and zstd default to AUTO, which takes whatever
  # the build machine has, Homebrew's on a Mac). Every optional library it could look for is off.
  qor_pinned_source(curl)
  foreach(choice IN ITEMS
      BUILD_CURL_EXE=OFF BUILD_STATIC_LIBS=ON BUILD_LIBCURL_DOCS=OFF BUILD_MISC_DOCS=OFF ENABLE_CURL_MANUAL=OFF
      BUILD_EXAMPLES=OFF CURL_DISABLE_INSTALL=ON CURL_ENABLE_EXPORT_TARGET=OFF PICKY_COMPILER=OFF
      HTTP_ONLY=ON CURL_DISABLE_LDAP=ON CURL_DISABLE_LDAPS=ON
      CURL_USE_OPENSSL=ON CURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG=ON
      CURL_USE_PKGCONFIG=OFF CURL_USE_CMAKECONFIG=OFF
      CURL_ZLIB=ON CURL_BROTLI=OFF CURL_ZSTD=OFF
      USE_NGHTTP2=OFF USE_NGTCP2=OFF USE_QUICHE=OFF USE_MSH3=OFF USE_OPENSSL_QUIC=OFF
      USE_LIBIDN2=OFF USE_APPLE_IDN=OFF CURL_USE_LIBPSL=OFF CURL_USE_LIBSSH2=OFF CURL_USE_LIBSSH=OFF
      CURL_USE_GSASL=OFF CURL_USE_GSSAPI=OFF CURL_USE_LIBBACKTRACE=OFF CURL_USE_LIBUV=OFF
      USE_LIBRTMP=OFF ENABLE_ARES=OFF USE_APPLE_SECTRUST=OFF CURL_CA_NATIVE=OFF CURL_CA_FALLBACK=OFF)
    string(REPLACE "=" ";" pair "${choice}")
    list(GET pair 0 name)
    list(GET pair 1 value)
    set(${name} ${value} CACHE STRING "Chosen by cmake/third_party_bundled.cmake" FORCE)
  endforeach()
  set(CURL_CA_BUNDLE "none" CACHE STRING "No bundle: the launcher hands libcurl its roots" FORCE)
  set(CURL_CA_PATH "none" CACHE STRING "No folder: the launcher hands libcurl its roots" FORCE)
  add_subdirectory("${curl_SOURCE_DIR}" "${curl_BINARY_DIR}" EXCLUDE_FROM_ALL SYSTEM)
endblock()

add_library(qor_glfw INTERFACE)
target_link_libraries(qor_glfw INTERFACE glfw)
set(QOR_GLFW_INCLUDE_DIRS "${glfw_SOURCE_DIR}/include")
add_library(qor_zip INTERFACE)
target_link_libraries(qor_zip INTERFACE zip)
add_library(qor_curl INTERFACE)
target_link_libraries(qor_curl INTERFACE CURL::libcurl_static)
# libcurl's own static library: its header is told so (CURL_STATICLIB) through the target.
set(QOR_CURL_VERSION "${QOR_PINNED_VERSION_curl}")
# Third-party code, compiled as its authors ship it: its warnings are not ours to fix.
foreach(target IN ITEMS glfw zip libcurl_static)
  target_compile_options(${target} PRIVATE -w)
endforeach()
message(STATUS "GLFW, libzip, libcurl and OpenSSL: compiled from ${glfw_SOURCE_DIR}, ${libzip_SOURCE_DIR}, "
               "${curl_SOURCE_DIR} and ${openssl_SOURCE_DIR}")
