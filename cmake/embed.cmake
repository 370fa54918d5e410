# qor_embed_file(<out_cpp> <symbol> <file> [NAMESPACE ns])
# Turns a file into a C++ source defining
#   extern const unsigned char <symbol>[]; extern const std::size_t <symbol>_size;
# in the given namespace (default qor::embedded). The source is regenerated when the file changes.
function(qor_embed_file out_cpp symbol file)
  cmake_parse_arguments(ARG "" "NAMESPACE" "" ${ARGN})
  if(NOT ARG_NAMESPACE)
    set(ARG_NAMESPACE "qor::embedded")
  endif()
  add_custom_command(
    OUTPUT "${out_cpp}"
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out_cpp} -DSYMBOL=${symbol} -DNS=${ARG_NAMESPACE}
            -P "${CMAKE_SOURCE_DIR}/cmake/embed_run.cmake"
    DEPENDS "${file}" "${CMAKE_SOURCE_DIR}/cmake/embed_run.cmake"
    COMMENT "Embedding ${file}"
    VERBATIM)
endfunction()
