# Turns the payload build data (an ordered list of entries and the list of leftovers)
# into the configuration tables and the resource script of the installer.
#
#   velora_payload(LIST <files.txt> DELETIONS <deletions.txt> OUT <dir>)
#
# Writes into <dir>: payload_counts.h, payload_entries.inc, pre_install_deletions.inc,
# payload.rc (resources IVL 5000 + i) and payload_sources.txt (index, path, source as a
# Windows path or "none", for the tests). Sets in the caller:
#   VELORA_PAYLOAD_RC       the resource script
#   VELORA_PAYLOAD_DEPENDS  the files and targets the resources are made from

function(_velora_c_string out text)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

function(_velora_check_entry entry what)
    string(LENGTH "${entry}" length)
    if(length GREATER 259)
        message(FATAL_ERROR "${what}: entry longer than 259 bytes: ${entry}")
    endif()
    if(NOT entry MATCHES "^[ -~]+$")
        message(FATAL_ERROR "${what}: entries must be printable ASCII: ${entry}")
    endif()
endfunction()

# Host path to the path Wine shows a Windows program (drive Z: is the root).
function(velora_wine_path out path)
    string(REPLACE "/" "\\" win "${path}")
    set(${out} "Z:${win}" PARENT_SCOPE)
endfunction()

function(velora_payload)
    cmake_parse_arguments(P "" "LIST;DELETIONS;OUT" "" ${ARGN})
    get_filename_component(list_dir "${P_LIST}" DIRECTORY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${P_LIST}" "${P_DELETIONS}")
    file(MAKE_DIRECTORY "${P_OUT}/sample")

    set(gen "${CMAKE_BINARY_DIR}/host/payloadgen")
    add_custom_command(OUTPUT "${gen}"
        COMMAND c++ -O2 -o "${gen}" "${CMAKE_SOURCE_DIR}/tools/payloadgen.cpp"
        DEPENDS "${CMAKE_SOURCE_DIR}/tools/payloadgen.cpp"
        COMMENT "Building the sample payload generator (host)")

    file(STRINGS "${P_LIST}" lines ENCODING UTF-8)
    set(index 0)
    set(longest 0)
    set(entries "")
    set(rc "// Generated from ${P_LIST}\n")
    set(sources "")
    set(depends "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^#" OR line STREQUAL "")
            continue()
        endif()
        if(NOT line MATCHES "^([^\t]+)\t+([^\t]+)$")
            message(FATAL_ERROR "${P_LIST}: expected <path><TAB><source>: ${line}")
        endif()
        set(path "${CMAKE_MATCH_1}")
        set(source "${CMAKE_MATCH_2}")
        _velora_check_entry("${path}" "${P_LIST}")
        if(path MATCHES "^[/\\\\]" OR path MATCHES "/$")
            message(FATAL_ERROR "${P_LIST}: a payload path is relative and names a file: ${path}")
        endif()
        _velora_c_string(c_path "${path}")
        string(APPEND entries "${c_path},\n")
        string(LENGTH "${path}" path_length)
        if(path_length GREATER longest)
            set(longest ${path_length})
        endif()
        math(EXPR id "5000 + ${index}")

        set(file "")
        set(file_expr "")
        if(source STREQUAL "none")
            set(file "")
        elseif(source MATCHES "^standin:(.+)$")
            set(target "${CMAKE_MATCH_1}")
            set(file_expr "$<TARGET_FILE:${target}>")
            list(APPEND depends "${target}")
        elseif(source MATCHES "^gen:(text|bin):([0-9]+)$")
            set(file "${P_OUT}/sample/${path}")
            get_filename_component(file_dir "${file}" DIRECTORY)
            add_custom_command(OUTPUT "${file}"
                COMMAND ${CMAKE_COMMAND} -E make_directory "${file_dir}"
                COMMAND "${gen}" ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} "${path}" "${file}"
                DEPENDS "${gen}" "${P_LIST}")
            list(APPEND depends "${file}")
        else()
            set(file "${list_dir}/${source}")
            if(NOT EXISTS "${file}")
                message(FATAL_ERROR "${P_LIST}: source of ${path} not found: ${file}")
            endif()
            list(APPEND depends "${file}")
        endif()

        if(file_expr STREQUAL "" AND NOT file STREQUAL "")
            set(file_expr "${file}")
        endif()
        if(file_expr STREQUAL "")
            string(APPEND sources "${index}\t${path}\tnone\n")
        else()
            string(APPEND rc "${id} IVL \"${file_expr}\"\n")
            string(APPEND sources "${index}\t${path}\tZ:${file_expr}\n")
        endif()
        math(EXPR index "${index} + 1")
    endforeach()
    if(index EQUAL 0)
        message(FATAL_ERROR "${P_LIST}: the payload is empty")
    endif()

    file(STRINGS "${P_DELETIONS}" dlines ENCODING UTF-8)
    set(deletions "")
    set(dcount 0)
    foreach(line IN LISTS dlines)
        if(line MATCHES "^#" OR line STREQUAL "")
            continue()
        endif()
        _velora_check_entry("${line}" "${P_DELETIONS}")
        _velora_c_string(c_line "${line}")
        string(APPEND deletions "${c_line},\n")
        math(EXPR dcount "${dcount} + 1")
    endforeach()
    if(dcount EQUAL 0)
        set(deletions "\"\",\n")
    endif()
    set(dslots ${dcount})
    if(dslots EQUAL 0)
        set(dslots 1)
    endif()

    file(CONFIGURE OUTPUT "${P_OUT}/payload_counts.h" CONTENT
"// Generated from the payload build data.
#pragma once
namespace velora {
constexpr int kPayloadCount = ${index};
// Bytes of the longest payload path: every folder must leave room for it.
constexpr int kLongestPayloadPath = ${longest};
constexpr int kPreInstallDeletionCount = ${dcount};
constexpr int kPreInstallDeletionSlots = ${dslots};
}  // namespace velora
" @ONLY)
    file(CONFIGURE OUTPUT "${P_OUT}/payload_entries.inc" CONTENT "${entries}" @ONLY)
    file(CONFIGURE OUTPUT "${P_OUT}/pre_install_deletions.inc" CONTENT "${deletions}" @ONLY)
    file(GENERATE OUTPUT "${P_OUT}/payload.rc" CONTENT "${rc}")
    # Wine sees the host root as drive Z:, with "/" accepted as separator.
    file(GENERATE OUTPUT "${P_OUT}/payload_sources.txt" CONTENT "${sources}")

    set(VELORA_PAYLOAD_RC "${P_OUT}/payload.rc" PARENT_SCOPE)
    set(VELORA_PAYLOAD_DEPENDS "${depends}" PARENT_SCOPE)
endfunction()
