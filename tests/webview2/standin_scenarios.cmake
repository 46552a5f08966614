# The real program under Wine with the stand-in web view runtime beside it
# (standin_scenario.py says what each scenario shows). The copy under test is
# built like the shipped one against a loopback service, as the Linux
# end-to-end scenarios do.
set(standin_keys "${CMAKE_CURRENT_BINARY_DIR}/standin-keys")
quorvan_test_key_pair("${standin_keys}" standin_public_key)

# Wine matches no IP address against a certificate: the service is reached by
# the name the test certificate carries.
quorvan_add_app(quorvan_standin
  WEB_APP_URL "https://localhost/"
  UPDATE_BASE_URL "https://localhost"
  PUBLIC_KEY "${standin_public_key}"
  OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/standin-app")

# A second copy, built as a maker who requires the release statement and
# trusts two keys (the first copy's and another) would build it.
set(standin_second_keys "${CMAKE_CURRENT_BINARY_DIR}/standin-keys-2")
quorvan_test_key_pair("${standin_second_keys}" standin_second_public_key)
quorvan_add_app(quorvan_standin_statement
  WEB_APP_URL "https://localhost/"
  UPDATE_BASE_URL "https://localhost"
  PUBLIC_KEY "${standin_public_key},${standin_second_public_key}"
  REQUIRE_STATEMENT ON
  OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/standin-statement-app")

# One test per scenario, run against the copy PROGRAM; further arguments go to
# the script.
function(add_standin_scenarios program)
  cmake_parse_arguments(ARG "" "" "SCENARIOS;EXTRA" ${ARGN})
  foreach(scenario IN LISTS ARG_SCENARIOS)
    add_test(NAME standin_${scenario}
             COMMAND /usr/bin/python3 "${CMAKE_CURRENT_SOURCE_DIR}/standin_scenario.py"
                     --scenario ${scenario}
                     --program "$<TARGET_FILE:${program}>"
                     --standin "$<TARGET_FILE:webview2_standin>"
                     --handler "$<TARGET_FILE:stand_in_installer>"
                     --prefix "${standin_prefix}"
                     --keys "${standin_keys}"
                     ${ARG_EXTRA}
                     --ca "${CMAKE_BINARY_DIR}/test-ca"
                     --work "${CMAKE_CURRENT_BINARY_DIR}/standin-runs")
    set_tests_properties(standin_${scenario} PROPERTIES LABELS standin TIMEOUT 300
                         FIXTURES_REQUIRED standin_prefix)
  endforeach()
endfunction()

add_standin_scenarios(quorvan_standin SCENARIOS
  start start_high_dpi page_calls permissions downloads downloads_rename_fails
  downloads_unreadable window_close process_failed update_installed update_after_hand_over
  installer_not_started
  closed_during_download closed_during_environment runtime_absent environment_fails
  controller_fails missing_loader slow_start_page navigate_fails resource_filter_fails
  resource_answer_fails)
add_standin_scenarios(quorvan_standin_statement
  SCENARIOS statement_installed statement_second_key statement_rollback statement_size
            statement_other_platform
  EXTRA --second-keys "${standin_second_keys}")
