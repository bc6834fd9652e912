dravenloop_test(tst_imagesequence SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_imagesequence.cpp
    LIBS dravenloop_presentation)
dravenloop_test(tst_elements SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_elements.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FakeWindowPlatform.h LIBS dravenloop_presentation)
dravenloop_test(tst_capturezone SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_capturezone.cpp
    LIBS dravenloop_presentation)
dravenloop_test(tst_presentationmeta SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_presentationmeta.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FakeWindowPlatform.h LIBS dravenloop_presentation)
# Starts an Xvfb of its own and runs on it with the xcb platform; skips when none can start.
dravenloop_test(tst_capturezonescreenshot
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_capturezonescreenshot.cpp
            ${CMAKE_SOURCE_DIR}/tests/framework/XvfbServer.cpp
    LIBS dravenloop_presentation LABELS xvfb)
target_include_directories(tst_capturezonescreenshot PRIVATE ${CMAKE_SOURCE_DIR}/tests/framework)
