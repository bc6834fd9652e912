# The logging library against spdlog, both with an asynchronous file sink that flushes every line.
find_package(spdlog CONFIG REQUIRED)
find_package(Threads REQUIRED)
add_executable(bench_logging ${CMAKE_CURRENT_LIST_DIR}/bench_logging.cpp)
target_link_libraries(bench_logging PRIVATE dravenloop_logging spdlog::spdlog Threads::Threads)
dravenloop_warnings(bench_logging)
