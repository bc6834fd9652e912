dravenloop_fuzzer(fuzz_mountinfo
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_mountinfo.cpp
    LIBS dravenloop_platform)
