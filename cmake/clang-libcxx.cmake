# The whole tree with clang 19 and LLVM's libc++ 19, the compiler and standard library of the
# players' Macs, on Linux:
#   cmake -S . -B build-libcxx -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/clang-libcxx.cmake \
#     -DFETCHCONTENT_SOURCE_DIR_IMGUI=$PWD/third_party_cache/imgui -DFETCHCONTENT_SOURCE_DIR_FMT=$PWD/third_party_cache/fmt
# Debian's C++ libraries are compiled against libstdc++, whose std::string and friends are other
# types than libc++'s, so the ones whose interfaces are C++ are taken another way here: Dear ImGui
# and {fmt} compiled from their sources as on a Mac (QOR_BUNDLED_LIBS, from the local trees
# scripts/fetch-third-party fetches), googletest built from the sources Debian ships (the find
# module in cmake/libcxx). The benchmarks (Google Benchmark, compiled against libstdc++) are not
# built; see CMakeLists.txt for what else is left out. C libraries (GLFW, libcurl, libzip, ...)
# are Debian's.
set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}/libcxx")
set(QOR_LIBCXX ON CACHE BOOL "Built with libc++ against Debian's libraries: leaves out what cannot link" FORCE)
set(QOR_BUILD_BENCH OFF CACHE BOOL "Build the benchmarks" FORCE)
set(QOR_BUNDLED_LIBS ON CACHE BOOL "Compile Dear ImGui 1.86 and {fmt} 9.1 from pinned sources, never the system's" FORCE)
