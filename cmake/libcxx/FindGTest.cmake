# googletest and gmock built with this build's compiler and standard library from the sources
# Debian ships with its googletest package (Debian's own libgtest.a is compiled against libstdc++).
set(QOR_GOOGLETEST_SOURCE "/usr/src/googletest" CACHE PATH "googletest's sources (Debian package googletest)")
if(NOT TARGET GTest::gtest)
  if(NOT EXISTS "${QOR_GOOGLETEST_SOURCE}/CMakeLists.txt")
    message(FATAL_ERROR "QOR_GOOGLETEST_SOURCE: no googletest sources in ${QOR_GOOGLETEST_SOURCE}; run scripts/setup")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory("${QOR_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
endif()
set(GTest_FOUND TRUE)
set(GTEST_FOUND TRUE)
