dravenloop_fuzzer(fuzz_handshake
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_handshake.cpp
    LIBS dravenloop_framework Qt5::Network)
