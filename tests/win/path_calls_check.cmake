# Path-based file calls in src/: below the installation folder everything goes through the
# folder handles of src/install/file_ops.*, so a call that takes a path may only stand where
# the list below says why. A new one fails this check until it is added here with its reason.
#   cmake -DSOURCES_DIR=<src> -P path_calls_check.cmake
cmake_policy(SET CMP0057 NEW)
set(calls "DeleteFileW|DeleteFileA|RemoveDirectoryW|RemoveDirectoryA|MoveFileW|MoveFileA|MoveFileExW|MoveFileExA|CopyFileW|CopyFileA|CreateFileW|CreateFileA|CreateDirectoryW|CreateDirectoryA|SHFileOperationW|SHCreateDirectoryExW|SetFileAttributesW|LoadLibraryW|LoadLibraryExW|fopen|_wfopen|ofstream")
# file|call: why a path is fine there
set(allowed
    "common/install_log.cpp|CreateFileW"           # the log in the Windows folder
    "common/system_library.cpp|LoadLibraryExW"     # DLLs of the system folder, by full path
    "install/file_ops.cpp|CreateFileW"             # the drive's root; what a held handle's name leads to, read only
    "install/own_image_file.cpp|CreateFileW"       # the program's own file, read only, and read only once proven the file its image was mapped from
    "install/private_temp.cpp|CreateFileW"         # a new file in a private folder made and held by this process
    "install/private_temp.cpp|DeleteFileW"         # the same file, when it could not be written whole
    "install/private_temp.cpp|MoveFileExW"         # the private folder's deletion at the next restart
    "install/child_process.cpp|MoveFileExW"        # the reporter's copy's deletion at the next restart
    "install/uninstall_steps.cpp|CopyFileW"        # the uninstaller's copy, fail-if-exists into its private folder
    "install/uninstall_steps.cpp|MoveFileExW"      # files of the private folder deleted at the next restart
    "integration/previous_install.cpp|DeleteFileW" # desktop shortcuts in the shell's all-users folder
    "integration/shortcuts.cpp|CreateDirectoryW"   # the start-menu folder
    "integration/shortcuts.cpp|DeleteFileW"        # shortcuts in the shell's folders
    "integration/shortcuts.cpp|RemoveDirectoryW"   # the start-menu folder
    "integration/sales_channel.cpp|LoadLibraryW"   # the channel library, which the caller holds open after checking it
)
file(GLOB_RECURSE sources RELATIVE "${SOURCES_DIR}" "${SOURCES_DIR}/*.cpp" "${SOURCES_DIR}/*.h")
set(found "")
foreach(source IN LISTS sources)
    file(STRINGS "${SOURCES_DIR}/${source}" lines REGEX "(^|[^A-Za-z_])(${calls})[ ]*\\(")
    foreach(line IN LISTS lines)
        # Comments name calls too; only code counts.
        string(REGEX REPLACE "//.*$" "" code "${line}")
        string(REGEX MATCHALL "(^|[^A-Za-z_])(${calls})[ ]*\\(" matches "${code}")
        foreach(match IN LISTS matches)
            string(REGEX REPLACE "^[^A-Za-z_]?([A-Za-z_]+)[ ]*\\($" "\\1" call "${match}")
            set(pair "${source}|${call}")
            if(NOT pair IN_LIST allowed)
                list(APPEND found "${source}: ${call}: ${line}")
            endif()
        endforeach()
    endforeach()
endforeach()
if(found)
    list(JOIN found "\n" text)
    message(FATAL_ERROR "path-based file calls outside the allowed places:\n${text}")
endif()
message(STATUS "path-based file calls only where allowed")
