add_executable(bench_blocks ${CMAKE_CURRENT_LIST_DIR}/bench_blocks.cpp)
target_include_directories(bench_blocks PRIVATE ${CMAKE_SOURCE_DIR}/tests/framework)
target_link_libraries(bench_blocks PRIVATE dravenloop_framework Qt5::Network Qt5::Test)
dravenloop_warnings(bench_blocks)
