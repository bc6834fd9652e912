dravenloop_test(tst_linuxdesktopplatform
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_linuxdesktopplatform.cpp
    LIBS dravenloop_framework dravenloop_platform Qt5::DBus)
