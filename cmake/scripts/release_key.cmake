# The release's OpenPGP key, which signs the apt repository
# (apt_repository.cmake), each packages folder's SHA256SUMS
# (cmake/cpack/checksums.cmake) and the release's (release.cmake).
# Included by all three.
#
# The environment names it when they run: CALCULADORA_SIGNING_KEY, the
# full fingerprints, separated by spaces, of secret keys in the keyring of
# GNUPGHOME (or ~/.gnupg): one key, or, while it is replaced by another,
# both. A fingerprint names one key whatever else the keyring holds; a
# name or a short ID could pick, and publish, another key too.

# calculadora_is_fingerprint(RESULT TEXT): whether TEXT is a full
# fingerprint, 40 hexadecimal digits (OpenPGP v4) or 64 (v5).
function(calculadora_is_fingerprint result text)
    string(LENGTH "${text}" length)
    if(text MATCHES "^[0-9A-Fa-f]+$" AND (length EQUAL 40 OR length EQUAL 64))
        set(${result} TRUE PARENT_SCOPE)
    else()
        set(${result} FALSE PARENT_SCOPE)
    endif()
endfunction()

# calculadora_release_keys(RESULT): the fingerprints, in capitals, an
# empty list if the variable is not set; RESULT_VARIABLE, the variable they
# came from. Stops at anything but a full fingerprint.
function(calculadora_release_keys result)
    set(variable CALCULADORA_SIGNING_KEY)
    separate_arguments(keys UNIX_COMMAND "$ENV{${variable}}")
    foreach(key IN LISTS keys)
        calculadora_is_fingerprint(full "${key}")
        if(NOT full)
            message(FATAL_ERROR
                "${variable} names \"${key}\", not a key's full fingerprint (40 hexadecimal "
                "digits, as gpg --list-secret-keys --with-colons gives it on its fpr line)"
            )
        endif()
    endforeach()
    list(TRANSFORM keys TOUPPER)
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

# calculadora_sign_checksums(SUMS GPG): SUMS.asc, the detached signature of
# SUMS in ASCII armour, by each release key, with SHA-512; none without a
# key, and an older one, which no longer matches, removed.
function(calculadora_sign_checksums sums gpg)
    set(signature "${sums}.asc")
    file(REMOVE "${signature}")
    calculadora_release_keys(keys)
    if(keys)
        calculadora_release_signers(signers "${gpg}" ${keys_VARIABLE} ${keys})
        execute_process(
            COMMAND "${gpg}" --batch --yes --digest-algo SHA512 ${signers} --armor --detach-sign
                    --output "${signature}" "${sums}"
            COMMAND_ERROR_IS_FATAL ANY
        )
    endif()
endfunction()
