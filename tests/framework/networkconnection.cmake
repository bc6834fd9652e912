dravenloop_test(tst_znrnetworkconnection
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_znrnetworkconnection.cpp
            ${CMAKE_CURRENT_LIST_DIR}/LogRecorder.h ${CMAKE_CURRENT_LIST_DIR}/TcpTestSupport.h
    LIBS dravenloop_framework)
