# The fixtures the tests and the benchmarks share: the device's side of a
# pseudo-terminal, and what /proc says of a process.
add_library(relaypanel_pty_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/pty_device.cpp)
target_include_directories(relaypanel_pty_fixture PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(relaypanel_pty_fixture PUBLIC Qt6::Core Qt6::Test util)

add_library(relaypanel_process_probe STATIC ${CMAKE_CURRENT_LIST_DIR}/process_probe.cpp)
target_include_directories(relaypanel_process_probe PUBLIC ${CMAKE_CURRENT_LIST_DIR})
