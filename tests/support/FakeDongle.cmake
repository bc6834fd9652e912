# The fake_dongle program behind scripts/fake-dongle: the Dravenloop Button written into a
# system tree by the tests' own SysfsFixture. Built in every configuration (the script builds
# it in build/ when it is not given one).
include_guard(GLOBAL)

add_executable(fake_dongle
    ${CMAKE_SOURCE_DIR}/tests/support/fake_dongle.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/SysfsFixture.cpp)
target_include_directories(fake_dongle PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(fake_dongle PRIVATE dravenloop_launcher_core)
dravenloop_warnings(fake_dongle)
