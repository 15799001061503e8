zf_test(test_platform_wifi SOURCES MacWiFiTest.cpp DEPS zf_platform_wifi)
