add_executable(localcomm_peer ${CMAKE_CURRENT_LIST_DIR}/localcomm_peer.cpp)
target_link_libraries(localcomm_peer PRIVATE dravenloop_framework)
dravenloop_warnings(localcomm_peer)

dravenloop_test(tst_znrlocalcommunication
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_znrlocalcommunication.cpp ${CMAKE_CURRENT_LIST_DIR}/LogRecorder.h
            ${CMAKE_CURRENT_LIST_DIR}/LocalServerFixture.h
    LIBS dravenloop_framework Qt5::Network)
dravenloop_test(tst_localcommunication_processes
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_localcommunication_processes.cpp
            ${CMAKE_CURRENT_LIST_DIR}/LogRecorder.h ${CMAKE_CURRENT_LIST_DIR}/LocalServerFixture.h
    LIBS dravenloop_framework Qt5::Network)
add_dependencies(tst_localcommunication_processes localcomm_peer)
