# quorvan_add_msi_installer(<target> APP <app-target> VERSION <version>
#                           LOADER <WebView2Loader.dll> OUTPUT <file.msi> [ALL])
#
# Builds a Windows Installer package of one copy of the program with Debian's
# wixl (packaging/windows/msi/quorvan.wxs): a copy of the executable stamped
# with the package kind MSI, and the given loader beside it (a path or a
# generator expression such as $<TARGET_FILE:...>). <target> is a custom
# target that makes <file.msi>; with ALL it is part of the default build.
# The package's version is the major.minor.patch of <version>.
find_program(QUORVAN_WIXL wixl)
find_program(QUORVAN_ICOTOOL icotool REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(quorvan_add_msi_installer target)
  cmake_parse_arguments(ARG "ALL" "APP;VERSION;LOADER;OUTPUT" "" ${ARGN})
  foreach(required APP VERSION LOADER OUTPUT)
    if(NOT ARG_${required})
      message(FATAL_ERROR "quorvan_add_msi_installer(${target}): ${required} is missing")
    endif()
  endforeach()
  if(NOT QUORVAN_WIXL)
    message(FATAL_ERROR "wixl was not found; scripts/install-deps.sh installs it (Debian's wixl)")
  endif()

  # A product version holds at most 255.255.65535. The next patch bounds the
  # releases a package replaces, so the patch stops one short.
  if(NOT ARG_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)([-+].*)?$")
    message(FATAL_ERROR "quorvan_add_msi_installer(${target}): '${ARG_VERSION}' is no version")
  endif()
  set(major ${CMAKE_MATCH_1})
  set(minor ${CMAKE_MATCH_2})
  set(patch ${CMAKE_MATCH_3})
  if(major GREATER 255 OR minor GREATER 255 OR patch GREATER 65534)
    message(FATAL_ERROR "quorvan_add_msi_installer(${target}): ${ARG_VERSION} is beyond what a "
                        "Windows Installer version holds (255.255.65534)")
  endif()
  math(EXPR next_patch "${patch} + 1")

  set(work "${CMAKE_CURRENT_BINARY_DIR}/${target}-msi")
  set(wxs "${PROJECT_SOURCE_DIR}/packaging/windows/msi/quorvan.wxs")
  set(stamper "${PROJECT_SOURCE_DIR}/packaging/windows/stamp_package_kind.py")
  add_custom_command(
    OUTPUT "${work}/quorvan.exe"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${work}"
    COMMAND /usr/bin/python3 "${stamper}" "$<TARGET_FILE:${ARG_APP}>" "${work}/quorvan.exe" MSI
    DEPENDS ${ARG_APP} "${stamper}"
    COMMENT "Stamping ${ARG_APP} with the package kind MSI"
    VERBATIM)

  # The icon of the list of installed programs; the shortcut shows the
  # executable's own.
  set(icons "${PROJECT_SOURCE_DIR}/icons")
  add_custom_command(
    OUTPUT "${work}/quorvan.ico"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${work}"
    COMMAND "${QUORVAN_ICOTOOL}" --create --output "${work}/quorvan.ico"
            "--raw=${icons}/16x16.png" "--raw=${icons}/32x32.png" "--raw=${icons}/48x48.png"
            "--raw=${icons}/256x256.png"
    DEPENDS "${icons}/16x16.png" "${icons}/32x32.png" "${icons}/48x48.png" "${icons}/256x256.png"
    COMMENT "Making the installed-programs icon for ${target}"
    VERBATIM)

  # wixl finds no file named by an absolute path (GIO asserts on it, and the
  # file is "not found"), so the files are staged here and named relative to
  # this folder. run_wixl.sh fails where wixl would only warn, and moves the
  # package into place once whole.
  set(run_wixl "${PROJECT_SOURCE_DIR}/packaging/windows/msi/run_wixl.sh")
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${ARG_LOADER}" "${work}/WebView2Loader.dll"
    COMMAND bash "${run_wixl}" "${ARG_OUTPUT}" --arch x64
            -D "Version=${major}.${minor}.${patch}"
            -D "UpgradeBelow=${major}.${minor}.${next_patch}"
            -D "ProgramFile=quorvan.exe"
            -D "LoaderFile=WebView2Loader.dll"
            -D "IconFile=quorvan.ico"
            "${wxs}"
    DEPENDS "${work}/quorvan.exe" "${work}/quorvan.ico" "${ARG_LOADER}" "${wxs}" "${run_wixl}"
    WORKING_DIRECTORY "${work}"
    COMMENT "Making ${ARG_OUTPUT}"
    VERBATIM)

  if(ARG_ALL)
    add_custom_target(${target} ALL DEPENDS "${ARG_OUTPUT}")
  else()
    add_custom_target(${target} DEPENDS "${ARG_OUTPUT}")
  endif()
endfunction()
