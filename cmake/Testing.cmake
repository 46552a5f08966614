find_package(GTest REQUIRED)
include(GoogleTest)

# quorvan_add_gtest(<name> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>])
# One test executable per area, linked against the default build's settings and
# the portable libraries; an area that needs the window shell names it in LIBS.
function(quorvan_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} quorvan_updater quorvan_platform quorvan_core
                        quorvan_settings GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    QUORVAN_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QUORVAN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
endfunction()
