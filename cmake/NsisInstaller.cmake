# quorvan_add_nsis_installer(<target> APP <app-target> LOADER <WebView2Loader.dll>
#                            OUTPUT <file.exe> [DEPENDS <targets>...]
#                            [DEFINES <NAME>...])
#
# Packs a copy of the program into the per-user installer
# (packaging/windows/nsis/quorvan.nsi): the executable, its package-kind code
# set to NSS, and the loader beside it. The version is the copy's own
# (quorvan_add_app's VERSION). LOADER may be a generator expression; a target
# that makes it goes in DEPENDS. Tests pack copies with the stand-in runtime;
# DEFINES are makensis -D names for test-only installers.
find_program(QUORVAN_MAKENSIS makensis)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(quorvan_add_nsis_installer target)
  cmake_parse_arguments(ARG "" "APP;LOADER;OUTPUT" "DEPENDS;DEFINES" ${ARGN})
  if(NOT QUORVAN_MAKENSIS)
    message(STATUS "makensis not found (Debian package nsis): no ${target}")
    return()
  endif()
  get_target_property(version ${ARG_APP} QUORVAN_VERSION)
  string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)" core "${version}")
  set(numbers "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.0")
  set(stage "${CMAKE_BINARY_DIR}/installer-stage/${target}")
  set(script "${PROJECT_SOURCE_DIR}/packaging/windows/nsis/quorvan.nsi")
  set(stamp "${PROJECT_SOURCE_DIR}/packaging/windows/stamp_package_kind.py")
  set(icon "${CMAKE_BINARY_DIR}/generated/${ARG_APP}-resources/quorvan.ico")
  get_filename_component(output_dir "${ARG_OUTPUT}" DIRECTORY)
  set(defines)
  foreach(define IN LISTS ARG_DEFINES)
    list(APPEND defines "-D${define}")
  endforeach()
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${stage}" "${output_dir}"
    COMMAND Python3::Interpreter "${stamp}" "$<TARGET_FILE:${ARG_APP}>" "${stage}/quorvan.exe" NSS
    COMMAND ${CMAKE_COMMAND} -E copy "${ARG_LOADER}" "${stage}/WebView2Loader.dll"
    COMMAND "${QUORVAN_MAKENSIS}" -V2 -WX "-DVERSION=${version}" "-DVERSION_NUMBERS=${numbers}"
            "-DSTAGE=${stage}" "-DICON=${icon}" "-DOUTFILE=${ARG_OUTPUT}"
            ${defines} "${script}"
    DEPENDS ${ARG_APP} "${script}" "${stamp}" ${ARG_DEPENDS}
    COMMENT "Packing ${ARG_APP} ${version} into ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} DEPENDS "${ARG_OUTPUT}")
endfunction()
