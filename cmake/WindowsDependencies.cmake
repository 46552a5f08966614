# Libraries of the Windows build (included by Dependencies.cmake). The four
# libraries Debian has no mingw package of come from the prefix
# scripts/build-windows-deps.sh fills, zlib from libz-mingw-w64-dev. They are
# static, so each target carries pkg-config's --static answer: the libraries
# a library needs itself and the defines its headers expect for static use.
# HTTP is WinHTTP and the window WebView2, so there is no libcurl, GTK or WebKit
# (cmake/Dependencies.cmake).
if(NOT EXISTS "${QUORVAN_WINDOWS_DEPS_PREFIX}/lib/pkgconfig/libsodium.pc")
  message(FATAL_ERROR "The Windows libraries are missing from ${QUORVAN_WINDOWS_DEPS_PREFIX}: "
                      "run scripts/build-windows-deps.sh first")
endif()

function(quorvan_static_package name)
  pkg_check_modules(${name} REQUIRED ${ARGN})
  add_library(PkgConfig::${name} INTERFACE IMPORTED)
  target_include_directories(PkgConfig::${name} SYSTEM INTERFACE ${${name}_STATIC_INCLUDE_DIRS})
  target_compile_options(PkgConfig::${name} INTERFACE ${${name}_STATIC_CFLAGS_OTHER})
  target_link_libraries(PkgConfig::${name} INTERFACE ${${name}_STATIC_LDFLAGS})
endfunction()

quorvan_static_package(BROTLI libbrotlidec libbrotlienc)
quorvan_static_package(SODIUM libsodium)
target_compile_definitions(PkgConfig::SODIUM INTERFACE SODIUM_STATIC)
quorvan_static_package(ARCHIVE libarchive)
quorvan_static_package(IDN2 libidn2)

# nlohmann-json is header-only: Debian's headers, seen through a folder that
# holds nothing else, because /usr/include itself would put glibc's headers
# before the Windows ones.
if(NOT EXISTS /usr/include/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann-json3-dev is not installed")
endif()
set(quorvan_json_include "${CMAKE_BINARY_DIR}/nlohmann-json-include")
if(NOT EXISTS "${quorvan_json_include}/nlohmann")
  file(MAKE_DIRECTORY "${quorvan_json_include}")
  file(CREATE_LINK /usr/include/nlohmann "${quorvan_json_include}/nlohmann" SYMBOLIC)
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${quorvan_json_include}")
