# The date every package records: SOURCE_DATE_EPOCH when the environment
# sets it, as the reproducible-builds convention asks, and otherwise the
# date of the newest entry in packaging/debian/changelog, as Debian's own
# tools take it. Either way it comes from the source, never from the
# clock, so that the same commit gives the same bytes on any day.
#
# Sets calculadora_source_date_epoch (seconds since 1970-01-01 UTC), and
# calculadora_release_date, the newest entry's day as its trailer writes it
# (YYYY-MM-DD), which the manual page and the metainfo give as the
# release's whatever SOURCE_DATE_EPOCH says.
include_guard(GLOBAL)

# Days from 1970-01-01 to YEAR-MONTH-DAY of the proleptic Gregorian
# calendar (H. Hinnant's days_from_civil).
function(calculadora_days_from_civil result year month day)
    if(month LESS_EQUAL 2)
        math(EXPR year "${year} - 1")
        math(EXPR shifted_month "${month} + 9")
    else()
        math(EXPR shifted_month "${month} - 3")
    endif()
    math(EXPR era "${year} / 400")
    math(EXPR year_of_era "${year} - ${era} * 400")
    math(EXPR day_of_year "(153 * ${shifted_month} + 2) / 5 + ${day} - 1")
    math(EXPR day_of_era
         "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
    math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
    set(${result} ${days} PARENT_SCOPE)
endfunction()

# The time of a changelog entry's trailer line, " -- NAME <ADDRESS>  DATE",
# whose DATE is RFC 5322's: "Tue, 22 Dec 2026 12:00:00 +0000"; and its
# day as written there, YYYY-MM-DD, in ${result}_DAY.
function(calculadora_changelog_epoch result changelog)
    file(STRINGS "${changelog}" trailer REGEX "^ -- " LIMIT_COUNT 1)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    if(NOT trailer MATCHES
       ">  ([A-Z][a-z][a-z], )?([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-2][0-9]):([0-5][0-9]):([0-6][0-9]) ([+-][0-9][0-9][0-9][0-9])$"
    )
        message(FATAL_ERROR "${changelog}: no date in its newest entry's line \"${trailer}\"")
    endif()
    set(day ${CMAKE_MATCH_2})
    set(year ${CMAKE_MATCH_4})
    list(FIND months ${CMAKE_MATCH_3} month)
    if(month LESS 0)
        message(FATAL_ERROR "${changelog}: no such month \"${CMAKE_MATCH_3}\" in \"${trailer}\"")
    endif()
    math(EXPR month "${month} + 1")
    calculadora_days_from_civil(days ${CMAKE_MATCH_4} ${month} ${day})
    string(SUBSTRING "${CMAKE_MATCH_8}" 0 1 sign)
    string(SUBSTRING "${CMAKE_MATCH_8}" 1 2 offset_hours)
    string(SUBSTRING "${CMAKE_MATCH_8}" 3 2 offset_minutes)
    # The zone's offset is how far its clock runs ahead of UTC.
    math(EXPR offset "${offset_hours} * 3600 + ${offset_minutes} * 60")
    if(sign STREQUAL "+")
        math(EXPR offset "-${offset}")
    endif()
    math(EXPR epoch
         "${days} * 86400 + ${CMAKE_MATCH_5} * 3600 + ${CMAKE_MATCH_6} * 60 + ${CMAKE_MATCH_7} + ${offset}"
    )
    set(${result} ${epoch} PARENT_SCOPE)
    string(REGEX REPLACE "^(.)$" "0\\1" day "${day}")
    string(REGEX REPLACE "^(.)$" "0\\1" month "${month}")
    set(${result}_DAY "${year}-${month}-${day}" PARENT_SCOPE)
endfunction()

set(calculadora_changelog "${PROJECT_SOURCE_DIR}/packaging/debian/changelog")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${calculadora_changelog}")
calculadora_changelog_epoch(calculadora_source_date_epoch "${calculadora_changelog}")
set(calculadora_release_date "${calculadora_source_date_epoch_DAY}")
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
        message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"$ENV{SOURCE_DATE_EPOCH}\", not a number of seconds")
    endif()
    set(calculadora_source_date_epoch "$ENV{SOURCE_DATE_EPOCH}")
endif()
