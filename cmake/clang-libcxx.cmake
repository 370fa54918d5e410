# The release's combination on Linux: the whole tree with clang 19 and LLVM's libc++ 19, the
# compiler and standard library of the players' Macs, and every library the app carries compiled
# into it from the pinned releases' sources (QOR_BUNDLED_LIBS), none taken from the system:
#   cmake -S . -B build-libcxx -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/clang-libcxx.cmake \
#     -DFETCHCONTENT_SOURCE_DIR_IMGUI=$PWD/third_party_cache/imgui ... (scripts/test names all six)
# Debian's C++ libraries are compiled against libstdc++, whose std::string and friends are other
# types than libc++'s, so the tests' own are taken another way here: googletest built from the
# sources Debian ships (the find module in cmake/libcxx), cpp-httplib's header-only httplib.h
# (QOR_HTTPLIB_DIR). The benchmarks (Google Benchmark, compiled against libstdc++) are not built.
set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}/libcxx")
set(QOR_LIBCXX ON CACHE BOOL "Built with libc++: leaves out what needs a Debian C++ library" FORCE)
set(QOR_BUILD_BENCH OFF CACHE BOOL "Build the benchmarks" FORCE)
set(QOR_BUNDLED_LIBS ON CACHE BOOL "Compile every library the app carries from pinned sources, never the system's" FORCE)
