# Read by cpack before it makes each package (CPACK_PROJECT_CONFIG_FILE).
#
# What the packages record must not depend on when or where they are
# made. CPack's archive generators (the .tar.gz, the .deb's members, the
# .zip) stamp every file with SOURCE_DATE_EPOCH when the environment sets
# it, and with the moment of packing when it does not: unless whoever runs
# cpack has set it, it is set here to the source's own date
# (cmake/modules/packaging_date.cmake). The .zip keeps its times as local time as
# well: the zone is UTC, whatever TZ says.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} OR "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} "${CPACK_CALCULADORA_SOURCE_DATE_EPOCH}")
endif()
set(ENV{TZ} UTC0)

include("${CMAKE_CURRENT_LIST_DIR}/package_contents.cmake")
