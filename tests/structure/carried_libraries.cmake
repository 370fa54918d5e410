# Holds a build that compiles the libraries the app carries into it (QOR_BUNDLED_LIBS) to that:
# none of the given programs may load a system copy of one of them, nor ICU, which the app does
# without, nor a library libcurl finds when left to look (brotli, zstd, nghttp2, libidn2, libpsl,
# libssh2). A program that did would run here on Debian's library and on a Mac not at all.
#   cmake -DREADELF=... -DPROGRAMS="a;b" -P carried_libraries.cmake
set(carried glfw zip curl ssl crypto fmt imgui icu brotlidec brotlicommon zstd nghttp2 idn2 psl ssh2)
set(faults "")
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND "${READELF}" --dynamic "${program}"
                  OUTPUT_VARIABLE dynamic ERROR_VARIABLE error RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READELF} could not read ${program}: ${error}")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" needed "${dynamic}")
  if(NOT needed)
    message(FATAL_ERROR "${program} needs no shared library at all: not a program this check can read")
  endif()
  foreach(entry IN LISTS needed)
    string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" library "${entry}")
    foreach(name IN LISTS carried)
      if(library MATCHES "^lib${name}[^a-z]")
        list(APPEND faults "${program} loads ${library}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "libraries the app carries taken from the system:\n  ${text}")
endif()
message(STATUS "no carried library taken from the system")
