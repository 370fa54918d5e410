# The emulator inside the app bundle.
#
# DOSBox Staging finds its resources (shaders, fonts, drive configurations) relative to its own
# executable and stops at once without them, so a bundle carries the emulator whole, as it is
# distributed, never the executable alone:
#   macOS  the "DOSBox Staging.app" folder, copied to
#          Contents/Resources/dosbox/DOSBox Staging.app (it looks in its own Contents/Resources);
#   Linux  the folder holding `dosbox` and `resources/`, copied to
#          Contents/Resources/dosbox/DOSBox Staging.app/Contents/MacOS (it looks beside itself),
# so that the launcher's fixed path .../DOSBox Staging.app/Contents/MacOS/dosbox is the executable.

# The reason `folder` is not the emulator as distributed for this system, or nothing.
function(qor_dosbox_app_problem folder out_var)
  set(problem "")
  if(NOT IS_DIRECTORY "${folder}")
    if(EXISTS "${folder}")
      set(problem "it is a file; name the whole emulator folder, not its executable")
    else()
      set(problem "there is no such folder")
    endif()
  elseif(APPLE)
    if(NOT EXISTS "${folder}/Contents/MacOS/dosbox" OR IS_DIRECTORY "${folder}/Contents/MacOS/dosbox")
      set(problem "it has no Contents/MacOS/dosbox; name the \"DOSBox Staging.app\" folder")
    elseif(NOT IS_DIRECTORY "${folder}/Contents/Resources")
      set(problem "it has no Contents/Resources, which the emulator needs")
    endif()
  else()
    if(NOT EXISTS "${folder}/dosbox" OR IS_DIRECTORY "${folder}/dosbox")
      set(problem "it has no `dosbox` executable; name the folder that holds `dosbox` and `resources/`")
    elseif(NOT IS_DIRECTORY "${folder}/resources")
      set(problem "it has no `resources` folder beside `dosbox`, which the emulator needs")
    endif()
  endif()
  set(${out_var} "${problem}" PARENT_SCOPE)
endfunction()

# qor_bundle_dosbox(<target> <app dir> <emulator folder> [DEPENDS ...])
# Puts the emulator folder into the bundle at <app dir> whenever <target> is built, replacing
# whatever emulator was there, so the bundle holds exactly the emulator given. DEPENDS names
# files made during the build that the copy must wait for (the folder is also searched for its
# files at each build).
function(qor_bundle_dosbox target app_dir emulator)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  set(dosbox_root "${app_dir}/Contents/Resources/dosbox")
  if(APPLE)
    set(destination "${dosbox_root}/DOSBox Staging.app")
  else()
    set(destination "${dosbox_root}/DOSBox Staging.app/Contents/MacOS")
  endif()
  file(GLOB_RECURSE emulator_files LIST_DIRECTORIES false CONFIGURE_DEPENDS "${emulator}/*")
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}-dosbox.stamp")
  # cp -RP keeps the symbolic links inside an app (its frameworks' Versions/Current) as links,
  # on macOS and on Linux alike.
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${dosbox_root}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${destination}"
    COMMAND cp -RP "${emulator}/." "${destination}"
    COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
    DEPENDS ${emulator_files} ${ARG_DEPENDS}
    COMMENT "Putting the emulator into ${app_dir}"
    VERBATIM)
  add_custom_target(${target}_dosbox DEPENDS "${stamp}")
  add_dependencies(${target} ${target}_dosbox)
endfunction()
