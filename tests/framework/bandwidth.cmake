# Built from the tracker's own sources, so that a ThreadSanitizer build (scripts/test, build-tsan/)
# needs nothing of the framework but these.
dravenloop_test(tst_bandwidthtracker
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_bandwidthtracker.cpp ${CMAKE_CURRENT_LIST_DIR}/LogRecorder.h
        ${CMAKE_SOURCE_DIR}/framework/ZNRConnectionBandwidthTracker.cpp
        ${CMAKE_SOURCE_DIR}/framework/ZNRRecursiveMutex.cpp
    LIBS dravenloop_logging)
target_include_directories(tst_bandwidthtracker PRIVATE ${CMAKE_SOURCE_DIR}/framework)
