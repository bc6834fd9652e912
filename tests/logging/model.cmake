dravenloop_test(tst_loggermodel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_loggermodel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordingObserver.h LIBS dravenloop_logging)
