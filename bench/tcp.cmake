find_package(benchmark REQUIRED)
add_executable(bench_tcp_accept ${CMAKE_CURRENT_LIST_DIR}/bench_tcp_accept.cpp)
target_link_libraries(bench_tcp_accept PRIVATE dravenloop_framework Qt5::Network benchmark::benchmark)
dravenloop_warnings(bench_tcp_accept)
