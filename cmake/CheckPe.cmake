# Checks a built setup.exe (or another shipped program): machine, GUI subsystem, only DLLs
# imported that Windows always takes from the system folder, the administrator request in
# its manifest (unless -DREQUIRE_ADMIN=OFF), no debug information, and its own version resource
# (the zh-CN Unicode block with the release's texts and numbers).
#   cmake -DEXE=<file> -DOBJDUMP=<objdump> -DFORMAT=<pei-i386|pei-x86-64> [-DNO_COMMON_CONTROLS=ON]
#         -DORIGINAL_NAME=<setup.exe> -DCOMPANY=<text> -DDESCRIPTION=<text> -DPRODUCT_NAME=<text>
#         -DFILE_VERSION=<a.b.c> -DPRODUCT_VERSION=<a.b> [-DSYMBOLS=<debug file> -DNM=<nm>]
#         -P CheckPe.cmake
# With SYMBOLS, also that the program was linked without the C++ run time's exception machinery.
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND "${OBJDUMP}" -p "${EXE}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${EXE}")
endif()
if(NOT dump MATCHES "file format ${FORMAT}")
    message(FATAL_ERROR "${EXE} is not ${FORMAT}")
endif()
# The shipped programs take the run time's pieces that would throw from src/common/runtime.cpp,
# which end the program instead. A change that brings the library's own back (a static local
# with a constructor brings its thread-safe guard, a printf its formatter) shows here by name:
# with it come the unwinder, its tables and POSIX threads.
if(DEFINED SYMBOLS)
    execute_process(COMMAND "${NM}" "${SYMBOLS}" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "nm failed on ${SYMBOLS}")
    endif()
    string(REGEX MATCHALL
           "[ \t]T _*(cxa_throw|cxa_guard_acquire|cxa_demangle|gxx_personality_[a-z0-9]+|Unwind_Resume|pthread_mutex_lock|mingw_pformat|mingw_wpformat)\n"
           machinery "${symbols}")
    if(machinery)
        string(REGEX REPLACE "[ \t]T _*([^\n]+)\n" " \\1" machinery "${machinery}")
        message(FATAL_ERROR "${EXE} carries the run time's exception machinery or printf:${machinery}")
    endif()
endif()
if(NOT dump MATCHES "Subsystem[ \t]+00000002")
    message(FATAL_ERROR "${EXE} is not a GUI program")
endif()
# The import table is resolved before the program's first line, with the program's own
# folder searched first for any DLL that is not one of the system's KnownDLLs. So it names
# only KnownDLLs of Windows 7, the oldest system the manifest supports (their own
# dependencies come from the system folder too); COMCTL32 only with the manifest's
# dependency on the version 6 common controls, which the loader takes from WinSxS. Anything
# else (GDI+, NETAPI32, MSIMG32, WinHTTP, VERSION) is loaded at run time by full path.
set(allowed KERNEL32 USER32 GDI32 ADVAPI32 SHELL32 SHLWAPI OLE32 OLEAUT32 MSVCRT)
file(STRINGS "${EXE}" common_controls REGEX "Microsoft\\.Windows\\.Common-Controls" LIMIT_COUNT 1)
# The installer (-DNO_COMMON_CONTROLS=ON) imports no common controls even with the manifest:
# they and their theming would be loaded before its first page, which shows none. Its later
# controls get version 6 through the manifest when they are created.
if(common_controls AND NOT NO_COMMON_CONTROLS)
    list(APPEND allowed COMCTL32)
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(line IN LISTS imports)
    string(REGEX REPLACE "DLL Name: ([^.]+)\\.[dD][lL][lL].*" "\\1" name "${line}")
    string(TOUPPER "${name}" name)
    if(NO_COMMON_CONTROLS AND name STREQUAL "COMCTL32")
        message(FATAL_ERROR "${EXE} imports the common controls (COMCTL32), which would be loaded before its first page")
    endif()
    # API sets are resolved through the system's schema, never looked for as files.
    if(NOT name IN_LIST allowed AND NOT name MATCHES "^API-MS-WIN-")
        message(FATAL_ERROR "${EXE} imports a DLL that Windows does not always take from the system folder: ${line}")
    endif()
endforeach()
if(NOT DEFINED REQUIRE_ADMIN)
    set(REQUIRE_ADMIN ON)
endif()
file(STRINGS "${EXE}" admin REGEX "requireAdministrator" LIMIT_COUNT 1)
if(REQUIRE_ADMIN AND NOT admin)
    message(FATAL_ERROR "${EXE} has no manifest asking for administrator rights")
endif()

# Per-monitor display scaling: without it Windows stretches the pages as a bitmap.
if(REQUIRE_ADMIN)
    file(STRINGS "${EXE}" per_monitor REGEX "PerMonitorV2" LIMIT_COUNT 1)
    file(STRINGS "${EXE}" per_monitor_81 REGEX "true/pm" LIMIT_COUNT 1)
    if(NOT per_monitor OR NOT per_monitor_81)
        message(FATAL_ERROR "${EXE} has no manifest declaring per-monitor DPI awareness")
    endif()
endif()

# Debug information belongs in the separate debug file, not in what is shipped.
execute_process(COMMAND "${OBJDUMP}" -h "${EXE}" OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump -h failed on ${EXE}")
endif()
string(REGEX MATCHALL "[ \t]\\.(debug_[a-z_]+|stab[a-z]*)[ \t]" debug_sections "${sections}")
if(debug_sections)
    message(FATAL_ERROR "${EXE} carries debug sections:${debug_sections}")
endif()

# --- Version resource ---------------------------------------------------------------------
foreach(var IN ITEMS ORIGINAL_NAME COMPANY DESCRIPTION PRODUCT_NAME FILE_VERSION PRODUCT_VERSION)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "CheckPe.cmake needs -D${var}=...")
    endif()
endforeach()

set(hex_digits "0123456789abcdef")
# Four hex digits of a 16-bit number as it lies in the file (low byte first).
function(le16_hex out value)
    set(result "")
    foreach(shift IN ITEMS 4 0 12 8)
        math(EXPR nibble "(${value} >> ${shift}) & 15")
        string(SUBSTRING "${hex_digits}" ${nibble} 1 digit)
        string(APPEND result "${digit}")
    endforeach()
    set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The UTF-16LE bytes (hex) of UTF-8 text; decoded here, independently of the resource
# compiler, so that a text read with the wrong code page does not match.
function(utf16le_hex out text)
    string(HEX "${text}" bytes)
    string(LENGTH "${bytes}" length)
    set(result "")
    set(i 0)
    while(i LESS length)
        string(SUBSTRING "${bytes}" ${i} 2 byte)
        math(EXPR lead "0x${byte}")
        if(lead LESS 128)
            set(code ${lead})
            set(more 0)
        elseif(lead GREATER_EQUAL 240)
            message(FATAL_ERROR "\"${text}\": only texts of the Basic Multilingual Plane are checked")
        elseif(lead GREATER_EQUAL 224)
            math(EXPR code "${lead} & 15")
            set(more 2)
        else()
            math(EXPR code "${lead} & 31")
            set(more 1)
        endif()
        math(EXPR i "${i} + 2")
        while(more GREATER 0)
            string(SUBSTRING "${bytes}" ${i} 2 byte)
            math(EXPR code "(${code} << 6) | (0x${byte} & 63)")
            math(EXPR i "${i} + 2")
            math(EXPR more "${more} - 1")
        endwhile()
        le16_hex(unit ${code})
        string(APPEND result "${unit}")
    endwhile()
    set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The value (hex, without its terminating zero) that follows `key` in a version block: the
# key's characters and zero, the padding to the next 32-bit boundary, then the value.
function(version_value out block key)
    utf16le_hex(key_hex "${key}")
    string(FIND "${block}" "${key_hex}0000" at)
    set(${out} "<missing>" PARENT_SCOPE)
    if(at EQUAL -1)
        return()
    endif()
    string(LENGTH "${key_hex}0000" key_length)
    math(EXPR at "${at} + ${key_length}")
    math(EXPR misalign "${at} % 8")
    if(NOT misalign EQUAL 0)
        math(EXPR at "${at} + 8 - ${misalign}")
    endif()
    string(SUBSTRING "${block}" ${at} -1 rest)
    # Unit by unit: a pattern search could take the zero bytes of two neighbouring characters.
    set(value "")
    string(LENGTH "${rest}" rest_length)
    set(i 0)
    while(i LESS rest_length)
        string(SUBSTRING "${rest}" ${i} 4 unit)
        if(unit STREQUAL "0000")
            break()
        endif()
        string(APPEND value "${unit}")
        math(EXPR i "${i} + 4")
    endwhile()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

file(READ "${EXE}" image HEX)
utf16le_hex(root_key "VS_VERSION_INFO")
utf16le_hex(own_name "${ORIGINAL_NAME}")
# Every program the installer carries has a version resource of its own; the installer's
# is the block that names the installer as its original file.
set(own_block "")
set(blocks 0)
set(rest "${image}")
set(base 0)
while(TRUE)
    string(FIND "${rest}" "${root_key}0000" at)
    if(at EQUAL -1)
        break()
    endif()
    math(EXPR absolute "${base} + ${at}")
    math(EXPR misalign "${absolute} % 4")
    # wLength, wValueLength and wType come before the key; a key at an odd byte is no key.
    if(misalign EQUAL 0 AND at GREATER_EQUAL 12)
        math(EXPR header "${at} - 12")
        string(SUBSTRING "${rest}" ${header} 4 length_hex)
        string(SUBSTRING "${length_hex}" 0 2 low)
        string(SUBSTRING "${length_hex}" 2 2 high)
        math(EXPR block_length "(0x${high} * 256 + 0x${low}) * 2")
        string(SUBSTRING "${rest}" ${header} ${block_length} block)
        math(EXPR blocks "${blocks} + 1")
        version_value(original "${block}" "OriginalFilename")
        if(original STREQUAL own_name)
            if(NOT own_block STREQUAL "")
                message(FATAL_ERROR "${EXE} has two version resources naming ${ORIGINAL_NAME}")
            endif()
            set(own_block "${block}")
        endif()
    endif()
    math(EXPR next "${at} + 4")
    math(EXPR base "${base} + ${next}")
    string(SUBSTRING "${rest}" ${next} -1 rest)
endwhile()
if(own_block STREQUAL "")
    message(FATAL_ERROR "${EXE} has no version resource naming ${ORIGINAL_NAME} (${blocks} others)")
endif()

# The numbers: VS_FIXEDFILEINFO follows the root key, starting with its signature.
string(REPLACE "." ";" parts "${FILE_VERSION}")
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 build)
le16_hex(major_hex ${major})
le16_hex(minor_hex ${minor})
le16_hex(build_hex ${build})
set(numbers "${minor_hex}${major_hex}0000${build_hex}")
string(FIND "${own_block}" "bd04effe00000100${numbers}${numbers}" fixed)
if(fixed EQUAL -1)
    message(FATAL_ERROR "${EXE}: the version resource's file and product numbers are not ${FILE_VERSION}.0")
endif()

# Explorer reads the block named by the translation: zh-CN (0x0804), Unicode (1200).
utf16le_hex(language_block "080404b0")
if(NOT own_block MATCHES "${language_block}")
    message(FATAL_ERROR "${EXE}: the version resource has no 080404b0 block")
endif()
version_value(translation "${own_block}" "Translation")
if(NOT translation STREQUAL "0408b004")
    message(FATAL_ERROR "${EXE}: the version resource's translation is ${translation}, not 0x0804, 1200")
endif()

foreach(pair IN ITEMS "CompanyName=COMPANY" "FileDescription=DESCRIPTION" "ProductName=PRODUCT_NAME"
                      "FileVersion=FILE_VERSION" "ProductVersion=PRODUCT_VERSION")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 key)
    list(GET pair 1 var)
    version_value(found "${own_block}" "${key}")
    utf16le_hex(expected "${${var}}")
    if(NOT found STREQUAL expected)
        message(FATAL_ERROR "${EXE}: version resource ${key} is ${found}, expected \"${${var}}\" (${expected})")
    endif()
endforeach()

message(STATUS "${EXE}: ${FORMAT}, GUI, no debug sections, version ${FILE_VERSION} of ${COMPANY}, imports ${imports}")
