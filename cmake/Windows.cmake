# Windows build (mingw-w64): setup.exe, the stand-ins of the product's programs, and, in
# the 64-bit build, the test programs that run under Wine.
enable_language(RC)
include(cmake/Payload.cmake)
include(cmake/Release.cmake)

add_compile_definitions(UNICODE _UNICODE _WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX)
# Optimised for size: every byte of the program is downloaded with every installer, and
# nothing the program does between its waits is bound by its speed (the LZMA decoder is,
# and keeps -O2 below). Each function and datum in a section of its own, so that the linker
# drops what nothing calls.
add_compile_options(-Wall -Wextra -Wno-cast-function-type -Os -ffunction-sections -fdata-sections)
# The 32-bit build unwinds with DWARF tables, which GCC writes for every function by default
# (.eh_frame, over a third of the size of our code) for exceptions that nothing throws through
# our code: a throw that meets a function without them ends the program, as it would end it
# anyway. gdb takes its frames from the separate debug file. The 64-bit build keeps its tables:
# Windows itself unwinds through them.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    add_compile_options(-fno-asynchronous-unwind-tables)
endif()
# No run-time DLLs beyond Windows' own.
add_link_options(-static -static-libgcc -static-libstdc++ -Wl,--gc-sections)

# The installer's code and every program that leaves the build are compiled without
# exceptions: their own paths use none, and a library call that throws ends the program
# either way, since nothing catches. The handler that ends it is our own (see the file).
# Test programs keep exceptions; GoogleTest and a counting operator new use them.
set(velora_no_exceptions $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)
add_library(velora_runtime OBJECT src/common/runtime.cpp)
target_compile_options(velora_runtime PRIVATE ${velora_no_exceptions})

set(VELORA_GENERATED "${CMAKE_BINARY_DIR}/generated")
set(VELORA_STANDIN_DIR "${CMAKE_BINARY_DIR}/standins")

# Stand-ins of the product's programs, put into the payload by name.
function(velora_standin target output)
    add_executable(${target} WIN32 tools/standins/simple_program.cpp)
    target_link_libraries(${target} PRIVATE velora_runtime)
    target_compile_options(${target} PRIVATE ${velora_no_exceptions})
    target_link_options(${target} PRIVATE -municode)
    target_compile_definitions(${target} PRIVATE "STANDIN_NAME=L\"${output}\"")
    set_target_properties(${target} PROPERTIES OUTPUT_NAME "${output}" SUFFIX "" RUNTIME_OUTPUT_DIRECTORY
                                                 "${VELORA_STANDIN_DIR}")
    velora_shipped_program(${target} DESCRIPTION "替身程序 ${output}")
endfunction()
velora_standin(VersionCollect VersionCollect.exe)
velora_standin(VLQuick VLQuick.exe)
velora_standin(VLQuick64 VLQuick64.exe)
velora_standin(ResetNetWork ResetNetWork.exe)
velora_standin(Uninstall Uninstall.exe)
add_executable(velora WIN32 tools/standins/velora.cpp)
target_link_libraries(velora PRIVATE velora_runtime)
target_compile_options(velora PRIVATE ${velora_no_exceptions})
target_link_options(velora PRIVATE -municode)
set_target_properties(velora PROPERTIES OUTPUT_NAME velora.exe SUFFIX "" RUNTIME_OUTPUT_DIRECTORY "${VELORA_STANDIN_DIR}")
velora_shipped_program(velora DESCRIPTION "替身程序 velora.exe")
add_library(js SHARED tools/standins/js.cpp)
target_link_libraries(js PRIVATE velora_runtime)
target_compile_options(js PRIVATE ${velora_no_exceptions})
set_target_properties(js PROPERTIES PREFIX "" OUTPUT_NAME js.dll SUFFIX "" RUNTIME_OUTPUT_DIRECTORY "${VELORA_STANDIN_DIR}")
velora_shipped_program(js DESCRIPTION "替身程序 js.dll")

# The statistics reporter, carried as resource EXE 3001.
add_executable(StatsReporter WIN32 src/reporter/stats_reporter.cpp)
target_link_libraries(StatsReporter PRIVATE velora_runtime velora_common)
target_compile_options(StatsReporter PRIVATE ${velora_no_exceptions})
target_link_options(StatsReporter PRIVATE -municode)
target_compile_definitions(StatsReporter PRIVATE "VELORA_STATS_ENDPOINT=L\"${VELORA_STATS_ENDPOINT}\"")
set_target_properties(StatsReporter PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
velora_shipped_program(StatsReporter DESCRIPTION "${VELORA_PRODUCT_NAME} 安装统计" SIGN)
# The test builds of the installer carry a stand-in that records its argument instead.
add_executable(StatsReporterStandIn WIN32 tools/standins/stats_reporter.cpp)
target_link_libraries(StatsReporterStandIn PRIVATE velora_runtime)
target_compile_options(StatsReporterStandIn PRIVATE ${velora_no_exceptions})
target_link_options(StatsReporterStandIn PRIVATE -municode)
set_target_properties(StatsReporterStandIn PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
velora_shipped_program(StatsReporterStandIn DESCRIPTION "替身程序 StatsReporter.exe")

velora_payload(LIST "${VELORA_PAYLOAD_LIST}" DELETIONS "${VELORA_DELETIONS_LIST}" OUT "${VELORA_GENERATED}")

# One library per source folder, each linked only against the floors below it, so a call
# that points up fails to link (the layer check in CMakeLists.txt refuses the include
# itself). The configuration record is compiled into each program, since build variants
# differ only in its values.
function(velora_floor name)
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/${name}/*.cpp")
    list(FILTER sources EXCLUDE REGEX "/(installer_config|entry_point|uninstall_entry|runtime)\\.cpp$")
    add_library(velora_${name} STATIC ${sources})
    target_compile_options(velora_${name} PRIVATE ${velora_no_exceptions})
    target_include_directories(velora_${name} PUBLIC "${CMAKE_SOURCE_DIR}/src" "${VELORA_GENERATED}")
    target_link_libraries(velora_${name} PUBLIC ${ARGN})
endfunction()
velora_floor(common advapi32)
# zlib for the skin's picture decoder, linked in from Debian's libz-mingw-w64-dev: the static
# library, so that no zlib DLL is looked for beside the installer.
find_library(VELORA_ZLIB_STATIC NAMES libz.a REQUIRED)
velora_floor(framework velora_common "${VELORA_ZLIB_STATIC}" gdi32 user32)
velora_floor(skin velora_framework velora_common uuid)
velora_floor(integration velora_common shlwapi shell32 ole32 oleaut32 uuid advapi32 user32)
# The LZMA SDK's decoder, compiled from where Debian's lzma-dev puts it.
add_library(velora_lzma_dec STATIC "${VELORA_LZMA_SDK_DIR}/LzmaDec.c")
target_include_directories(velora_lzma_dec SYSTEM PUBLIC "${VELORA_LZMA_SDK_DIR}")
# At -O2: decoding is most of a packed install's time, and -Os makes it slower for a few
# hundred bytes.
target_compile_options(velora_lzma_dec PRIVATE -w -O2)
velora_floor(install velora_integration velora_common velora_lzma_dec shlwapi advapi32)
velora_floor(pages velora_skin velora_install velora_integration velora_framework velora_common shell32 ole32)
velora_floor(startup velora_pages velora_install velora_framework velora_common ole32)
# Everything of the installer but its entry point and configuration record, for the
# programs that carry one of their own (the installer variants and the test programs).
add_library(velora_core INTERFACE)
target_link_libraries(velora_core INTERFACE velora_startup)

# The product's uninstaller, from the installer's sources, configuration record and build
# data (the payload and leftover lists it removes), with the installer's manifest and the
# pictures of its message dialogs but no payload of its own. The payload list carries it as
# "Uninstall.exe".
set(uninstaller_rc "${VELORA_GENERATED}/uninstaller.rc")
file(GENERATE OUTPUT "${uninstaller_rc}" CONTENT
"#define VELORA_MESSAGE_DIALOGS_ONLY
#include \"${CMAKE_SOURCE_DIR}/resources/setup.rc\"
#include \"${VELORA_GENERATED}/version/Uninstaller.rc\"
")
add_executable(Uninstaller WIN32 src/startup/uninstall_entry.cpp src/common/installer_config.cpp "${uninstaller_rc}")
target_include_directories(Uninstaller PRIVATE "${CMAKE_SOURCE_DIR}/resources")
target_link_libraries(Uninstaller PRIVATE velora_runtime velora_startup comctl32)
target_compile_options(Uninstaller PRIVATE ${velora_no_exceptions})
target_link_options(Uninstaller PRIVATE -municode)
set_target_properties(Uninstaller PROPERTIES OUTPUT_NAME Uninstall.exe SUFFIX "" RUNTIME_OUTPUT_DIRECTORY
                                             "${CMAKE_BINARY_DIR}/uninstaller")
velora_shipped_program(Uninstaller DESCRIPTION "${VELORA_PRODUCT_NAME} 卸载程序" NO_SOURCE SIGN)
file(GLOB uninstaller_inputs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/resources/skin/*")
list(APPEND uninstaller_inputs "${CMAKE_SOURCE_DIR}/resources/setup.manifest" "${CMAKE_SOURCE_DIR}/resources/velora.ico"
     "${CMAKE_SOURCE_DIR}/resources/setup.rc" "${VELORA_GENERATED}/version/Uninstaller.rc")
set_source_files_properties("${uninstaller_rc}" PROPERTIES GENERATED TRUE OBJECT_DEPENDS "${uninstaller_inputs}")

# The shipped installer's resources, and the test builds' (stand-in reporter as EXE 3001).
# The version resource comes last: its code-page pragma holds to the end of the script.
# Each comes with the payload stored as is, packed with LZMA (`<kind>_lzma`) or packed into
# small blocks (`<kind>_lzma_small`, for the tests).
set(setup_version_rc "${VELORA_GENERATED}/version/setup.rc")
foreach(kind IN ITEMS shipped test)
    if(kind STREQUAL "shipped")
        set(reporter StatsReporter)
    else()
        set(reporter StatsReporterStandIn)
    endif()
    foreach(storage IN ITEMS "" _lzma _lzma_small)
        set(payload_rc "${VELORA_GENERATED}/payload${storage}.rc")
        file(CONFIGURE OUTPUT "${VELORA_GENERATED}/setup_${kind}${storage}.rc.in" CONTENT
"#include \"${CMAKE_SOURCE_DIR}/resources/setup.rc\"
#include \"${payload_rc}\"
3001 EXE \"$<TARGET_FILE:${reporter}>\"
#include \"${setup_version_rc}\"
" @ONLY)
        file(GENERATE OUTPUT "${VELORA_GENERATED}/setup_${kind}${storage}.rc"
             INPUT "${VELORA_GENERATED}/setup_${kind}${storage}.rc.in")
    endforeach()
endforeach()
file(GLOB skin_images CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/resources/skin/*")
set(resource_inputs ${skin_images} "${CMAKE_SOURCE_DIR}/resources/setup.manifest"
    "${CMAKE_SOURCE_DIR}/resources/velora.ico" "${CMAKE_SOURCE_DIR}/resources/setup.rc" "${setup_version_rc}")
# Programs of the payload are named with their extension, so their files are known without
# generator expressions (which the dependency list does not take).
foreach(dep IN LISTS VELORA_PAYLOAD_DEPENDS)
    if(TARGET ${dep})
        get_target_property(output ${dep} OUTPUT_NAME)
        get_target_property(output_dir ${dep} RUNTIME_OUTPUT_DIRECTORY)
        list(APPEND resource_inputs "${output_dir}/${output}")
    else()
        list(APPEND resource_inputs "${dep}")
    endif()
endforeach()
# Each storage packs only when a program carries it.
foreach(storage IN ITEMS "" _lzma _lzma_small)
    if(storage STREQUAL "")
        set(inputs ${resource_inputs} ${VELORA_PAYLOAD_INPUTS_stored})
    else()
        string(SUBSTRING "${storage}" 1 -1 name)
        set(inputs ${resource_inputs} ${VELORA_PAYLOAD_INPUTS_${name}})
    endif()
    set_source_files_properties("${VELORA_GENERATED}/setup_shipped${storage}.rc" PROPERTIES
        OBJECT_DEPENDS "${inputs};${CMAKE_BINARY_DIR}/bin/StatsReporter.exe" GENERATED TRUE)
    set_source_files_properties("${VELORA_GENERATED}/setup_test${storage}.rc" PROPERTIES
        OBJECT_DEPENDS "${inputs};${CMAKE_BINARY_DIR}/bin/StatsReporterStandIn.exe" GENERATED TRUE)
endforeach()

# How the shipped installer carries its payload: "lzma" (solid LZMA blocks, decoded in
# parallel; the default, six times smaller on real program files) or "stored" (each file a
# resource of its own, as is). The test builds are stored unless named otherwise, since the
# tests that damage or read single payload resources need that layout.
set(VELORA_PAYLOAD_COMPRESSION "lzma" CACHE STRING "Payload storage of setup.exe: lzma or stored")
set_property(CACHE VELORA_PAYLOAD_COMPRESSION PROPERTY STRINGS lzma stored)
if(VELORA_PAYLOAD_COMPRESSION STREQUAL "lzma")
    set(shipped_storage _lzma)
elseif(VELORA_PAYLOAD_COMPRESSION STREQUAL "stored")
    set(shipped_storage "")
else()
    message(FATAL_ERROR "VELORA_PAYLOAD_COMPRESSION must be stored or lzma, not ${VELORA_PAYLOAD_COMPRESSION}")
endif()

# The installer: entry point, its configuration record and all resources. Build variants
# differ only in configuration values given as compile definitions.
function(velora_installer target)
    velora_with_payload(${target} src/startup/entry_point.cpp shipped${shipped_storage} ${ARGN})
endfunction()
# A test build: the same, with the recording stand-in as its statistics reporter, its
# resources placed as the shipped installer's are.
function(velora_test_installer target)
    velora_with_payload(${target} src/startup/entry_point.cpp test ${ARGN})
    velora_align_resources(${target})
endfunction()

# A program carrying the configuration record and all resources of the installer, with its
# own entry point; `kind` is shipped or test, with "_lzma" for the packed payload; extra
# arguments are compile definitions.
function(velora_with_payload target main kind)
    add_executable(${target} WIN32 ${main} src/common/installer_config.cpp "${VELORA_GENERATED}/setup_${kind}.rc")
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/resources")
    target_link_libraries(${target} PRIVATE velora_runtime velora_core)
    target_compile_options(${target} PRIVATE ${velora_no_exceptions})
    target_link_options(${target} PRIVATE -municode)
    target_compile_definitions(${target} PRIVATE ${ARGN})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
    foreach(dep IN LISTS VELORA_PAYLOAD_DEPENDS ITEMS StatsReporter StatsReporterStandIn payload_samples)
        if(TARGET ${dep})
            add_dependencies(${target} ${dep})
        endif()
    endforeach()
endfunction()

# The configuration record alone, for test programs that read it (objects, so that it is
# linked before the libraries that refer to it).
add_library(velora_config OBJECT src/common/installer_config.cpp)
target_link_libraries(velora_config PUBLIC velora_core)

# The sample files are made by custom commands; a target makes setup wait for them.
set(sample_files "")
foreach(dep IN LISTS VELORA_PAYLOAD_DEPENDS)
    if(NOT TARGET ${dep})
        list(APPEND sample_files "${dep}")
    endif()
endforeach()
add_custom_target(payload_samples DEPENDS ${sample_files})

velora_installer(setup)
# Its version resource is part of the resource scripts above, shared by every variant.
set(setup_description "${VELORA_PRODUCT_NAME} 安装程序")
velora_shipped_program(setup DESCRIPTION "${setup_description}" NO_SOURCE ALIGN_RESOURCES SIGN)
# The extraction step alone, for the benchmark (tools/bench).
velora_with_payload(extract_bench tools/bench/extract_bench.cpp shipped)
# For the benchmark, built on request: the shipped installer with each storage, and the
# installation worker alone, timed inside the process without the entry point's polling.
foreach(storage IN ITEMS stored lzma)
    if(storage STREQUAL "stored")
        set(kind shipped)
    else()
        set(kind shipped_lzma)
    endif()
    velora_with_payload(setup_bench_${storage} src/startup/entry_point.cpp ${kind})
    velora_with_payload(worker_bench_${storage} tools/bench/worker_bench.cpp ${kind})
    set_target_properties(setup_bench_${storage} worker_bench_${storage} PROPERTIES EXCLUDE_FROM_ALL TRUE)
endforeach()
# The first page's time with a slow statistics server: a test build, whose reporter stand-in
# takes as long as VELORA_STANDIN_REPORTER_SLEEP_MS says, packed as shipped.
velora_with_payload(setup_bench_slow_report src/startup/entry_point.cpp test_lzma)
set_target_properties(setup_bench_slow_report PROPERTIES EXCLUDE_FROM_ALL TRUE)
# The benchmark's installers are laid out as shipped: stripped, resources on a page boundary.
foreach(target IN ITEMS setup_bench_stored setup_bench_lzma setup_bench_slow_report)
    velora_split_debug(${target})
    velora_align_resources(${target})
endforeach()

if(VELORA_TESTS)
    enable_testing()
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(pe_format pei-x86-64)
    else()
        set(pe_format pei-i386)
    endif()
    string(REGEX REPLACE "g\\+\\+(-posix)?$" "objdump" objdump "${CMAKE_CXX_COMPILER}")
    string(REGEX REPLACE "g\\+\\+(-posix)?$" "nm" nm "${CMAKE_CXX_COMPILER}")
    add_test(NAME setup_pe_check COMMAND "${CMAKE_COMMAND}" -DEXE=$<TARGET_FILE:setup> -DOBJDUMP=${objdump}
                                         "-DSYMBOLS=$<TARGET_FILE:setup>.debug" -DNM=${nm}
                                         -DFORMAT=${pe_format} -DORIGINAL_NAME=$<TARGET_FILE_NAME:setup>
                                         -DNO_COMMON_CONTROLS=ON
                                         "-DCOMPANY=${VELORA_COMPANY}" "-DDESCRIPTION=${setup_description}"
                                         "-DPRODUCT_NAME=${VELORA_PRODUCT_NAME}" "-DFILE_VERSION=${VELORA_FILE_VERSION}"
                                         "-DPRODUCT_VERSION=${VELORA_PRODUCT_VERSION}"
                                         -P "${CMAKE_SOURCE_DIR}/cmake/CheckPe.cmake")
    add_test(NAME uninstaller_pe_check
             COMMAND "${CMAKE_COMMAND}" -DEXE=$<TARGET_FILE:Uninstaller> -DOBJDUMP=${objdump}
                     "-DSYMBOLS=$<TARGET_FILE:Uninstaller>.debug" -DNM=${nm} -DFORMAT=${pe_format}
                     -DORIGINAL_NAME=$<TARGET_FILE_NAME:Uninstaller> "-DCOMPANY=${VELORA_COMPANY}"
                     "-DDESCRIPTION=${VELORA_PRODUCT_NAME} 卸载程序" "-DPRODUCT_NAME=${VELORA_PRODUCT_NAME}"
                     "-DFILE_VERSION=${VELORA_FILE_VERSION}" "-DPRODUCT_VERSION=${VELORA_PRODUCT_VERSION}"
                     -P "${CMAKE_SOURCE_DIR}/cmake/CheckPe.cmake")
    # The statistics reporter runs elevated from the temporary folder, started by the installer.
    add_test(NAME reporter_pe_check
             COMMAND "${CMAKE_COMMAND}" -DEXE=$<TARGET_FILE:StatsReporter> -DOBJDUMP=${objdump}
                     "-DSYMBOLS=$<TARGET_FILE:StatsReporter>.debug" -DNM=${nm} -DFORMAT=${pe_format}
                     -DORIGINAL_NAME=$<TARGET_FILE_NAME:StatsReporter> "-DCOMPANY=${VELORA_COMPANY}"
                     "-DDESCRIPTION=${VELORA_PRODUCT_NAME} 安装统计" "-DPRODUCT_NAME=${VELORA_PRODUCT_NAME}"
                     "-DFILE_VERSION=${VELORA_FILE_VERSION}" "-DPRODUCT_VERSION=${VELORA_PRODUCT_VERSION}"
                     -DREQUIRE_ADMIN=OFF -P "${CMAKE_SOURCE_DIR}/cmake/CheckPe.cmake")
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        include(cmake/WineTests.cmake)
    else()
        include(cmake/Wine32Tests.cmake)
    endif()
    add_subdirectory(tests/release)
endif()

# What an installation left on the machine, for the README's main command.
add_executable(installed_report tools/installed_report.cpp)
target_link_libraries(installed_report PRIVATE ole32 uuid shell32 advapi32 user32)
set_target_properties(installed_report PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
# The benchmark's time to the first page, against the smallest program that shows a window.
add_executable(minimal_window WIN32 tools/bench/minimal_window.cpp)
add_executable(first_page_probe tools/bench/first_page_probe.cpp)
target_include_directories(first_page_probe PRIVATE "${CMAKE_SOURCE_DIR}/src")
