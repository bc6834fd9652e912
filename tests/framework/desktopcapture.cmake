set(dravenloop_capture_fakes
    ${CMAKE_CURRENT_LIST_DIR}/FakeScreenCapturePlatform.h
    ${CMAKE_CURRENT_LIST_DIR}/LogRecorder.h
    ${CMAKE_CURRENT_LIST_DIR}/StdoutCapture.h)
dravenloop_test(tst_desktopcapture
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_desktopcapture.cpp ${dravenloop_capture_fakes}
    LIBS dravenloop_framework Qt5::Gui)
dravenloop_test(tst_desktopcapture_nogui
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_desktopcapture_nogui.cpp ${dravenloop_capture_fakes}
    LIBS dravenloop_framework)
