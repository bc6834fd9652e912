# The launcher program: its pieces in process, and the real binary end to end.
include(${CMAKE_SOURCE_DIR}/tests/support/LauncherSandbox.cmake)

dravenloop_test(tst_launcher_e2e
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
