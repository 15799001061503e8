# The scripted board on a pseudo-terminal; other rig tests that talk to a board link it too.
add_library(zf_testsupport_pty STATIC ${PROJECT_SOURCE_DIR}/tests/support/Pty.cpp)
target_include_directories(zf_testsupport_pty PUBLIC ${PROJECT_SOURCE_DIR}/tests/support)
target_compile_options(zf_testsupport_pty PRIVATE ${ZF_WARNINGS})
target_link_libraries(zf_testsupport_pty PUBLIC zf_rig_serial Qt6::Core)

zf_test(test_rig_serial_framing SOURCES SerialFramingTest.cpp DEPS zf_rig_serial)
zf_test(test_rig_serial SOURCES SerialPortTest.cpp DEPS zf_rig_serial zf_testsupport_pty)
