# Each feature keeps its tests in a <feature>.cmake file of its own in the test folder.
file(GLOB dravenloop_test_parts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
foreach(part ${dravenloop_test_parts})
    include(${part})
endforeach()
