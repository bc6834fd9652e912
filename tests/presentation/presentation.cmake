dravenloop_test(tst_imagesequence SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_imagesequence.cpp
    LIBS dravenloop_presentation)
