# The WebView2 SDK for the Windows window shell: the NuGet package
# Microsoft.Web.WebView2, restored by scripts/windows/restore-webview2-sdk.sh
# into build/webview2-sdk/ (nothing of it is committed). Defines
#   QUORVAN_WEBVIEW2_FOUND        whether the shell can be built
#   quorvan_webview2_sdk          headers and the interface ids the code uses
#   QUORVAN_WEBVIEW2_LOADER_DLL   the x64 WebView2Loader.dll shipped beside quorvan.exe
set(QUORVAN_WEBVIEW2_SDK "" CACHE PATH
    "Folder of the restored Microsoft.Web.WebView2 package (restored when empty)")
if(NOT QUORVAN_WEBVIEW2_SDK)
  execute_process(
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/windows/restore-webview2-sdk.sh"
            "${PROJECT_SOURCE_DIR}/build"
    OUTPUT_VARIABLE restored OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE restore_status)
  if(restore_status EQUAL 0)
    set(QUORVAN_WEBVIEW2_SDK "${restored}" CACHE PATH
        "Folder of the restored Microsoft.Web.WebView2 package (restored when empty)" FORCE)
  elseif(restore_status EQUAL 3)
    message(WARNING "dotnet is not installed: the WebView2 shell and quorvan.exe are not built")
  else()
    message(FATAL_ERROR "The WebView2 SDK could not be restored from NuGet")
  endif()
endif()

set(QUORVAN_WEBVIEW2_FOUND OFF)
if(QUORVAN_WEBVIEW2_SDK)
  set(sdk_include "${QUORVAN_WEBVIEW2_SDK}/build/native/include")
  set(QUORVAN_WEBVIEW2_LOADER_DLL "${QUORVAN_WEBVIEW2_SDK}/build/native/x64/WebView2Loader.dll")
  if(NOT EXISTS "${sdk_include}/WebView2.h" OR NOT EXISTS "${QUORVAN_WEBVIEW2_LOADER_DLL}")
    message(FATAL_ERROR "${QUORVAN_WEBVIEW2_SDK} is not a Microsoft.Web.WebView2 package")
  endif()
  set(QUORVAN_WEBVIEW2_FOUND ON)

  # The header includes "EventToken.h"; MinGW spells it eventtoken.h.
  set(gen "${CMAKE_BINARY_DIR}/generated/webview2")
  file(CONFIGURE OUTPUT "${gen}/include/EventToken.h" CONTENT "#include <eventtoken.h>\n")
  # MinGW's MIDL_INTERFACE carries no uuid and the package has the ids only
  # as an MSVC library: they are written from the header's own values.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_command(
    OUTPUT "${gen}/webview2_interface_ids.cpp"
    COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/cmake/windows/webview2_interface_ids.py"
            "${sdk_include}/WebView2.h" "${gen}/webview2_interface_ids.cpp"
    DEPENDS "${sdk_include}/WebView2.h" "${PROJECT_SOURCE_DIR}/cmake/windows/webview2_interface_ids.py"
    COMMENT "Writing the WebView2 interface ids"
    VERBATIM)
  add_library(quorvan_webview2_sdk STATIC "${gen}/webview2_interface_ids.cpp")
  target_include_directories(quorvan_webview2_sdk SYSTEM PUBLIC "${sdk_include}" "${gen}/include")
  target_link_libraries(quorvan_webview2_sdk PUBLIC ole32 uuid)
endif()
