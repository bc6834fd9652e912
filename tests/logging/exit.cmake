dravenloop_test(tst_loggingexit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_loggingexit.cpp LIBS dravenloop_logging)

# A program that logs through the default model and ends in the way its first argument names.
add_executable(logging_exit_child ${CMAKE_CURRENT_LIST_DIR}/logging_exit_child.cpp)
target_link_libraries(logging_exit_child PRIVATE dravenloop_logging)
dravenloop_warnings(logging_exit_child)
add_dependencies(tst_loggingexit logging_exit_child)
