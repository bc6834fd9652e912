dravenloop_test(tst_znrdesktop
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_znrdesktop.cpp ${CMAKE_CURRENT_LIST_DIR}/FakeDesktopPlatform.h
    LIBS dravenloop_framework)
