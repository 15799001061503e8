zf_test(test_platform_ble SOURCES QtBleCentralTest.cpp DEPS zf_platform_ble zf_rig_ble)
