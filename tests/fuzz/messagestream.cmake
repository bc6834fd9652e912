dravenloop_fuzzer(fuzz_messagestream
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_messagestream.cpp
            ${CMAKE_SOURCE_DIR}/tests/framework/BufferDevice.h
    LIBS dravenloop_framework)
if(TARGET fuzz_messagestream)
    target_include_directories(fuzz_messagestream PRIVATE ${CMAKE_SOURCE_DIR}/tests/framework)
endif()
