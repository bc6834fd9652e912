dravenloop_test(tst_loggerfile SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_loggerfile.cpp LIBS dravenloop_logging)
