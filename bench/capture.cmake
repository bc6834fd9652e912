add_executable(bench_capture ${CMAKE_CURRENT_LIST_DIR}/bench_capture.cpp
    ${CMAKE_SOURCE_DIR}/tests/framework/XvfbServer.cpp)
target_include_directories(bench_capture PRIVATE ${CMAKE_SOURCE_DIR}/tests/framework)
target_link_libraries(bench_capture PRIVATE dravenloop_framework Qt5::Gui)
dravenloop_warnings(bench_capture)
