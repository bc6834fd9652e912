dravenloop_test(tst_loglevels SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_loglevels.cpp LIBS dravenloop_logging)
