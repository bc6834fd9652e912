dravenloop_test(tst_connectionchecker
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_connectionchecker.cpp ${CMAKE_CURRENT_LIST_DIR}/LogRecorder.h
        ${CMAKE_CURRENT_LIST_DIR}/FakeConnectionDevice.h ${CMAKE_CURRENT_LIST_DIR}/LoopbackPair.h
        ${CMAKE_CURRENT_LIST_DIR}/TcpTestSupport.h
    LIBS dravenloop_framework)
