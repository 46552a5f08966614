# quorvan_add_app(<target> WEB_APP_URL <url> UPDATE_BASE_URL <url> PUBLIC_KEY <b64>[,<b64>...]
#                 [VERSION <semver>] [REQUIRE_STATEMENT <bool>] [OUTPUT_DIRECTORY <dir>]
#                 [SETTINGS_ONLY])
#
# Builds one copy of the program against a set of build settings; the version
# is QUORVAN_VERSION's unless given, so a test can build two releases. A copy
# requires a release statement only when REQUIRE_STATEMENT says so (the
# shipped program passes QUORVAN_UPDATER_REQUIRE_STATEMENT), so a test copy
# behaves the same whatever the build's setting. The settings and the embedded
# content (whose page carries the web app's address) live in
# <target>_settings, a small library generated for this copy; everything else
# is shared. Only the entry reads them and hands them to the libraries, so no
# library needs a symbol from it and the link order does not matter. Tests use
# this to build copies that talk to loopback services; SETTINGS_ONLY makes the
# settings alone, for a test that runs the code in process against them.
function(quorvan_add_app target)
  cmake_parse_arguments(
    ARG "SETTINGS_ONLY"
    "WEB_APP_URL;UPDATE_BASE_URL;PUBLIC_KEY;VERSION;REQUIRE_STATEMENT;OUTPUT_DIRECTORY" "" ${ARGN})
  if(NOT ARG_VERSION)
    set(ARG_VERSION "${QUORVAN_VERSION}")
  endif()
  quorvan_check_version(VERSION "${ARG_VERSION}")
  quorvan_check_https_url(WEB_APP_URL "${ARG_WEB_APP_URL}")
  quorvan_check_update_base(UPDATE_BASE_URL "${ARG_UPDATE_BASE_URL}")
  quorvan_check_public_key(PUBLIC_KEY "${ARG_PUBLIC_KEY}")

  set(gen_dir "${CMAKE_BINARY_DIR}/generated/${target}")
  set(QUORVAN_GEN_VERSION "${ARG_VERSION}")
  set(QUORVAN_GEN_WEB_APP_URL "${ARG_WEB_APP_URL}")
  set(QUORVAN_GEN_UPDATE_BASE_URL "${ARG_UPDATE_BASE_URL}")
  set(QUORVAN_GEN_PUBLIC_KEY "${ARG_PUBLIC_KEY}")
  if(ARG_REQUIRE_STATEMENT)
    set(QUORVAN_GEN_REQUIRE_STATEMENT true)
  else()
    set(QUORVAN_GEN_REQUIRE_STATEMENT false)
  endif()
  configure_file("${PROJECT_SOURCE_DIR}/cmake/build_settings.cpp.in"
                 "${gen_dir}/build_settings.cpp" @ONLY)
  file(WRITE "${gen_dir}/web_app_url.txt.tmp" "${ARG_WEB_APP_URL}")
  file(COPY_FILE "${gen_dir}/web_app_url.txt.tmp" "${gen_dir}/web_app_url.txt" ONLY_IF_DIFFERENT)

  file(GLOB frontend_files CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/frontend-shell/*")
  add_custom_command(
    OUTPUT "${gen_dir}/builtin_assets_data.cpp"
    COMMAND quorvan_embed_assets
            --web-app-url-file "${gen_dir}/web_app_url.txt"
            --output "${gen_dir}/builtin_assets_data.cpp"
            --source-dir "${PROJECT_SOURCE_DIR}/frontend-shell"
            index.html logo.png
    DEPENDS quorvan_embed_assets ${frontend_files} "${gen_dir}/web_app_url.txt"
    COMMENT "Embedding frontend-shell/ for ${target}"
    VERBATIM)

  add_library(${target}_settings STATIC
              "${gen_dir}/build_settings.cpp" "${gen_dir}/builtin_assets_data.cpp")
  target_include_directories(${target}_settings PRIVATE "${PROJECT_SOURCE_DIR}/src")
  # Without a window shell for this platform only the settings are made; the
  # tests of the portable code use them.
  if(NOT TARGET quorvan_shell OR ARG_SETTINGS_ONLY)
    return()
  endif()

  add_executable(${target} "${PROJECT_SOURCE_DIR}/src/main.cpp")
  target_link_libraries(${target} PRIVATE ${target}_settings quorvan_app)
  if(WIN32)
    quorvan_make_windows_executable(${target} "${ARG_VERSION}")
  endif()
  set_target_properties(${target} PROPERTIES QUORVAN_VERSION "${ARG_VERSION}")
  if(ARG_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIRECTORY}")
  endif()
endfunction()
