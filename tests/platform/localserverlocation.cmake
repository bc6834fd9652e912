dravenloop_test(tst_localserverlocation
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_localserverlocation.cpp
    LIBS dravenloop_platform)
