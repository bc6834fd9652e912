dravenloop_test(tst_znrmessagestream
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_znrmessagestream.cpp ${CMAKE_CURRENT_LIST_DIR}/BufferDevice.h
            ${CMAKE_CURRENT_LIST_DIR}/LogRecorder.h
    LIBS dravenloop_framework)
dravenloop_test(tst_znrlocalsocketdevice
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_znrlocalsocketdevice.cpp ${CMAKE_CURRENT_LIST_DIR}/LogRecorder.h
    LIBS dravenloop_framework Qt5::Network)
