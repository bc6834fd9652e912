# Runs private dbus-daemons with python3-dbusmock (Debian's /usr/bin/python3) on them.
dravenloop_test(tst_linuxsessionplatform
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_linuxsessionplatform.cpp
    LIBS dravenloop_platform Qt5::DBus)
