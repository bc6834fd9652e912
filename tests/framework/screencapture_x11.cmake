# Real pixels under a private Xvfb server that the test starts itself.
dravenloop_test(tst_screencapture_x11
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_screencapture_x11.cpp
            ${CMAKE_CURRENT_LIST_DIR}/XvfbServer.cpp ${CMAKE_CURRENT_LIST_DIR}/XvfbServer.h
    LIBS dravenloop_framework Qt5::Gui)
