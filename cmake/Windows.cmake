# Windows build (mingw-w64): setup.exe, the stand-ins of the product's programs, and, in
# the 64-bit build, the test programs that run under Wine.
enable_language(RC)
include(cmake/Payload.cmake)

add_compile_definitions(UNICODE _UNICODE _WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX)
add_compile_options(-Wall -Wextra -Wno-cast-function-type -O2)
# No run-time DLLs beyond Windows' own.
add_link_options(-static -static-libgcc -static-libstdc++)

set(VELORA_GENERATED "${CMAKE_BINARY_DIR}/generated")
set(VELORA_STANDIN_DIR "${CMAKE_BINARY_DIR}/standins")

# Stand-ins of the product's programs, put into the payload by name.
function(velora_standin target output)
    add_executable(${target} WIN32 tools/standins/simple_program.cpp)
    target_link_options(${target} PRIVATE -municode)
    target_compile_definitions(${target} PRIVATE "STANDIN_NAME=L\"${output}\"")
    set_target_properties(${target} PROPERTIES OUTPUT_NAME "${output}" SUFFIX "" RUNTIME_OUTPUT_DIRECTORY
                                                 "${VELORA_STANDIN_DIR}")
endfunction()
velora_standin(VersionCollect VersionCollect.exe)
velora_standin(VLQuick VLQuick.exe)
velora_standin(VLQuick64 VLQuick64.exe)
velora_standin(ResetNetWork ResetNetWork.exe)
velora_standin(Uninstall Uninstall.exe)
add_executable(velora WIN32 tools/standins/velora.cpp)
target_link_options(velora PRIVATE -municode)
set_target_properties(velora PROPERTIES OUTPUT_NAME velora.exe SUFFIX "" RUNTIME_OUTPUT_DIRECTORY "${VELORA_STANDIN_DIR}")
add_library(js SHARED tools/standins/js.cpp)
set_target_properties(js PROPERTIES PREFIX "" OUTPUT_NAME js.dll SUFFIX "" RUNTIME_OUTPUT_DIRECTORY "${VELORA_STANDIN_DIR}")

# The statistics reporter, carried as resource EXE 3001.
add_executable(StatsReporter WIN32 src/reporter/stats_reporter.cpp)
target_link_libraries(StatsReporter PRIVATE winhttp)
target_link_options(StatsReporter PRIVATE -municode)
target_compile_definitions(StatsReporter PRIVATE "VELORA_STATS_ENDPOINT=L\"${VELORA_STATS_ENDPOINT}\"")
set_target_properties(StatsReporter PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")

velora_payload(LIST "${VELORA_PAYLOAD_LIST}" DELETIONS "${VELORA_DELETIONS_LIST}" OUT "${VELORA_GENERATED}")

# Everything of the installer except its entry point and configuration record, shared with
# the test programs: every source of the subsystem folders.
file(GLOB velora_core_sources CONFIGURE_DEPENDS
    src/framework/*.cpp src/install/*.cpp src/integration/*.cpp src/pages/*.cpp src/skin/*.cpp)
add_library(velora_core STATIC ${velora_core_sources} src/startup/run_mode.cpp src/startup/interactive.cpp)
target_include_directories(velora_core PUBLIC "${CMAKE_SOURCE_DIR}/src" "${VELORA_GENERATED}")
target_link_libraries(velora_core PUBLIC shlwapi shell32 ole32 oleaut32 uuid comctl32 gdiplus msimg32 gdi32 user32
                                         netapi32 advapi32)

set(setup_rc "${VELORA_GENERATED}/setup_all.rc")
file(CONFIGURE OUTPUT "${setup_rc}" CONTENT
"#include \"${CMAKE_SOURCE_DIR}/resources/setup.rc\"
#include \"${VELORA_GENERATED}/payload.rc\"
3001 EXE \"$<TARGET_FILE:StatsReporter>\"
" @ONLY)
file(GENERATE OUTPUT "${VELORA_GENERATED}/setup_all_final.rc" INPUT "${setup_rc}")
file(GLOB skin_images CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/resources/skin/*")
set(resource_inputs ${skin_images} "${CMAKE_SOURCE_DIR}/resources/setup.manifest"
    "${CMAKE_SOURCE_DIR}/resources/velora.ico" "${CMAKE_SOURCE_DIR}/resources/setup.rc")
# Stand-ins are named with their extension, so their files are known without generator
# expressions (which the dependency list does not take).
foreach(dep IN LISTS VELORA_PAYLOAD_DEPENDS)
    if(TARGET ${dep})
        get_target_property(output ${dep} OUTPUT_NAME)
        list(APPEND resource_inputs "${VELORA_STANDIN_DIR}/${output}")
    else()
        list(APPEND resource_inputs "${dep}")
    endif()
endforeach()
list(APPEND resource_inputs "${CMAKE_BINARY_DIR}/bin/StatsReporter.exe")
set_source_files_properties("${VELORA_GENERATED}/setup_all_final.rc" PROPERTIES
    OBJECT_DEPENDS "${resource_inputs}" GENERATED TRUE)

# The installer: entry point, its configuration record and all resources. Build variants
# differ only in configuration values given as compile definitions.
function(velora_installer target)
    velora_with_payload(${target} src/startup/entry_point.cpp ${ARGN})
endfunction()

# A program carrying the configuration record and all resources of the installer, with its
# own entry point; extra arguments are compile definitions.
function(velora_with_payload target main)
    add_executable(${target} WIN32 ${main} src/startup/installer_config.cpp "${VELORA_GENERATED}/setup_all_final.rc")
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/resources")
    target_link_libraries(${target} PRIVATE velora_core)
    target_link_options(${target} PRIVATE -municode)
    target_compile_definitions(${target} PRIVATE ${ARGN})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
    foreach(dep IN LISTS VELORA_PAYLOAD_DEPENDS ITEMS StatsReporter payload_samples)
        if(TARGET ${dep})
            add_dependencies(${target} ${dep})
        endif()
    endforeach()
endfunction()

# The configuration record alone, for test programs that read it.
add_library(velora_config STATIC src/startup/installer_config.cpp)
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
# The extraction step alone, for the benchmark (tools/bench).
velora_with_payload(extract_bench tools/bench/extract_bench.cpp)

if(VELORA_TESTS)
    enable_testing()
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(pe_format pei-x86-64)
    else()
        set(pe_format pei-i386)
    endif()
    string(REGEX REPLACE "g\\+\\+(-posix)?$" "objdump" objdump "${CMAKE_CXX_COMPILER}")
    add_test(NAME setup_pe_check COMMAND "${CMAKE_COMMAND}" -DEXE=$<TARGET_FILE:setup> -DOBJDUMP=${objdump}
                                         -DFORMAT=${pe_format} -P "${CMAKE_SOURCE_DIR}/cmake/CheckPe.cmake")
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        include(cmake/WineTests.cmake)
    endif()
endif()

# What an installation left on the machine, for the README's main command.
add_executable(installed_report tools/installed_report.cpp)
target_link_libraries(installed_report PRIVATE ole32 uuid shell32 advapi32 user32)
set_target_properties(installed_report PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
