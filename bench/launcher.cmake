# The real launcher binary on a fake dongle with the stand-in client: plug to running client,
# and the launcher's resident memory while idle.
include(${CMAKE_SOURCE_DIR}/tests/support/LauncherSandbox.cmake)
add_executable(bench_launcher ${CMAKE_CURRENT_LIST_DIR}/bench_launcher.cpp)
target_link_libraries(bench_launcher PRIVATE dravenloop_launcher_sandbox dravenloop_launcher_core)
dravenloop_warnings(bench_launcher)
add_dependencies(bench_launcher dravenloop-launcher stand_in_client)
