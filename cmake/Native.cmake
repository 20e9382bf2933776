# Native build: the byte and text rules under AddressSanitizer and UndefinedBehaviorSanitizer.
set(sanitize -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
add_compile_options(-Wall -Wextra -g ${sanitize})
add_link_options(${sanitize})

add_library(velora_rules STATIC ${VELORA_RULE_SOURCES})
target_include_directories(velora_rules PUBLIC "${CMAKE_SOURCE_DIR}/src")
# The skin's picture decoder inflates with zlib, as the Windows builds do.
find_package(ZLIB REQUIRED)
target_link_libraries(velora_rules PUBLIC ZLIB::ZLIB)

if(VELORA_TESTS)
    enable_testing()
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
    add_subdirectory(tests/native)
endif()
