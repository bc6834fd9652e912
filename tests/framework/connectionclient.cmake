dravenloop_test(tst_znrconnectionclient
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_znrconnectionclient.cpp
    LIBS dravenloop_framework)
