# Dongle detection on a system tree in the Linux shape: one pass, and the detector idle.
find_package(benchmark REQUIRED)
add_executable(bench_detection
    ${CMAKE_CURRENT_LIST_DIR}/bench_detection.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/SysfsFixture.cpp)
target_include_directories(bench_detection PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(bench_detection PRIVATE dravenloop_launcher_core benchmark::benchmark Qt5::DBus)
