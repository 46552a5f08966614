# quorvan_add_msi_installer(<target> APP <app-target> LOADER <WebView2Loader.dll>
#                           OUTPUT <file.msi> [ALL])
#
# Builds a Windows Installer package of one copy of the program with Debian's
# wixl (packaging/windows/msi/quorvan.wxs): a copy of the executable stamped
# with the package kind MSI, and the given loader beside it (a path or a
# generator expression such as $<TARGET_FILE:...>). <target> is a custom
# target that makes <file.msi>; with ALL it is part of the default build.
# The package's version is the major.minor.patch of the copy's own version
# (quorvan_add_app's VERSION), and its icon the program's.
find_program(QUORVAN_WIXL wixl)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(quorvan_add_msi_installer target)
  cmake_parse_arguments(ARG "ALL" "APP;LOADER;OUTPUT" "" ${ARGN})
  foreach(required APP LOADER OUTPUT)
    if(NOT ARG_${required})
      message(FATAL_ERROR "quorvan_add_msi_installer(${target}): ${required} is missing")
    endif()
  endforeach()
  if(NOT QUORVAN_WIXL)
    message(FATAL_ERROR "wixl was not found; scripts/install-deps.sh installs it (Debian's wixl)")
  endif()

  get_target_property(version ${ARG_APP} QUORVAN_VERSION)
  # A product version holds at most 255.255.65535. The next patch bounds the
  # releases a package replaces, so the patch stops one short.
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)([-+].*)?$")
    message(FATAL_ERROR "quorvan_add_msi_installer(${target}): '${version}' is no version")
  endif()
  set(major ${CMAKE_MATCH_1})
  set(minor ${CMAKE_MATCH_2})
  set(patch ${CMAKE_MATCH_3})
  if(major GREATER 255 OR minor GREATER 255 OR patch GREATER 65534)
    message(FATAL_ERROR "quorvan_add_msi_installer(${target}): ${version} is beyond what a "
                        "Windows Installer version holds (255.255.65534)")
  endif()
  math(EXPR next_patch "${patch} + 1")

  set(work "${CMAKE_CURRENT_BINARY_DIR}/${target}-msi")
  set(wxs "${PROJECT_SOURCE_DIR}/packaging/windows/msi/quorvan.wxs")
  set(stamper "${PROJECT_SOURCE_DIR}/packaging/windows/stamp_package_kind.py")
  add_custom_command(
    OUTPUT "${work}/quorvan.exe"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${work}"
    COMMAND Python3::Interpreter "${stamper}" "$<TARGET_FILE:${ARG_APP}>" "${work}/quorvan.exe" MSI
    DEPENDS ${ARG_APP} "${stamper}"
    COMMENT "Stamping ${ARG_APP} with the package kind MSI"
    VERBATIM)

  # wixl finds no file named by an absolute path (GIO asserts on it, and the
  # file is "not found"), so the files are staged here and named relative to
  # this folder. run_wixl.sh fails where wixl would only warn, and moves the
  # package into place once whole.
  set(run_wixl "${PROJECT_SOURCE_DIR}/packaging/windows/msi/run_wixl.sh")
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${ARG_LOADER}" "${work}/WebView2Loader.dll"
    # The program's own icon, made with its resources, for the list of
    # installed programs.
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different
            "${CMAKE_BINARY_DIR}/generated/${ARG_APP}-resources/quorvan.ico" "${work}/quorvan.ico"
    COMMAND bash "${run_wixl}" "${ARG_OUTPUT}" --arch x64
            -D "Version=${major}.${minor}.${patch}"
            -D "UpgradeBelow=${major}.${minor}.${next_patch}"
            -D "ProgramFile=quorvan.exe"
            -D "LoaderFile=WebView2Loader.dll"
            -D "IconFile=quorvan.ico"
            "${wxs}"
    DEPENDS "${work}/quorvan.exe" ${ARG_APP} "${ARG_LOADER}" "${wxs}" "${run_wixl}"
    WORKING_DIRECTORY "${work}"
    COMMENT "Making ${ARG_OUTPUT}"
    VERBATIM)

  if(ARG_ALL)
    add_custom_target(${target} ALL DEPENDS "${ARG_OUTPUT}")
  else()
    add_custom_target(${target} DEPENDS "${ARG_OUTPUT}")
  endif()
endfunction()
