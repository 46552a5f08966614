find_package(GTest REQUIRED)
include(GoogleTest)

# quorvan_add_gtest(<name> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>]
#                   [SETTINGS <lib>])
# One test executable per area, linked against the default build's settings and
# the portable libraries; an area that needs the window shell names it in LIBS.
# SETTINGS names another copy's settings (<target>_settings of quorvan_add_app)
# for a test of the code as that copy runs it.
#
# On Windows each program is one CTest test that runs all its cases under Wine
# (the toolchain's emulator, tests/support/wine_run.sh): starting a program
# there costs about a second, too much to pay once per case.
function(quorvan_add_gtest name)
  cmake_parse_arguments(ARG "" "SETTINGS" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_SETTINGS)
    set(ARG_SETTINGS quorvan_settings)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} quorvan_updater quorvan_content
                        ${ARG_SETTINGS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    QUORVAN_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QUORVAN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # tests/support/ is reached as "support/...".
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(WIN32)
    target_link_libraries(${name} PRIVATE ws2_32)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    quorvan_in_wine_session(${name})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# What runs a test program: nothing on Linux; for Windows, Wine, with the host
# service beside it that runs Linux tools for the program
# (tests/support/with_host_services.sh). A folder that sets an emulator of its
# own (a namespace trusting a test CA, say) puts this after it, and restores it
# afterwards.
if(WIN32)
  set(QUORVAN_TEST_PROGRAM_RUNNER bash "${PROJECT_SOURCE_DIR}/tests/support/with_host_services.sh"
      $CACHE{CMAKE_CROSSCOMPILING_EMULATOR})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVAN_TEST_PROGRAM_RUNNER})
else()
  set(QUORVAN_TEST_PROGRAM_RUNNER "")
endif()

# quorvan_in_wine_session(<tests...>)
# On Windows the tests run in the build folder's Wine session, which is ended
# once they are done instead of lingering after the run.
function(quorvan_in_wine_session)
  if(NOT WIN32)
    return()
  endif()
  get_property(added GLOBAL PROPERTY quorvan_wine_session_end_added)
  if(NOT added)
    set_property(GLOBAL PROPERTY quorvan_wine_session_end_added TRUE)
    add_test(NAME quorvan_wine_session_end
             COMMAND bash "${PROJECT_SOURCE_DIR}/tests/support/wine_run.sh" --stop "${CMAKE_BINARY_DIR}")
    set_tests_properties(quorvan_wine_session_end PROPERTIES FIXTURES_CLEANUP wine_session)
  endif()
  set_property(TEST ${ARGN} APPEND PROPERTY FIXTURES_REQUIRED wine_session)
endfunction()

# quorvan_not_under_wine(<name> <reason>)
# A test program of the Linux build that does not run under Wine yet: the
# Windows test run lists it as skipped, with the reason, instead of leaving it
# out without a word.
function(quorvan_not_under_wine name reason)
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "skipped under Wine: ${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "skipped under Wine")
endfunction()

# quorvan_test_key_pair(<dir> <public_key_var>)
# A minisign key pair made once for a build folder's tests (<dir>/update.pub,
# <dir>/update.key; the secret key never leaves it), and the public key as the
# one-line base64 a build setting takes.
function(quorvan_test_key_pair dir public_key_var)
  if(NOT EXISTS "${dir}/update.pub")
    file(MAKE_DIRECTORY "${dir}")
    execute_process(COMMAND minisign -G -W -p "${dir}/update.pub" -s "${dir}/update.key"
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "minisign could not make the test key pair in ${dir}: ${err}")
    endif()
  endif()
  execute_process(COMMAND base64 -w0 "${dir}/update.pub" OUTPUT_VARIABLE encoded
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not encode ${dir}/update.pub")
  endif()
  set(${public_key_var} "${encoded}" PARENT_SCOPE)
endfunction()
