zf_test(test_rig_goproble
  SOURCES GoProBLETest.cpp ${PROJECT_SOURCE_DIR}/tests/support/FakeBleCentral.cpp
  DEPS zf_rig_ble Qt6::Test)
