# The three values each build is given. They are compiled into the program;
# nothing is read at run time. See the README for what the defaults point at.

set(QUORVAN_WEB_APP_URL "https://app.quorvan.example/" CACHE STRING
    "Address of the deployed web app the splash page hands over to (https)")
set(QUORVAN_UPDATE_BASE_URL "https://updates.quorvan.example" CACHE STRING
    "Base address of the update service (https, no trailing slash)")
set(QUORVAN_UPDATER_PUBLIC_KEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQkYzNUY0RkUxMTkwOUQzOApSV1E0blpBUi92UTF2MUltRXBVUFh1T1IxQWU2aVFheVZSQkJFbURhWEg1MVhCVFlWSFk4cmFocgo=" CACHE STRING
    "Base64 of the minisign public-key file that update packages must be signed with")

function(quorvan_check_https_url name value)
  if(NOT value MATCHES "^https://[^/?#@ \t\r\n\"'\\\\<>]+(/[^ \t\r\n]*)?$")
    message(FATAL_ERROR "${name} must be an https URL, got '${value}'")
  endif()
endfunction()

# A minisign public-key file is two lines: an untrusted comment and the base64
# of "Ed" + 8-byte key id + 32-byte Ed25519 key (56 characters).
function(quorvan_check_public_key name value)
  string(LENGTH "${value}" len)
  math(EXPR rem "${len} % 4")
  if(len EQUAL 0 OR NOT rem EQUAL 0 OR NOT value MATCHES "^[A-Za-z0-9+/]+=?=?$")
    message(FATAL_ERROR "${name} must be padded base64 text")
  endif()
  set(tmp "${CMAKE_BINARY_DIR}/CMakeFiles/quorvan-key-check.b64")
  file(WRITE "${tmp}" "${value}")
  execute_process(COMMAND base64 -d "${tmp}" OUTPUT_VARIABLE decoded RESULT_VARIABLE rc
                  ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name} is not valid base64")
  endif()
  if(NOT decoded MATCHES "^untrusted comment: [^\n]*\n[A-Za-z0-9+/]+\n$")
    message(FATAL_ERROR "${name} does not decode to a two-line minisign public-key file")
  endif()
  string(REGEX REPLACE "^[^\n]*\n([^\n]*)\n$" "\\1" key_line "${decoded}")
  string(LENGTH "${key_line}" key_len)
  if(NOT key_len EQUAL 56)
    message(FATAL_ERROR "${name}: the key line must be 56 base64 characters (42 bytes)")
  endif()
endfunction()

function(quorvan_check_update_base name value)
  quorvan_check_https_url(${name} "${value}")
  if(value MATCHES "/$")
    message(FATAL_ERROR "${name} must not end with a slash")
  endif()
endfunction()

quorvan_check_https_url(QUORVAN_WEB_APP_URL "${QUORVAN_WEB_APP_URL}")
quorvan_check_update_base(QUORVAN_UPDATE_BASE_URL "${QUORVAN_UPDATE_BASE_URL}")
quorvan_check_public_key(QUORVAN_UPDATER_PUBLIC_KEY "${QUORVAN_UPDATER_PUBLIC_KEY}")
