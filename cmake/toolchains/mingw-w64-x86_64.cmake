# Cross build for 64-bit Windows with Debian's mingw-w64 (GCC 12, posix threads,
# so std::thread and std::mutex work), linked -static so the program needs no
# MinGW DLLs beside it.
#
# Libraries come from the prefix scripts/build-windows-deps.sh fills
# (build/windows-deps/prefix, or $QUORVAN_WINDOWS_DEPS/prefix) and from Debian's
# mingw packages under /usr/x86_64-w64-mingw32. Test programs run under Wine
# through tests/support/wine_run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORVAN_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORVAN_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVAN_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVAN_MINGW_HOST}-windres)

get_filename_component(_quorvan_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
if(DEFINED ENV{QUORVAN_WINDOWS_DEPS} AND NOT "$ENV{QUORVAN_WINDOWS_DEPS}" STREQUAL "")
  set(QUORVAN_WINDOWS_DEPS_PREFIX "$ENV{QUORVAN_WINDOWS_DEPS}/prefix")
else()
  set(QUORVAN_WINDOWS_DEPS_PREFIX "${_quorvan_root}/build/windows-deps/prefix")
endif()

set(CMAKE_FIND_ROOT_PATH "${QUORVAN_WINDOWS_DEPS_PREFIX}" /usr/${QUORVAN_MINGW_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must never hand out the machine's own (Linux) libraries.
set(ENV{PKG_CONFIG_LIBDIR}
    "${QUORVAN_WINDOWS_DEPS_PREFIX}/lib/pkgconfig:/usr/${QUORVAN_MINGW_HOST}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# A cache entry, so a folder that sets its own emulator for a while and then
# unsets it falls back to Wine rather than to none.
set(CMAKE_CROSSCOMPILING_EMULATOR "${_quorvan_root}/tests/support/wine_run.sh"
    CACHE FILEPATH "Runs Windows test programs under Wine")
