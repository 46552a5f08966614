# Checks of the build settings' values, shared by the top-level build, every
# copy of the program (quorvan_add_app) and the script test of the checks.
# Each stops the configuration with a message that names the setting.

function(quorvan_check_https_url name value)
  if(NOT value MATCHES "^https://[^/?#@ \t\r\n\"'\\\\<>]+(/[^ \t\r\n]*)?$")
    message(FATAL_ERROR "${name} must be an https URL, got '${value}'")
  endif()
  string(REGEX REPLACE "^https://([^/]*).*$" "\\1" authority "${value}")
  # A bracketed IPv6 address holds colons of its own.
  string(REGEX REPLACE "^\\[[^]]*\\]" "" after_host "${authority}")
  if(after_host MATCHES ":(.*)$")
    set(port "${CMAKE_MATCH_1}")
    if(NOT port MATCHES "^[0-9]*$")
      message(FATAL_ERROR "${name}: the port '${port}' is not a number, in '${value}'")
    endif()
    string(REGEX REPLACE "^0+([0-9])" "\\1" port "${port}")
    string(LENGTH "${port}" port_len)
    if(port_len GREATER 5 OR port GREATER 65535 OR port STREQUAL "0")
      message(FATAL_ERROR "${name}: the port ${port} is outside 1-65535, in '${value}'")
    endif()
  endif()
endfunction()

# A semantic version (2.0.0). Its three numbers also make the Windows version
# resource (1.2.0 becomes 1.2.0.0), whose fields hold at most 65535 each.
function(quorvan_check_version name value)
  set(number "(0|[1-9][0-9]*)")
  set(pre_id "(0|[1-9][0-9]*|[0-9]*[A-Za-z-][0-9A-Za-z-]*)")
  set(build_id "[0-9A-Za-z-]+")
  if(NOT value MATCHES "^${number}\\.${number}\\.${number}(-${pre_id}(\\.${pre_id})*)?(\\+${build_id}(\\.${build_id})*)?$")
    message(FATAL_ERROR "${name} must be a semantic version such as 1.2.0 or 1.2.0-rc.1, got '${value}'")
  endif()
  string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)" core "${value}")
  foreach(part IN ITEMS "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" "${CMAKE_MATCH_3}")
    string(LENGTH "${part}" digits)
    if(digits GREATER 5 OR part GREATER 65535)
      message(FATAL_ERROR "${name}: ${part} in '${value}' is above 65535, the most a Windows "
                          "version resource holds")
    endif()
  endforeach()
endfunction()

# A minisign public-key file is two lines: an untrusted comment and the base64
# of "Ed" + 8-byte key id + 32-byte Ed25519 key (56 characters). The setting
# holds one such key or several separated by commas: a build that trusts the
# old and the new key while releases move to the new one. The signature's key
# id chooses among them, so no two may share one.
function(quorvan_check_public_key name value)
  if(value MATCHES "^untrusted comment:")
    message(FATAL_ERROR "${name} holds the key file's text itself; give its base64 "
                        "instead: base64 -w0 minisign.pub")
  endif()
  # Plain `base64` breaks its output every 76 characters, and a key file is
  # longer than that: the most likely mistake, so it gets its own message.
  if(value MATCHES "[\r\n]")
    message(FATAL_ERROR "${name} is base64 text broken into several lines; encode the "
                        "key file on one line: base64 -w0 minisign.pub")
  endif()
  # Checked before the split: a semicolon would split a CMake list too.
  if(NOT value MATCHES "^[A-Za-z0-9+/=,]+$")
    message(FATAL_ERROR "${name} must be padded base64 text (several keys: separated by commas "
                        "alone)")
  endif()
  string(REPLACE "," ";" keys "${value}")
  # Counted by its commas: list(LENGTH) skips empty elements under old policies.
  string(REGEX MATCHALL "," commas "${value}")
  list(LENGTH commas count)
  math(EXPR count "${count} + 1")
  set(number 0)
  set(ids "")
  foreach(key IN LISTS keys)
    math(EXPR number "${number} + 1")
    if(count EQUAL 1)
      set(label "${name}")
    else()
      set(label "${name} (key ${number} of ${count})")
    endif()
    _quorvan_check_one_public_key("${label}" "${key}" id)
    list(FIND ids "${id}" seen)
    if(NOT seen EQUAL -1)
      math(EXPR seen "${seen} + 1")
      message(FATAL_ERROR "${name}: keys ${seen} and ${number} have the same key id ${id}")
    endif()
    list(APPEND ids "${id}")
  endforeach()
endfunction()

# One key's base64; sets <id_var> to its key id as minisign prints it.
function(_quorvan_check_one_public_key label value id_var)
  string(LENGTH "${value}" len)
  math(EXPR rem "${len} % 4")
  if(len EQUAL 0 OR NOT rem EQUAL 0 OR NOT value MATCHES "^[A-Za-z0-9+/]+=?=?$")
    message(FATAL_ERROR "${label} must be padded base64 text")
  endif()
  execute_process(COMMAND sh -c "printf %s \"$1\" | base64 -d" sh "${value}"
                  OUTPUT_VARIABLE decoded RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${label} is not valid base64")
  endif()
  if(NOT decoded MATCHES "^untrusted comment: [^\n]*\n[A-Za-z0-9+/]+\n$")
    message(FATAL_ERROR "${label} does not decode to a two-line minisign public-key file")
  endif()
  string(REGEX REPLACE "^[^\n]*\n([^\n]*)\n$" "\\1" key_line "${decoded}")
  string(LENGTH "${key_line}" key_len)
  if(NOT key_len EQUAL 56)
    message(FATAL_ERROR "${label}: the key line must be 56 base64 characters (42 bytes)")
  endif()
  execute_process(COMMAND sh -c "printf %s \"$1\" | base64 -d | od -An -tx1 -j2 -N8" sh
                          "${key_line}"
                  OUTPUT_VARIABLE id RESULT_VARIABLE rc ERROR_QUIET)
  # minisign prints the id as a little-endian number.
  string(REGEX MATCHALL "[0-9a-f][0-9a-f]" bytes "${id}")
  list(REVERSE bytes)
  list(JOIN bytes "" id)
  string(TOUPPER "${id}" id)
  set(${id_var} "${id}" PARENT_SCOPE)
endfunction()

# The program appends the endpoint's path to this base, so it must end where a
# path can follow: no trailing slash, no query, no fragment.
function(quorvan_check_update_base name value)
  quorvan_check_https_url(${name} "${value}")
  if(value MATCHES "[?#]")
    message(FATAL_ERROR "${name} must not hold a query or fragment ('?', '#'), got '${value}'")
  endif()
  if(value MATCHES "/$")
    message(FATAL_ERROR "${name} must not end with a slash")
  endif()
endfunction()
