include(${CMAKE_SOURCE_DIR}/tests/support/LauncherSandbox.cmake)

dravenloop_test(tst_qpaplatform
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_qpaplatform.cpp
            ${CMAKE_SOURCE_DIR}/tests/framework/XvfbServer.cpp
            ${CMAKE_SOURCE_DIR}/tests/framework/XvfbServer.h
    LIBS dravenloop_launcher_core dravenloop_launcher_sandbox)
target_include_directories(tst_qpaplatform PRIVATE ${CMAKE_SOURCE_DIR}/tests/framework)

# Chooses the platform, creates the application object and prints the platform's name.
add_executable(launcher_qpa_child ${CMAKE_CURRENT_LIST_DIR}/launcher_qpa_child.cpp)
target_link_libraries(launcher_qpa_child PRIVATE dravenloop_launcher_core)
dravenloop_warnings(launcher_qpa_child)
add_dependencies(tst_qpaplatform launcher_qpa_child)
