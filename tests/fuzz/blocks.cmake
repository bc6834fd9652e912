dravenloop_fuzzer(fuzz_blocks SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_blocks.cpp
    LIBS dravenloop_framework)
