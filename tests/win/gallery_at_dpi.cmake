# Runs the gallery once per DPI in DPIS with the prefix's LogPixels set to it, each into
# OUT-<dpi>, and takes the value away again afterwards, whatever the gallery's result, so
# that the tests after it find the prefix at 96 DPI.
#   cmake -DWINE_RUN=<wine-run.sh> -DWINE_DIR=<dir> -DGALLERY=<gallery.exe> -DOUT=<folder>
#         -DDPIS=120;144;192 -P gallery_at_dpi.cmake
set(failed "")
foreach(dpi IN LISTS DPIS)
    execute_process(COMMAND "${WINE_RUN}" "${WINE_DIR}" reg add "HKCU\\Control Panel\\Desktop" /v LogPixels
                            /t REG_DWORD /d ${dpi} /f RESULT_VARIABLE set_rc OUTPUT_QUIET)
    if(NOT set_rc EQUAL 0)
        list(APPEND failed "${dpi} (LogPixels not set)")
        continue()
    endif()
    execute_process(COMMAND "${WINE_RUN}" "${WINE_DIR}" "${GALLERY}" "${OUT}-${dpi}" RESULT_VARIABLE rc)
    execute_process(COMMAND "${WINE_RUN}" "${WINE_DIR}" reg delete "HKCU\\Control Panel\\Desktop" /v LogPixels /f
                    OUTPUT_QUIET ERROR_QUIET)
    if(NOT rc EQUAL 0)
        list(APPEND failed "${dpi}")
    endif()
endforeach()
if(failed)
    message(FATAL_ERROR "the gallery failed at DPI ${failed}")
endif()
