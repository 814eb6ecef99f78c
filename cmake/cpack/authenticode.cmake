# The Windows packages signed with Authenticode (SHA-256), by osslsigncode,
# when cpack runs with a code-signing certificate in the environment:
# CALCULADORA_WINDOWS_CERTIFICATE, the PKCS#12 file holding it with its
# key, and CALCULADORA_WINDOWS_CERTIFICATE_PASSWORD, that file's password.
# Without a certificate nothing is signed, and nothing changes.
#
# cpack runs this file twice for each Windows package:
# - before packing (CPACK_PRE_BUILD_SCRIPTS), where it signs calculadora.exe
#   among the files to pack, so that the .zip and the installer carry the
#   signed program;
# - after (CPACK_POST_BUILD_SCRIPTS, before checksums.cmake), where it signs
#   the installer, CPACK_PACKAGE_FILES' .exe.
#
# The signature's signing time is the source's date (SOURCE_DATE_EPOCH,
# project_config.cmake), not the time of signing: with an RSA key, whose
# signatures hold nothing random, the same files and certificate give the
# same bytes. The password goes to osslsigncode on its standard input, never
# on a command line that the log or ps would show.
set(certificate "$ENV{CALCULADORA_WINDOWS_CERTIFICATE}")
if(certificate STREQUAL "")
    return()
endif()
if(NOT EXISTS "${certificate}")
    message(FATAL_ERROR
        "No PKCS#12 file ${certificate} (CALCULADORA_WINDOWS_CERTIFICATE), the certificate "
        "to sign the Windows packages with"
    )
endif()
if(NOT EXISTS "${CPACK_CALCULADORA_OSSLSIGNCODE}")
    message(FATAL_ERROR
        "osslsigncode not found (Debian package osslsigncode), which signs the Windows "
        "packages with CALCULADORA_WINDOWS_CERTIFICATE"
    )
endif()

# calculadora_authenticode(FILE): FILE, signed in place.
function(calculadora_authenticode file)
    execute_process(
        COMMAND
            sh -c [[printf '%s' "$CALCULADORA_WINDOWS_CERTIFICATE_PASSWORD" | "$@"]] sign
            "${CPACK_CALCULADORA_OSSLSIGNCODE}" sign -pkcs12 "${certificate}" -readpass /dev/stdin
            -h sha256 -time "$ENV{SOURCE_DATE_EPOCH}" -n "${CPACK_NSIS_DISPLAY_NAME}"
            -in "${file}" -out "${file}.signed"
        RESULT_VARIABLE status
        OUTPUT_VARIABLE output ERROR_VARIABLE output
    )
    if(NOT status EQUAL 0)
        # Given a certificate, nothing goes out unsigned: cpack, which
        # packs and copies out the package even when a script stops, finds
        # no file.
        file(REMOVE "${file}.signed" "${file}")
        message(FATAL_ERROR "osslsigncode could not sign ${file}: ${output}")
    endif()
    # cp, onto the file, keeps its permissions (the .zip records them);
    # osslsigncode writes its own with those of the umask.
    execute_process(COMMAND cp "${file}.signed" "${file}" COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE "${file}.signed")
    message(STATUS "Signed ${file}")
endfunction()

if(DEFINED CPACK_PACKAGE_FILES)
    foreach(package IN LISTS CPACK_PACKAGE_FILES)
        if(package MATCHES "\\.exe$")
            calculadora_authenticode("${package}")
        endif()
    endforeach()
else()
    file(GLOB_RECURSE programs "${CPACK_TEMPORARY_DIRECTORY}/calculadora.exe")
    foreach(program IN LISTS programs)
        calculadora_authenticode("${program}")
    endforeach()
endif()
