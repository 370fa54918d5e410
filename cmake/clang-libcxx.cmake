# The whole tree with clang 19 and LLVM's libc++ 19, the compiler and standard library of the
# players' Macs, on Linux:
#   cmake -S . -B build-libcxx -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/clang-libcxx.cmake
# Debian's C++ libraries are compiled against libstdc++, whose std::string and friends are other
# types than libc++'s, so the few whose interfaces use them are taken another way here (the find
# modules in cmake/libcxx): {fmt} header-only, googletest built from the sources Debian ships.
# The benchmarks (Google Benchmark, compiled against libstdc++) are not built; see CMakeLists.txt
# for what else is left out.
set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
# Every file that includes {fmt} must see FMT_HEADER_ONLY, linked to fmt::fmt or not.
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++ -DFMT_HEADER_ONLY=1")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-stdlib=libc++")
set(CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}/libcxx")
set(QOR_LIBCXX ON CACHE BOOL "Built with libc++ against Debian's libraries: leaves out what cannot link" FORCE)
set(QOR_BUILD_BENCH OFF CACHE BOOL "Build the benchmarks" FORCE)
