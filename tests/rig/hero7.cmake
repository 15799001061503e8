add_library(zf_fakecamera STATIC ${PROJECT_SOURCE_DIR}/tests/support/FakeCamera.cpp)
target_link_libraries(zf_fakecamera PUBLIC zf_testsupport Qt6::Network)

zf_test(test_rig_hero7_parse SOURCES Hero7ParseTest.cpp DEPS zf_rig_hero7)
zf_test(test_rig_hero7_model SOURCES Hero7ModelTest.cpp
  DEPS zf_rig_hero7 zf_fakecamera Qt6::Test LOCK camera_http)
