# Shared build helpers for the Dravenloop targets.

# Warnings on and fatal for our own code.
function(dravenloop_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# A static library made of every .cpp/.h in the calling folder.
#   dravenloop_library(<name> LIBS <link libraries...>)
function(dravenloop_library name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    if(NOT sources MATCHES "\\.cpp")
        # Nothing to compile yet: headers only.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_LIBS})
        return()
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    dravenloop_warnings(${name})
endfunction()

# One QtTest executable registered with ctest; it finds the headers of tests/support.
#   dravenloop_test(<name> SOURCES <files...> LIBS <libs...> [LABELS <labels...>])
function(dravenloop_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE Qt5::Test dravenloop_test_support ${ARG_LIBS})
    dravenloop_warnings(${name})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DRAVENLOOP_TEST_BIN=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
        LABELS "${ARG_LABELS}")
endfunction()

# A libFuzzer target; only built with DRAVENLOOP_FUZZ (clang).
#   dravenloop_fuzzer(<name> SOURCES <files...> LIBS <libs...>)
function(dravenloop_fuzzer name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT DRAVENLOOP_FUZZ)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(fuzzers ${name})
endfunction()
