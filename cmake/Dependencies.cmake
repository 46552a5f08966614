# Every library comes from Debian's packages (see scripts/install-deps.sh); the
# Windows build takes the same libraries built from Debian's sources by
# scripts/build-windows-deps.sh (cmake/WindowsDependencies.cmake). Each is
# wrapped in an interface target named after its role, so the targets that use
# them read the same on both platforms.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
if(WIN32)
  include(WindowsDependencies)
else()
  find_package(nlohmann_json 3 REQUIRED)
  pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
  pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)
endif()

add_library(quorvan_brotli INTERFACE)
target_link_libraries(quorvan_brotli INTERFACE PkgConfig::BROTLI)
add_library(quorvan_sodium INTERFACE)
target_link_libraries(quorvan_sodium INTERFACE PkgConfig::SODIUM)
add_library(quorvan_archive INTERFACE)
target_link_libraries(quorvan_archive INTERFACE PkgConfig::ARCHIVE)
add_library(quorvan_idn2 INTERFACE)
target_link_libraries(quorvan_idn2 INTERFACE PkgConfig::IDN2)

# HTTP: WinHTTP on Windows (the system's proxy settings and certificate
# store), libcurl elsewhere.
add_library(quorvan_http INTERFACE)
if(WIN32)
  target_link_libraries(quorvan_http INTERFACE winhttp)
else()
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
  target_link_libraries(quorvan_http INTERFACE PkgConfig::CURL)
endif()

if(NOT WIN32)
  pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
endif()
