# Signs a Windows program in place with Authenticode (SHA-256) through osslsigncode. The
# build runs it as the last step of a shipped program's link; the signing test runs it on a
# copy, so both sign the same way.
#   cmake -DOSSLSIGNCODE=<osslsigncode> -DFILE=<exe> -DCERT=<certificate> -DKEY=<key>
#         [-DPASSWORD_FILE=<file>] [-DTIMESTAMP_URL=<RFC 3161 server>] -P Sign.cmake
cmake_minimum_required(VERSION 3.20)
foreach(var IN ITEMS OSSLSIGNCODE FILE CERT KEY)
    if(NOT ${var})
        message(FATAL_ERROR "Sign.cmake needs -D${var}=...")
    endif()
endforeach()

set(command "${OSSLSIGNCODE}" sign -h sha256 -certs "${CERT}" -key "${KEY}" -n "Velora")
if(PASSWORD_FILE)
    list(APPEND command -readpass "${PASSWORD_FILE}")
endif()
if(TIMESTAMP_URL)
    list(APPEND command -ts "${TIMESTAMP_URL}")
endif()
# osslsigncode writes a new file; the program is replaced only once the signature is whole,
# so a failed signing never leaves a half-written program that looks built.
set(signed "${FILE}.signing")
file(REMOVE "${signed}")
execute_process(COMMAND ${command} -in "${FILE}" -out "${signed}" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    file(REMOVE "${signed}")
    message(FATAL_ERROR "osslsigncode could not sign ${FILE}:\n${out}")
endif()
file(RENAME "${signed}" "${FILE}")
