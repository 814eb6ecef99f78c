# The release's OpenPGP key, which signs the apt repository
# (apt_repository.cmake) and each packages folder's SHA256SUMS
# (cmake/cpack/checksums.cmake). Included by both.
#
# The environment names it when they run: CALCULADORA_SIGNING_KEY, or
# where that is not set, CALCULADORA_APT_SIGNING_KEY, its older name; the
# fingerprints, separated by spaces, of secret keys in the keyring of
# GNUPGHOME (or ~/.gnupg): one key, or, while it is replaced by another,
# both.

# calculadora_release_keys(RESULT): the fingerprints, an empty list if
# neither variable is set; RESULT_VARIABLE, the variable they came from.
function(calculadora_release_keys result)
    set(variable CALCULADORA_SIGNING_KEY)
    if("$ENV{CALCULADORA_SIGNING_KEY}" STREQUAL "")
        set(variable CALCULADORA_APT_SIGNING_KEY)
    endif()
    separate_arguments(keys UNIX_COMMAND "$ENV{${variable}}")
    set(${result} ${keys} PARENT_SCOPE)
    set(${result}_VARIABLE ${variable} PARENT_SCOPE)
endfunction()

# calculadora_release_signers(RESULT GPG VARIABLE KEY...): gpg's options
# that sign with each KEY (--local-user KEY...). Stops where gpg is missing
# or its keyring lacks a KEY's secret part, naming VARIABLE, where KEY came
# from.
function(calculadora_release_signers result gpg variable)
    if(NOT EXISTS "${gpg}")
        message(FATAL_ERROR "Signing with ${variable} needs gpg (Debian package gnupg)")
    endif()
    set(signers)
    foreach(key IN LISTS ARGN)
        # gpg, asked for a key's secret part, fails where the keyring lacks it.
        execute_process(
            COMMAND "${gpg}" --batch --list-secret-keys "${key}"
            RESULT_VARIABLE status
            OUTPUT_QUIET ERROR_VARIABLE error
        )
        if(NOT status EQUAL 0)
            message(FATAL_ERROR
                "gpg has no secret key ${key} (${variable}) in its keyring "
                "(GNUPGHOME is \"$ENV{GNUPGHOME}\"): ${error}"
            )
        endif()
        list(APPEND signers --local-user "${key}")
    endforeach()
    set(${result} ${signers} PARENT_SCOPE)
endfunction()
