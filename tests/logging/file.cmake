dravenloop_test(tst_loggerfile SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_loggerfile.cpp LIBS dravenloop_logging)

# Logs from a worker thread into a log file while main calls exit(0).
add_executable(logging_exit_child ${CMAKE_CURRENT_LIST_DIR}/logging_exit_child.cpp)
target_link_libraries(logging_exit_child PRIVATE dravenloop_logging)
dravenloop_warnings(logging_exit_child)
add_dependencies(tst_loggerfile logging_exit_child)
