dravenloop_test(tst_linuxwindowplatform SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_linuxwindowplatform.cpp
    LIBS dravenloop_platform)
