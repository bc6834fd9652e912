dravenloop_test(tst_blockreader
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_blockreader.cpp ${CMAKE_CURRENT_LIST_DIR}/LogRecorder.h
        ${CMAKE_CURRENT_LIST_DIR}/BlockTestSupport.h
    LIBS dravenloop_framework)
