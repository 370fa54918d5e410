# Script mode: turns a release key text (KEY_FILE) into a C++ source (OUT) defining
# qor::release_key_text() and qor::release_key_exponent(). The exponent is taken from the "e="
# line here, at build time, so the launcher never reads it from the text.
file(READ "${KEY_FILE}" key_text)
string(REGEX MATCH "(^|\n)e=([0-9a-fA-F])\n" e_line "${key_text}")
if(NOT e_line)
  message(FATAL_ERROR "${KEY_FILE}: no \"e=\" line with one hexadecimal digit")
endif()
set(exponent "0x${CMAKE_MATCH_2}")
if(NOT key_text MATCHES "(^|\n)n=[ \t]*[0-9a-fA-F]+[ \t]*\n")
  message(FATAL_ERROR "${KEY_FILE}: no \"n=\" line")
endif()
if(key_text MATCHES "\\)qor_key\"")
  message(FATAL_ERROR "${KEY_FILE}: unexpected text")
endif()
file(WRITE "${OUT}.tmp"
"// Generated from ${KEY_FILE}; do not edit.\n"
"#include \"update/release_key.hpp\"\n\n"
"namespace qor {\n\n"
"std::string_view release_key_text() {\n"
"  return R\"qor_key(${key_text})qor_key\";\n"
"}\n\n"
"unsigned release_key_exponent() { return ${exponent}; }\n\n"
"}  // namespace qor\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
