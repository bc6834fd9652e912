dravenloop_test(tst_znrconnectionserver
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_znrconnectionserver.cpp
            ${CMAKE_CURRENT_LIST_DIR}/LogRecorder.h ${CMAKE_CURRENT_LIST_DIR}/TcpTestSupport.h
    LIBS dravenloop_framework)
