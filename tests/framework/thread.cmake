dravenloop_test(tst_znrthread
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_znrthread.cpp ${CMAKE_CURRENT_LIST_DIR}/LogRecorder.h
    LIBS dravenloop_framework)
