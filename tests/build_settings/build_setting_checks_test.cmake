# cmake -DCHECKS=<BuildSettingChecks.cmake> -DGOOD_KEY=<base64 key> -DSECOND_KEY=<another>
#       -P this file
#
# Without CHECK, runs every case of the table below in a child process and
# compares its outcome; with CHECK and VALUE (set by the parent), runs one check.
include("${CHECKS}")

if(DEFINED CHECK)
  cmake_language(CALL quorvan_check_${CHECK} SETTING "${VALUE}")
  return()
endif()

# A key file broken by plain `base64` at 76 characters, as pasted from a shell.
execute_process(COMMAND sh -c "printf %s \"$1\" | base64 -d | base64" sh "${GOOD_KEY}"
                OUTPUT_VARIABLE wrapped_key OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND sh -c "printf %s \"$1\" | base64 -d" sh "${GOOD_KEY}"
                OUTPUT_VARIABLE key_file_text)
# Key file with a three-byte key line: valid base64, wrong length.
execute_process(COMMAND sh -c "printf 'untrusted comment: x\\nRWQA\\n' | base64 -w0"
                OUTPUT_VARIABLE short_key)

# check(<check> <value> <expected: "ok" or a piece of the refusal message>)
function(check which value expected)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DCHECKS=${CHECKS} -DCHECK=${which} -DVALUE=${value}
            -P ${CMAKE_CURRENT_LIST_FILE}
    RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if(expected STREQUAL "ok")
    set(good FALSE)
    if(rc EQUAL 0)
      set(good TRUE)
    endif()
  else()
    string(FIND "${err}" "${expected}" at)
    set(good FALSE)
    if(NOT rc EQUAL 0 AND NOT at EQUAL -1)
      set(good TRUE)
    endif()
  endif()
  if(NOT good)
    message(SEND_ERROR "${which} '${value}': expected ${expected}, got status ${rc}: ${err}")
  endif()
endfunction()

check(https_url "https://app.example.com/" ok)
check(https_url "https://app.example.com:8443/a?b#c" ok)
check(https_url "https://[::1]:8443/" ok)
check(https_url "https://[::1]/" ok)
check(https_url "https://h:000443/" ok)
check(https_url "http://app.example.com/" "must be an https URL")
check(https_url "https://user@app.example.com/" "must be an https URL")
check(https_url "https://h:65536/" "the port 65536 is outside 1-65535")
check(https_url "https://h:0/" "the port 0 is outside 1-65535")
check(https_url "https://h:99999999999999999999/" "is outside 1-65535")
check(https_url "https://[::1]:70000/" "the port 70000 is outside 1-65535")
check(https_url "https://h:44x/" "the port '44x' is not a number")

check(update_base "https://updates.example.com" ok)
check(update_base "https://127.0.0.1:4431/base" ok)
check(update_base "https://updates.example.com/" "must not end with a slash")
check(update_base "https://updates.example.com/u?channel=beta" "must not hold a query")
check(update_base "https://updates.example.com/u#x" "must not hold a query or fragment")
check(update_base "https://updates.example.com:65536" "outside 1-65535")

check(public_key "${GOOD_KEY}" ok)
check(public_key "${wrapped_key}" "broken into several lines")
check(public_key "${wrapped_key}" "base64 -w0 minisign.pub")
check(public_key "${key_file_text}" "holds the key file's text itself")
check(public_key "bm90IGEga2V5" "does not decode to a two-line minisign public-key file")
check(public_key "${short_key}" "the key line must be 56 base64 characters")
check(public_key "abc" "must be padded base64 text")
check(public_key "" "must be padded base64 text")

# Several keys, separated by commas.
check(public_key "${GOOD_KEY},${SECOND_KEY}" ok)
check(public_key "${SECOND_KEY},${GOOD_KEY}" ok)
check(public_key "${GOOD_KEY}," "(key 2 of 2) must be padded base64 text")
check(public_key ",${GOOD_KEY}" "(key 1 of 2) must be padded base64 text")
check(public_key "${GOOD_KEY},,${SECOND_KEY}" "(key 2 of 3) must be padded base64 text")
check(public_key "${GOOD_KEY}, ${SECOND_KEY}" "separated by commas alone")
check(public_key "${GOOD_KEY} ${SECOND_KEY}" "separated by commas alone")
check(public_key "${GOOD_KEY},${short_key}"
      "(key 2 of 2): the key line must be 56 base64 characters")
check(public_key "${SECOND_KEY},bm90IGEga2V5"
      "(key 2 of 2) does not decode to a two-line minisign public-key file")
check(public_key "${wrapped_key},${SECOND_KEY}" "broken into several lines")
# The signature's key id chooses the key, so two keys may not share one.
check(public_key "${GOOD_KEY},${SECOND_KEY},${GOOD_KEY}"
      "keys 1 and 3 have the same key id BF35F4FE11909D38")

check(version "1.1.3" ok)
check(version "1.2.0-rc.1+build.7" ok)
check(version "0.0.0" ok)
check(version "65535.65535.65535" ok)
check(version "1.2" "must be a semantic version")
check(version "v1.2.0" "must be a semantic version")
check(version "01.2.0" "must be a semantic version")
check(version "1.2.0-rc.01" "must be a semantic version")
check(version "1.2.0+" "must be a semantic version")
check(version "1.2.0-" "must be a semantic version")
check(version "1.2.0-rc..1" "must be a semantic version")
check(version "1.65536.0" "above 65535")
check(version "1.2.9999999999" "above 65535")
