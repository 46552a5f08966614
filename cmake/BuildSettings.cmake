# The values each build is given. They are compiled into the program;
# nothing is read at run time. See the README for what the defaults point at.

set(QUORVAN_WEB_APP_URL "https://app.quorvan.example/" CACHE STRING
    "Address of the deployed web app the splash page hands over to (https)")
set(QUORVAN_UPDATE_BASE_URL "https://updates.quorvan.example" CACHE STRING
    "Base address of the update service (https, no trailing slash)")
set(QUORVAN_UPDATER_PUBLIC_KEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQkYzNUY0RkUxMTkwOUQzOApSV1E0blpBUi92UTF2MUltRXBVUFh1T1IxQWU2aVFheVZSQkJFbURhWEg1MVhCVFlWSFk4cmFocgo=" CACHE STRING
    "Base64 of the minisign public-key file that update packages must be signed with; several, separated by commas, while moving to a new key")

option(QUORVAN_UPDATER_REQUIRE_STATEMENT
       "Install an update only when its signature's trusted comment is a release statement that names this program, its platform, the offered version and the package's size"
       OFF)

set(QUORVAN_VERSION "1.1.3" CACHE STRING
    "The version the program reports, asks the update service with and carries in its version resource (semantic version)")

include(BuildSettingChecks)

quorvan_check_version(QUORVAN_VERSION "${QUORVAN_VERSION}")

quorvan_check_https_url(QUORVAN_WEB_APP_URL "${QUORVAN_WEB_APP_URL}")
quorvan_check_update_base(QUORVAN_UPDATE_BASE_URL "${QUORVAN_UPDATE_BASE_URL}")
quorvan_check_public_key(QUORVAN_UPDATER_PUBLIC_KEY "${QUORVAN_UPDATER_PUBLIC_KEY}")
