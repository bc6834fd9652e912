dravenloop_test(tst_consolelogger SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_consolelogger.cpp LIBS dravenloop_logging)

# Writes console lines to its standard output for the test to capture.
add_executable(logging_console_child ${CMAKE_CURRENT_LIST_DIR}/logging_console_child.cpp)
target_link_libraries(logging_console_child PRIVATE dravenloop_logging)
dravenloop_warnings(logging_console_child)
add_dependencies(tst_consolelogger logging_console_child)
