# OpenSSL builds with its own Configure (perl) and make, not with CMake. qor_build_openssl builds
# libcrypto and libssl, static, from the source tree into `prefix` (include/ and lib/), with this
# build's C compiler (and its launcher, ccache say), flags and deployment target, while CMake
# configures: the rest of the build, libcurl's configuration included, then finds it as any
# installed OpenSSL.
#
# On a Mac it builds once per architecture in CMAKE_OSX_ARCHITECTURES (OpenSSL's Configure takes
# one target at a time: its assembly is per processor) and joins each library with lipo, so
# "arm64;x86_64" gives universal libraries like the rest of the build.
#
# A note of what was built (version, compiler, flags, architectures) sits in the prefix: a build
# is made again only when that changes.

# Options for every build: the two libraries only, static, without their programs, tests, manual,
# engines or loadable modules (the providers are compiled into libcrypto), and without reading an
# openssl.cnf at start: the launcher configures all it uses in code and hands libcurl its root
# certificates from memory. The folder the library would name for its own files is the system's
# root-owned /etc/ssl, never a folder of the build machine's.
set(QOR_OPENSSL_OPTIONS no-shared no-module no-engine no-tests no-docs no-apps no-autoload-config --openssldir=/etc/ssl)

# The SDK folder CMAKE_OSX_SYSROOT names. CMake takes a bare SDK name ("macosx", as its manual
# suggests) as well as a path, and works the path out for its own compilers only; OpenSSL's
# Configure hands -isysroot to the compiler as given, so a name becomes its path first, as xcrun
# knows it.
function(qor_sdk_path out sysroot)
  if(IS_ABSOLUTE "${sysroot}")
    set(${out} "${sysroot}" PARENT_SCOPE)
    return()
  endif()
  find_program(QOR_XCRUN xcrun REQUIRED)
  execute_process(COMMAND "${QOR_XCRUN}" --sdk "${sysroot}" --show-sdk-path
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_VARIABLE error RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT IS_DIRECTORY "${path}")
    message(FATAL_ERROR "CMAKE_OSX_SYSROOT names the SDK \"${sysroot}\", which xcrun does not know: ${error}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

function(qor_build_openssl source_dir prefix)
  find_program(QOR_PERL perl REQUIRED)
  find_program(QOR_MAKE NAMES gmake make REQUIRED)
  cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)

  set(compiler "${CMAKE_C_COMPILER}")
  if(CMAKE_C_COMPILER_LAUNCHER)
    list(JOIN CMAKE_C_COMPILER_LAUNCHER " " launcher)
    set(compiler "${launcher} ${compiler}")
  endif()
  # The flags this build gives every C file (a toolchain's, a sanitizer's), for the same target;
  # the optimisation is OpenSSL's own.
  separate_arguments(flags UNIX_COMMAND "${CMAKE_C_FLAGS}")
  if(APPLE)
    set(architectures ${CMAKE_OSX_ARCHITECTURES})
    if(NOT architectures)
      set(architectures ${CMAKE_SYSTEM_PROCESSOR})
    endif()
    if(CMAKE_OSX_DEPLOYMENT_TARGET)
      list(APPEND flags "-mmacosx-version-min=${CMAKE_OSX_DEPLOYMENT_TARGET}")
    endif()
    if(CMAKE_OSX_SYSROOT)
      qor_sdk_path(sysroot "${CMAKE_OSX_SYSROOT}")
      list(APPEND flags -isysroot "${sysroot}")
    endif()
  else()
    # The system's own target, which Configure works out; static code that goes into a
    # position-independent executable.
    set(architectures native)
    list(APPEND flags -fPIC)
  endif()

  qor_tree_version(version openssl "${source_dir}")
  set(note "OpenSSL ${version} from ${source_dir}\ncompiler ${compiler}\nflags ${flags}\n"
           "architectures ${architectures}\noptions ${QOR_OPENSSL_OPTIONS}\n")
  string(CONCAT note ${note})
  if(EXISTS "${prefix}/built.txt")
    file(READ "${prefix}/built.txt" built)
    if(built STREQUAL note AND EXISTS "${prefix}/lib/libcrypto.a" AND EXISTS "${prefix}/lib/libssl.a")
      return()
    endif()
  endif()

  file(REMOVE_RECURSE "${prefix}")
  set(thin_libraries "")
  foreach(architecture IN LISTS architectures)
    if(architecture STREQUAL "native")
      set(target "")
    elseif(architecture STREQUAL "arm64")
      set(target darwin64-arm64)
    elseif(architecture STREQUAL "x86_64")
      set(target darwin64-x86_64)
    else()
      message(FATAL_ERROR "OpenSSL: no Configure target for the architecture ${architecture}")
    endif()
    set(work "${prefix}-build/${architecture}")
    set(install "${prefix}-build/${architecture}-install")
    file(REMOVE_RECURSE "${work}" "${install}")
    file(MAKE_DIRECTORY "${work}")
    message(STATUS "OpenSSL ${version}: building for ${architecture} (a few minutes, once)")
    # --libdir=lib: the same layout on every system (not lib64).
    execute_process(
      COMMAND "${CMAKE_COMMAND}" -E env "CC=${compiler}"
              "${QOR_PERL}" "${source_dir}/Configure" ${target} ${QOR_OPENSSL_OPTIONS}
              "--prefix=${install}" --libdir=lib ${flags}
      WORKING_DIRECTORY "${work}"
      OUTPUT_FILE "${work}/configure.log" ERROR_FILE "${work}/configure.log"
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "OpenSSL's Configure failed for ${architecture}: see ${work}/configure.log")
    endif()
    execute_process(
      COMMAND "${QOR_MAKE}" -j${jobs} build_libs
      COMMAND_ECHO NONE
      WORKING_DIRECTORY "${work}"
      OUTPUT_FILE "${work}/build.log" ERROR_FILE "${work}/build.log"
      RESULT_VARIABLE status)
    if(status EQUAL 0)
      execute_process(
        COMMAND "${QOR_MAKE}" install_dev
        WORKING_DIRECTORY "${work}"
        OUTPUT_FILE "${work}/install.log" ERROR_FILE "${work}/install.log"
        RESULT_VARIABLE status)
    endif()
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "OpenSSL did not build for ${architecture}: see the logs in ${work}")
    endif()
    list(APPEND thin_libraries "${install}")
  endforeach()

  # One architecture: its install is the prefix. Several: the headers of the first (OpenSSL's
  # are the same for every 64-bit target it builds here) and each library joined by lipo.
  list(GET thin_libraries 0 first)
  foreach(install IN LISTS thin_libraries)
    execute_process(COMMAND diff -r "${first}/include" "${install}/include" OUTPUT_QUIET RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "OpenSSL's headers differ between ${first} and ${install}: one set cannot serve both")
    endif()
  endforeach()
  file(COPY "${first}/include" DESTINATION "${prefix}")
  file(MAKE_DIRECTORY "${prefix}/lib")
  list(LENGTH thin_libraries count)
  foreach(library libcrypto.a libssl.a)
    if(count EQUAL 1)
      file(COPY "${first}/lib/${library}" DESTINATION "${prefix}/lib")
    else()
      set(parts "")
      foreach(install IN LISTS thin_libraries)
        list(APPEND parts "${install}/lib/${library}")
      endforeach()
      execute_process(COMMAND lipo -create ${parts} -output "${prefix}/lib/${library}" RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "lipo could not join OpenSSL's ${library}")
      endif()
    endif()
  endforeach()
  file(WRITE "${prefix}/built.txt" "${note}")
endfunction()
