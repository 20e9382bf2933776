# Native build: the byte and text rules under AddressSanitizer and UndefinedBehaviorSanitizer.
set(sanitize -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
add_compile_options(-Wall -Wextra -g ${sanitize})
add_link_options(${sanitize})

add_library(velora_rules STATIC ${VELORA_RULE_SOURCES})
target_include_directories(velora_rules PUBLIC "${CMAKE_SOURCE_DIR}/src")

if(VELORA_TESTS)
    enable_testing()
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
    add_subdirectory(tests/native)
endif()
