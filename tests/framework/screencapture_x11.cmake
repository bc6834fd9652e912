# Real pixels under a private Xvfb server that the test starts itself.
dravenloop_test(tst_screencapture_x11
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_screencapture_x11.cpp
            ${CMAKE_CURRENT_LIST_DIR}/XvfbServer.cpp ${CMAKE_CURRENT_LIST_DIR}/XvfbServer.h
    LIBS dravenloop_framework Qt5::Gui)

# The same display under Qt's display scaling: one child program a scale factor.
dravenloop_test(tst_screencapture_scaled
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_screencapture_scaled.cpp
            ${CMAKE_CURRENT_LIST_DIR}/XvfbServer.cpp ${CMAKE_CURRENT_LIST_DIR}/XvfbServer.h
    LIBS Qt5::Gui)
add_executable(screencapture_scaled_child ${CMAKE_CURRENT_LIST_DIR}/screencapture_scaled_child.cpp)
target_link_libraries(screencapture_scaled_child PRIVATE dravenloop_framework Qt5::Gui)
dravenloop_warnings(screencapture_scaled_child)
add_dependencies(tst_screencapture_scaled screencapture_scaled_child)
