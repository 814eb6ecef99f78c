# Read by cpack before it makes the web .zip (CPACK_PROJECT_CONFIG_FILE):
# CPack's archive generators stamp every entry with SOURCE_DATE_EPOCH when
# the environment sets it. The .zip holds local times: the zone is UTC.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} OR "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} "${CPACK_CALCULADORA_SOURCE_DATE_EPOCH}")
endif()
set(ENV{TZ} UTC0)
