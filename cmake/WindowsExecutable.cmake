# quorvan_make_windows_executable(<target> <version>)
#
# What a Windows copy of the program carries besides its code: the icon group
# 32512 (an .ico made at build time from icons/*.png), the version record
# (1.2.0-rc.1 gives the numbers 1.2.0.0 and the text 1.2.0-rc.1) and
# the manifest (src/shell/windows/resources/), the GUI subsystem, and
# WebView2Loader.dll copied beside it.
find_program(QUORVAN_ICOTOOL icotool REQUIRED)

function(quorvan_make_windows_executable target version)
  set(gen "${CMAKE_BINARY_DIR}/generated/${target}-resources")
  set(icons "${PROJECT_SOURCE_DIR}/icons")
  # The order the system meets the images in: 32 px first, then the others
  # from the smallest up. Each is stored as our PNG, untouched.
  set(icon_sizes 32 16 24 48 64 256)
  set(raw_args)
  set(icon_files)
  foreach(size IN LISTS icon_sizes)
    list(APPEND raw_args "--raw=${icons}/${size}x${size}.png")
    list(APPEND icon_files "${icons}/${size}x${size}.png")
  endforeach()
  add_custom_command(
    OUTPUT "${gen}/quorvan.ico"
    COMMAND "${QUORVAN_ICOTOOL}" --create --output "${gen}/quorvan.ico" ${raw_args}
    DEPENDS ${icon_files}
    COMMENT "Making the program icon for ${target}"
    VERBATIM)

  string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)" core "${version}")
  set(QUORVAN_RC_VERSION_NUMBERS "${CMAKE_MATCH_1}, ${CMAKE_MATCH_2}, ${CMAKE_MATCH_3}, 0")
  set(QUORVAN_RC_VERSION "${version}")
  set(QUORVAN_ICON_FILE "${gen}/quorvan.ico")
  set(QUORVAN_MANIFEST_FILE "${PROJECT_SOURCE_DIR}/src/shell/windows/resources/quorvan.manifest")
  configure_file("${PROJECT_SOURCE_DIR}/src/shell/windows/resources/quorvan.rc.in"
                 "${gen}/quorvan.rc" @ONLY)
  target_sources(${target} PRIVATE "${gen}/quorvan.rc")
  set_source_files_properties("${gen}/quorvan.rc" PROPERTIES
    OBJECT_DEPENDS "${gen}/quorvan.ico;${QUORVAN_MANIFEST_FILE}")

  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${QUORVAN_WEBVIEW2_LOADER_DLL}"
            "$<TARGET_FILE_DIR:${target}>/WebView2Loader.dll"
    VERBATIM)
endfunction()
