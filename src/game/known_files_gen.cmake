# Script half of qor_known_files_library: reads the table file IN and writes the C++ source OUT.
cmake_policy(VERSION 3.25)
# The build stops with the line number when the table is malformed, so a bad table never ships.
file(STRINGS "${IN}" lines)
set(digest_arrays "")
set(rows "")
set(names "")
set(index 0)
set(line_number 0)
foreach(raw IN LISTS lines)
  math(EXPR line_number "${line_number} + 1")
  string(REGEX REPLACE "\r$" "" line "${raw}")
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^[^ ]+( [^ ]+)+$")
    message(FATAL_ERROR "${IN}:${line_number}: expected NAME DIGEST [DIGEST ...] separated by single spaces")
  endif()
  string(REPLACE " " ";" fields "${line}")
  list(POP_FRONT fields name)
  if(NOT name MATCHES "^[A-Z0-9_-]+(\\.[A-Z0-9_-]+)?$")
    message(FATAL_ERROR "${IN}:${line_number}: '${name}' is not an upper-case DOS file name")
  endif()
  if(name IN_LIST names)
    message(FATAL_ERROR "${IN}:${line_number}: '${name}' is listed twice")
  endif()
  list(APPEND names "${name}")
  set(digests "")
  foreach(digest IN LISTS fields)
    if(NOT digest MATCHES "^[0-9a-f]+$")
      message(FATAL_ERROR "${IN}:${line_number}: '${digest}' is not a lower-case hexadecimal MD5 digest")
    endif()
    string(LENGTH "${digest}" length)
    if(NOT length EQUAL 32)
      message(FATAL_ERROR "${IN}:${line_number}: '${digest}' is not 32 hexadecimal digits")
    endif()
    string(APPEND digests "\"${digest}\", ")
  endforeach()
  string(APPEND digest_arrays "constexpr std::string_view DIGESTS_${index}[] = {${digests}};\n")
  string(APPEND rows "    {\"${name}\", DIGESTS_${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()
if(index EQUAL 0)
  message(FATAL_ERROR "${IN}: the table has no rows")
endif()

file(WRITE "${OUT}.tmp"
"// Generated from ${IN}; edit that file instead.\n"
"#include \"game/known_files.hpp\"\n\n"
"namespace qor {\n\nnamespace {\n\n"
"${digest_arrays}\n"
"constexpr KnownGameFile TABLE[] = {\n${rows}};\n\n"
"}  // namespace\n\n"
"std::span<const KnownGameFile> known_game_files() { return TABLE; }\n\n"
"}  // namespace qor\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
