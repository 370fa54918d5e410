# Holds OpenSSL's build to the SDK folder: CMAKE_OSX_SYSROOT may name an SDK ("macosx", as CMake's
# manual suggests) or give its path, and OpenSSL's Configure is handed a path either way. xcrun is
# a stand-in here that knows one SDK, as the real one answers: its path, or a failure.
#   cmake -DROOT=<source> -DWORK=<scratch folder> -P sdk_path.cmake
file(REMOVE_RECURSE "${WORK}")
set(sdk "${WORK}/SDKs/MacOSX15.2.sdk")
file(MAKE_DIRECTORY "${sdk}" "${WORK}/bin")
file(WRITE "${WORK}/bin/xcrun"
     "#!/bin/sh\n[ \"$1 $2 $3\" = '--sdk macosx --show-sdk-path' ] && { echo '${sdk}'; exit 0; }\n"
     "echo \"xcrun: error: SDK \\\"$2\\\" cannot be located\" >&2\nexit 1\n")
file(CHMOD "${WORK}/bin/xcrun" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# sysroot as given | the path expected, or "refused"
set(cases "macosx|${sdk}" "${sdk}|${sdk}" "iphoneos|refused")
set(faults "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 given)
  list(GET fields 1 expected)
  # In a CMake of its own: a refusal ends it, as it ends configuring.
  file(WRITE "${WORK}/check.cmake"
       "include(\"${ROOT}/cmake/openssl_build.cmake\")\nqor_sdk_path(path \"${given}\")\nmessage(\"\${path}\")\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PATH=${WORK}/bin:$ENV{PATH}" "${CMAKE_COMMAND}" -P "${WORK}/check.cmake"
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  string(STRIP "${err}" err)
  if(expected STREQUAL "refused")
    if(status EQUAL 0)
      list(APPEND faults "the unknown SDK ${given} was taken as ${err}")
    elseif(NOT err MATCHES "names the SDK \"${given}\", which xcrun does not know")
      list(APPEND faults "the unknown SDK ${given} was refused without saying which: ${err}")
    endif()
  elseif(NOT status EQUAL 0 OR NOT err STREQUAL expected)
    list(APPEND faults "${given} became \"${err}\", not ${expected}")
  endif()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "CMAKE_OSX_SYSROOT reaches OpenSSL's Configure wrongly:\n  ${text}")
endif()
message(STATUS "every SDK name and path becomes the SDK's path")
