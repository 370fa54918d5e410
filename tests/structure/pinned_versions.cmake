# Holds the build to the pinned releases: a local source tree of each library is taken when it
# says it is the pinned version and refused, by name, when it says another or none.
#   cmake -DROOT=<source> -DWORK=<scratch folder> -P pinned_versions.cmake
include("${ROOT}/cmake/third_party_version.cmake")

# name, the file that says the version, its text at the pinned version, its text at another.
set(cases
  "imgui|imgui.h|#define IMGUI_VERSION               \"1.86\"|#define IMGUI_VERSION               \"1.87\""
  "fmt|include/fmt/core.h|#define FMT_VERSION 90100|#define FMT_VERSION 100000"
  "glfw|include/GLFW/glfw3.h|#define GLFW_VERSION_MAJOR          3\n#define GLFW_VERSION_MINOR          4\n#define GLFW_VERSION_REVISION       0|#define GLFW_VERSION_MAJOR          3\n#define GLFW_VERSION_MINOR          3\n#define GLFW_VERSION_REVISION       8"
  "libzip|CMakeLists.txt|project(libzip\n  VERSION 1.7.3\n  LANGUAGES C)|project(libzip\n  VERSION 1.11.3\n  LANGUAGES C)"
  "curl|include/curl/curlver.h|#define LIBCURL_VERSION \"8.21.0\"|#define LIBCURL_VERSION \"8.21.0-DEV\""
  "openssl|VERSION.dat|MAJOR=3\nMINOR=5\nPATCH=7\nPRE_RELEASE_TAG=\nBUILD_METADATA=|MAJOR=3\nMINOR=5\nPATCH=9\nPRE_RELEASE_TAG=\nBUILD_METADATA=")

set(faults "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 pinned_text)
  list(GET fields 3 other_text)
  foreach(kind pinned other empty)
    set(tree "${WORK}/${name}-${kind}")
    file(REMOVE_RECURSE "${tree}")
    if(kind STREQUAL "pinned")
      file(WRITE "${tree}/${file}" "${pinned_text}\n")
    elseif(kind STREQUAL "other")
      file(WRITE "${tree}/${file}" "${other_text}\n")
    else()
      file(MAKE_DIRECTORY "${tree}")
    endif()
    # The check runs in a CMake of its own: a refusal ends it, as it ends configuring.
    file(WRITE "${WORK}/check.cmake"
         "include(\"${ROOT}/cmake/third_party_version.cmake\")\nqor_require_pinned_version(${name} \"${tree}\")\n")
    execute_process(COMMAND "${CMAKE_COMMAND}" -P "${WORK}/check.cmake"
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(TOUPPER "${name}" upper)
    if(kind STREQUAL "pinned")
      if(NOT status EQUAL 0)
        list(APPEND faults "${name} at the pinned version was refused: ${err}")
      endif()
    elseif(status EQUAL 0)
      list(APPEND faults "${name} (${kind}) was taken for the pinned ${QOR_PINNED_VERSION_${name}}")
    elseif(NOT err MATCHES "FETCHCONTENT_SOURCE_DIR_${upper}" OR NOT err MATCHES "${QOR_PINNED_VERSION_${name}}")
      list(APPEND faults "${name} (${kind}) was refused without naming FETCHCONTENT_SOURCE_DIR_${upper} and the pinned version: ${err}")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE "${WORK}")
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "pinned versions:\n  ${text}")
endif()
message(STATUS "every library's tree is held to its pinned version")
