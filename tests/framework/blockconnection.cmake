dravenloop_test(tst_blockconnection
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_blockconnection.cpp ${CMAKE_CURRENT_LIST_DIR}/LogRecorder.h
        ${CMAKE_CURRENT_LIST_DIR}/BlockListener.h ${CMAKE_CURRENT_LIST_DIR}/FakeConnectionDevice.h
    LIBS dravenloop_framework)
dravenloop_test(tst_blockloopback
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_blockloopback.cpp ${CMAKE_CURRENT_LIST_DIR}/LogRecorder.h
        ${CMAKE_CURRENT_LIST_DIR}/BlockListener.h ${CMAKE_CURRENT_LIST_DIR}/LoopbackPair.h
    LIBS dravenloop_framework)
