dravenloop_test(tst_screengrabberimage
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_screengrabberimage.cpp
            ${CMAKE_CURRENT_LIST_DIR}/LogRecorder.h
    LIBS dravenloop_framework)
