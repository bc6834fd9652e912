dravenloop_test(tst_productconstants
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_productconstants.cpp
    LIBS dravenloop_launcher_core)

dravenloop_test(tst_dongledetection
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dongledetection.cpp
    LIBS dravenloop_launcher_core)

# Detection on system trees in the Linux shape, written by the tests and by scripts/fake-dongle.
dravenloop_test(tst_dongledetection_linux
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dongledetection_linux.cpp
            ${CMAKE_SOURCE_DIR}/tests/support/SysfsFixture.cpp
    LIBS dravenloop_launcher_core)
target_include_directories(tst_dongledetection_linux PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(tst_dongledetection_linux PRIVATE
    DRAVENLOOP_FAKE_DONGLE="${CMAKE_SOURCE_DIR}/scripts/fake-dongle"
    DRAVENLOOP_FAKE_DONGLE_BIN="$<TARGET_FILE:fake_dongle>")
add_dependencies(tst_dongledetection_linux fake_dongle)

dravenloop_test(tst_buttondetector
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_buttondetector.cpp
            ${CMAKE_CURRENT_LIST_DIR}/DetectorFakes.h
            ${CMAKE_CURRENT_LIST_DIR}/FakeDevicePlatform.h
            ${CMAKE_SOURCE_DIR}/tests/framework/LogRecorder.h
    LIBS dravenloop_launcher_core)
target_include_directories(tst_buttondetector PRIVATE ${CMAKE_SOURCE_DIR}/tests/framework)
