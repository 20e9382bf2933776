# One fixed-seed pass of a fuzz target, as the test run makes it:
#   cmake -DFUZZER=<binary> -DWORK=<dir> -DINPUTS=<dir>|<dir> -DARGS=<arg>|<arg> -P FuzzPass.cmake
# libFuzzer adds what it finds to its first corpus folder, so that is a fresh one in the build
# tree: the committed seeds and regressions stay as they are, and every pass starts alike.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus")
string(REPLACE "|" ";" args "${ARGS}")
string(REPLACE "|" ";" inputs "${INPUTS}")
set(folders "${WORK}/corpus")
foreach(folder IN LISTS inputs)
    if(IS_DIRECTORY "${folder}")
        list(APPEND folders "${folder}")
    endif()
endforeach()
execute_process(COMMAND "${FUZZER}" ${args} "-artifact_prefix=${WORK}/" ${folders} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${FUZZER} failed (${result}); its finding is in ${WORK}")
endif()
