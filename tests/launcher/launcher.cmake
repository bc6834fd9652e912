# The launcher program: its pieces in process, and the real binary end to end.
include(${CMAKE_SOURCE_DIR}/tests/support/LauncherSandbox.cmake)

# About 60 launcher runs, each with the sanitizers: a minute on an idle machine.
dravenloop_test(tst_launcher_e2e TIMEOUT 900
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_launcher_e2e.cpp
    LIBS dravenloop_launcher_sandbox dravenloop_launcher_core)
add_dependencies(tst_launcher_e2e dravenloop-launcher stand_in_client)

# Each case waits a minute: one ctest entry per case, so that they run side by side.
add_executable(tst_launcher_exitdelay ${CMAKE_CURRENT_LIST_DIR}/tst_launcher_exitdelay.cpp)
target_link_libraries(tst_launcher_exitdelay PRIVATE Qt5::Test dravenloop_launcher_sandbox)
dravenloop_warnings(tst_launcher_exitdelay)
add_dependencies(tst_launcher_exitdelay dravenloop-launcher stand_in_client)
foreach(case removalAsksTheClientToExitAfterOneMinute reinsertionWithinTheMinuteKeepsTheClient)
    add_test(NAME tst_launcher_exitdelay_${case} COMMAND tst_launcher_exitdelay ${case})
    set_tests_properties(tst_launcher_exitdelay_${case} PROPERTIES TIMEOUT 300 ENVIRONMENT
        "QT_QPA_PLATFORM=offscreen;DRAVENLOOP_TEST_BIN=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
endforeach()

dravenloop_test(tst_launcherstart
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_launcherstart.cpp
            ${CMAKE_CURRENT_LIST_DIR}/FakeUserPlatform.h
            ${CMAKE_SOURCE_DIR}/tests/framework/LogRecorder.h
            ${CMAKE_SOURCE_DIR}/tests/framework/StdoutCapture.h
    LIBS dravenloop_launcher_core)
target_include_directories(tst_launcherstart PRIVATE ${CMAKE_SOURCE_DIR}/tests/framework)

dravenloop_test(tst_launchercore
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_launchercore.cpp
            ${CMAKE_CURRENT_LIST_DIR}/DetectorFakes.h ${CMAKE_CURRENT_LIST_DIR}/FakeDevicePlatform.h
            ${CMAKE_CURRENT_LIST_DIR}/FakeUserPlatform.h
            ${CMAKE_SOURCE_DIR}/tests/framework/LogRecorder.h
            ${CMAKE_SOURCE_DIR}/tests/framework/LocalServerFixture.h
    LIBS dravenloop_launcher_core)
target_include_directories(tst_launchercore PRIVATE ${CMAKE_SOURCE_DIR}/tests/framework)
add_dependencies(tst_launchercore stand_in_client)

# The error box on a private Xvfb server that the test starts itself.
dravenloop_test(tst_errorbox_x11
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_errorbox_x11.cpp
            ${CMAKE_SOURCE_DIR}/tests/framework/XvfbServer.cpp
            ${CMAKE_SOURCE_DIR}/tests/framework/XvfbServer.h
    LIBS dravenloop_launcher_core Qt5::Widgets)
target_include_directories(tst_errorbox_x11 PRIVATE ${CMAKE_SOURCE_DIR}/tests/framework)
