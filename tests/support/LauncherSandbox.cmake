# The stand-in client and the launcher sandbox, used by the launcher's end-to-end tests and by
# its benchmark (which is built without the tests): defined once, by whichever comes first.
include_guard(GLOBAL)

add_executable(stand_in_client ${CMAKE_SOURCE_DIR}/tests/launcher/stand_in_client.cpp)
target_link_libraries(stand_in_client PRIVATE dravenloop_launcher_core)
dravenloop_warnings(stand_in_client)

add_library(dravenloop_launcher_sandbox STATIC
    ${CMAKE_SOURCE_DIR}/tests/support/LauncherSandbox.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/LauncherSandbox.h)
target_include_directories(dravenloop_launcher_sandbox PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(dravenloop_launcher_sandbox PUBLIC Qt5::Core)
target_compile_definitions(dravenloop_launcher_sandbox PRIVATE
    DRAVENLOOP_FAKE_DONGLE="${CMAKE_SOURCE_DIR}/scripts/fake-dongle"
    DRAVENLOOP_FAKE_DONGLE_BIN="$<TARGET_FILE:fake_dongle>")
add_dependencies(dravenloop_launcher_sandbox fake_dongle)
dravenloop_warnings(dravenloop_launcher_sandbox)
