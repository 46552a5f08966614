# cmake --install puts the program and the WebView2 loader it loads from its
# own folder side by side, and the loader is the SDK's, never the stand-in.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DLOADER=... -P install_test.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${out}")
endif()
foreach(file quorvan.exe WebView2Loader.dll)
  if(NOT EXISTS "${PREFIX}/bin/${file}")
    message(FATAL_ERROR "${file} was not installed beside the program: ${out}")
  endif()
endforeach()
file(SHA256 "${PREFIX}/bin/WebView2Loader.dll" installed)
file(SHA256 "${LOADER}" shipped)
if(NOT installed STREQUAL shipped)
  message(FATAL_ERROR "the installed WebView2Loader.dll is not the SDK's ${LOADER}")
endif()
message(STATUS "installed: quorvan.exe and the SDK's WebView2Loader.dll in ${PREFIX}/bin")
