dravenloop_test(tst_udpsignals SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_udpsignals.cpp
    LIBS dravenloop_framework)
