dravenloop_test(tst_linuxdeviceplatform
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_linuxdeviceplatform.cpp
            ${CMAKE_SOURCE_DIR}/tests/support/SysfsFixture.cpp
    LIBS dravenloop_platform dravenloop_launcher_core)
target_include_directories(tst_linuxdeviceplatform PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)

dravenloop_test(tst_mountinfo
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mountinfo.cpp
    LIBS dravenloop_platform)
